#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "tests/layering/layering_rules.h"

namespace fs = std::filesystem;

namespace {

TEST(Layering, TheSourceTreeKeepsItsLayers) {
    std::vector<std::string> faults = layeringFaults(VORN_SOURCE_DIR);
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
}

// A tree with one planted include per rule, beside includes that are
// allowed, shows that the check finds each fault and only those.
TEST(Layering, PlantedIncludesAreFound) {
    std::random_device random;
    fs::path root = fs::temp_directory_path() /
                    ("layering-" + std::to_string(random()) + std::to_string(random()));
    struct File {
        const char* path;
        const char* text;
    } files[] = {
        {"platform/files.cpp", "#include <unistd.h>\n#include <SDL2/SDL.h>\n"},
        {"platform/gl/combiners.cpp", "#include <GL/glx.h>\n"},
        {"engine/runtime/clock.cpp", "#include <cstdio>\n#include \"platform/clock.h\"\n  #  include <sys/time.h>\n"},
        {"engine/render/gl/table.cpp", "#include <GL/gl.h>\n#include <GL/glext.h>\n#include <GL/glx.h>\n"},
        {"engine/render/images/png.h", "#include <X11/Xlib.h>\n#include <EGL/egl.h>\n"},
        {"engine/sound/device.cpp", "#include \"SDL.h\"\n#include <SDL.h>\n"},
        {"engine/runtime/tests/clock_test.cpp", "#include <unistd.h>\n"},
        {"tests/support/run.cpp", "#include <sys/wait.h>\n"},
        {"bench/clock.cpp", "#include <unistd.h>\n"},
        {"build-x/gen.cpp", "#include <unistd.h>\n"},
        {"tvx/game/rules.cpp",
         "#include \"vorn2/wire.h\"\n#include \"engine/runtime/shared/md5.h\"\n"
         "#include \"platform/files.h\"\n#include \"tvx/game/rules.h\"\n"
         "#include \"engine/wire/wire_world.h\"\n"},
        {"tests/modules/mod.cpp", "#include \"engine/runtime/journal.h\"\n#include <strings.h>\n"},
        // The game module reaches the machine only through platform/, its
        // tests included.
        {"tvx/framework/directory_scan.cpp",
         "#include <cctype>\n#include \"platform/folder_scan.h\"\n#include <dirent.h>\n#include <sys/stat.h>\n"},
        {"tvx/framework/tests/scan_test.cpp", "#include <gtest/gtest.h>\n#include <unistd.h>\n"},
        {"tests/modules/tvx/game.cpp", "#include \"tvx/framework/option_parser.h\"\n#include <SDL2/SDL.h>\n"},
        {"engine/wire/notes.txt", "#include <unistd.h>\n"},
    };
    for (const File& f : files) {
        fs::create_directories((root / f.path).parent_path());
        std::ofstream(root / f.path) << f.text;
    }
    std::vector<std::string> expected = {
        "engine/render/gl/table.cpp:3: GL/glx.h system header outside platform/",
        "engine/render/images/png.h:1: X11/Xlib.h system header outside platform/",
        "engine/render/images/png.h:2: EGL/egl.h system header outside platform/",
        "engine/runtime/clock.cpp:3: sys/time.h system header outside platform/",
        "engine/sound/device.cpp:1: SDL.h system header outside platform/",
        "engine/sound/device.cpp:2: SDL.h system header outside platform/",
        "tests/modules/mod.cpp:1: engine/runtime/journal.h engine internal in a game module",
        "tests/modules/mod.cpp:2: strings.h system header outside platform/",
        "tests/modules/tvx/game.cpp:2: SDL2/SDL.h system header outside platform/",
        "tvx/framework/directory_scan.cpp:3: dirent.h system header outside platform/",
        "tvx/framework/directory_scan.cpp:4: sys/stat.h system header outside platform/",
        "tvx/framework/tests/scan_test.cpp:2: unistd.h system header outside platform/",
        "tvx/game/rules.cpp:5: engine/wire/wire_world.h engine internal in a game module",
    };
    EXPECT_EQ(layeringFaults(root), expected);
    fs::remove_all(root);
}

}  // namespace
