// A server's data load over a game folder whose description files are
// damaged or hostile: the general files, the level's own copies and the
// player types (in the sequencer's order) are read under the stock digest,
// and the load ends with the level's scene, whatever the files say.
//
// Input: files separated by the byte 0x00. The first byte of each says
// where it goes: its low nibble which of the data files (or, from 9 on, a
// player type file named by the high nibble), bit 0x10 of it the level's own
// copy instead of the general one; the rest is its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "platform/process.h"
#include "tvx/rules/tests/described_types.h"
#include "tvx/rules/tests/game_instance.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/multifile.h"
#include "vorn2/streams.h"

namespace {

constexpr const char* kFiles[] = {"effects.god", "explosions.god", "playermods.god", "projectiles.god",
                                  "weapons.god", "armour.god",     "items.god",      "pickups.god"};

const char* kOptions =
    "--game tvxfuzz --tp none --tick 0.001 --map --load --playername --playermodel --password --server 1 "
    "--process 0 --makestock 0";

// The level's pack: only its load description, which makes the scene.
void writePack(const std::string& path) {
    GenericIORef* io = new_ArrayIO(true, 256);
    MultiFileRef* archive = new_MultiFile_GenericIO(io, 2);
    if (!archive) std::abort();
    static const char kLoad[] = "@Scene \"fz\" { level_name = \"Fuzz\" }\n";
    GenericIORef* entry = MultiFile_WriteFile(archive, "VORN_LOAD.GOD", 0);
    GenericOI_write(entry, kLoad, int32_t(sizeof kLoad - 1));
    MultiFile_CloseFile(archive, entry);
    delete_MultiFile(archive);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(ArrayIO_buffer(io)), GenericOI_Size(io));
    delete_GenericIO(io);
}

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / ("vorn2-fuzz-data-" + std::to_string(plat::processId()));
        std::filesystem::create_directories(p / "levels" / "fz");
        writePack((p / "levels" / "fz" / "fz.tvs").string());
        DescribedType::standIn();
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& root = folder();
    for (const char* name : kFiles) {
        std::filesystem::remove(root / name);
        std::filesystem::remove(root / "levels" / "fz" / name);
    }
    std::filesystem::remove_all(root / "models");
    std::filesystem::create_directories(root / "models" / "players" / "sub");
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (int files = 0; !rest.empty() && files < 16; ++files) {
        const size_t cut = rest.find('\0');
        const std::string_view file = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (file.empty()) continue;
        const unsigned where = static_cast<unsigned char>(file[0]);
        std::filesystem::path path;
        if ((where & 0x0f) < 8)
            path = ((where & 0x10) ? root / "levels" / "fz" : root) / kFiles[where & 0x0f];
        else
            path = root / "models" / "players" / ((where & 0x10) ? "sub" : "") /
                   (std::string(1, "abcdABCD"[(where >> 5) & 7]) + ".god");
        std::ofstream(path, std::ios::binary).write(file.data() + 1, std::streamsize(file.size() - 1));
    }
    // The game reads its folder from the working folder; libFuzzer reads its
    // corpus by the names it was given, so the folder changes for the load
    // alone.
    const std::filesystem::path caller = std::filesystem::current_path();
    std::filesystem::current_path(root);
    {
        GameInstance server(kOptions);
        if (!server.get()) std::abort();
        if (!server.get()->loadGameData("fz") || !server.get()->getScene()) std::abort();
    }
    std::filesystem::current_path(caller);
    DescribedType::read().clear();
    return 0;
}
