// A folder of description files as the data load orders them before it
// reads them: whatever their headers and "copy" and "inherit" lists say,
// the order ends, holds each base name once and no file twice.
//
// Input: files separated by the byte 0x00; the first byte of each is its
// name (a letter of 16, in case pairs, so that names meet ignoring case),
// the rest its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/tvx_fuzz_streams.h"
#include "platform/process.h"
#include "tvx/rules/god_file_sequencer.h"

namespace {

const std::string& folder() {
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "vorn2-fuzz-order").string();
        p += "-" + std::to_string(plat::processId());
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    int files = 0;
    while (!rest.empty() && files < 12) {
        const size_t cut = rest.find('\0');
        const std::string_view file = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (file.empty()) continue;
        const char letter = "abcdefghABCDEFGH"[static_cast<unsigned char>(file[0]) % 16];
        const std::string sub = (static_cast<unsigned char>(file[0]) & 0x10) ? "/sub" : "";
        std::filesystem::create_directories(folder() + sub);
        std::ofstream(folder() + sub + "/" + letter + ".god", std::ios::binary)
            .write(file.data() + 1, std::streamsize(file.size() - 1));
        ++files;
    }
    tvx_GODFileSequencer sequencer(folder().c_str(), "*.god", true);
    std::set<std::string> seen;
    int32_t sequence = 0;
    for (const auto* file : sequencer.fileOrder()) {
        if (!seen.insert(file->baseName).second || file->sequence != sequence++) std::abort();
    }
    if (int(seen.size()) > files) std::abort();
    return 0;
}
