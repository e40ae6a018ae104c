// Option sources from arbitrary bytes: the first byte picks the option file,
// the environment variable or the parameter string, the rest is the text.
// The parser knows options of every type and constraint and the game's own.
// List files are read from a folder of the target's own (names cannot leave
// it), where two list files name each other.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "platform/process.h"
#include "tvx/framework/option_parser.h"
#include "tvx/rules/tvx_game.h"

namespace {

void addOptions(OptionParser& parser) {
    parser.addOption("t", "tick", "f:0.001,5", "network tick", "0.05");
    parser.addOption("f", "fullscreen", "b", "", "0");
    parser.addOption("v", "verbose", "b=", "", "");
    parser.addOption("", "size", "i:1,64", "", "8");
    parser.addOption("", "mode", "s=deathmatch,coop,", "", "coop");
    parser.addOption("n", "name", "s", "a\nname", "");
    parser.addOption("", "servers", "S", "", "");
    parser.addOption("", "address", "u", "", "");
    parser.addOption("", "urls", "U=a,b", "", "");
    parser.addOption("level", int32_t(3));
    parser.addOption("scale", 1.5f);
    addGameOptions(parser);
}

std::filesystem::path gFolder;
std::string gPrefix;  // "@" names are read inside the folder

void removeFolder() {
    std::error_code error;
    std::filesystem::remove_all(gFolder, error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFolder = std::filesystem::temp_directory_path() / ("tvx-options-" + std::to_string(plat::processId()));
    std::filesystem::path folder = gFolder;
    std::filesystem::create_directories(folder);
    gPrefix = folder.string() + "/";
    std::atexit(removeFolder);
    std::ofstream(folder / "a.lst") << "--name a @" << gPrefix << "b.lst\n--tick 0.5\n";
    std::ofstream(folder / "b.lst") << "@" << gPrefix << "a.lst --level 3\n";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string text;
    for (size_t i = 1; i < size; ++i) {
        char c = char(data[i]);
        text += c == '/' || c == '\\' ? '_' : c;
        if (c == '@') text += gPrefix;
    }
    OptionParser parser;
    addOptions(parser);
    switch (data[0] % 3) {
        case 0: {
            GenericIORef* io = new_ArrayIO(true, 64);
            GenericOI_write(io, text.data(), int32_t(text.size()));
            GenericOI_Seek(io, 0, 0);
            parser.readFile(io);
            delete_GenericIO(io);
            break;
        }
        case 1:
            text.resize(std::strlen(text.c_str()));
            setenv("QXOPT", text.c_str(), 1);
            parser.parseString(std::getenv("QXOPT"));
            break;
        default:
            text.resize(std::strlen(text.c_str()));
            parser.parseString(text.c_str());
            break;
    }
    std::vector<std::string> list;
    parser.getList("servers", list);
    parser.getList("urls", list);
    if (parser.getInt("size") != 0 && (parser.getInt("size") < 1 || parser.getInt("size") > 64)) std::abort();
    parser.getFloat("tick");
    parser.getBool("fullscreen");
    for (const char* name : {"playername", "password", "playermodel", "load", "connect", "rules", "gamemode"})
        parser.getString(name);
    parser.getBool("makestock");
    parser.getBool("gamespyoff");
    parser.summary();
    return 0;
}
