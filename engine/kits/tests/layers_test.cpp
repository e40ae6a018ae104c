// The layers of drawing run one way: the renderer core knows neither the
// scene nor the kits, the scene knows no kit; the kits sit above both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// "file:line: include" for each include of `banned` in the folder's own
// sources (its tests aside).
std::vector<std::string> includesOf(const std::string& folder, const std::vector<std::string>& banned) {
    std::vector<std::string> found;
    const std::filesystem::path root = std::filesystem::path(VORN_SOURCE_DIR) / folder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        if (!entry.is_regular_file() || path.find("/tests/") != std::string::npos) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(entry.path());
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            ++n;
            if (line.rfind("#include", 0) != 0) continue;
            for (const std::string& b : banned)
                if (line.find("\"" + b) != std::string::npos) found.push_back(path + ":" + std::to_string(n) + ": " + line);
        }
    }
    return found;
}

TEST(DrawingLayers, RenderBelowSceneKitsAboveBoth) {
    EXPECT_EQ(includesOf("engine/render", {"engine/scene/", "engine/kits/"}), std::vector<std::string>{});
    EXPECT_EQ(includesOf("engine/scene", {"engine/kits/"}), std::vector<std::string>{});
}

}  // namespace
