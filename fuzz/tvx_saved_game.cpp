// Whole saved games loaded into a game's world, its objects made by the
// framework's factory (models and their types, controllers, cameras, the
// level scene, effects, messages) from their saved records, through the
// observers' records and the three post-load phases: nothing may read
// outside the file, and whatever a load made goes again with the world's
// objects. A game that loaded saves again, what it saved loads back, and
// saved once more gives the same file.
//
// Input: one byte whose lowest bit makes the game a client's (a server's
// and a client's saved games differ), then the saved game.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/tvx_fuzz_streams.h"
#include "platform/process.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/saved_game.h"
#include "vorn2/refcount.h"
#include "vorn2/streams.h"
#include "vorn2/wire_world.h"

namespace {

class LoadingGame : public qx_Game {
public:
    LoadingGame() {
        setRole(false);
        constructed = wire_World_construct(world());
    }
    void setRole(bool client) {
        client_ = client;
        server_ = !client;
    }
    bool preConstruct() override { return wire_World::preConstruct(); }
    bool postConstruct() override { return wire_World::postConstruct(); }
    bool createDisplay(int, int, int) override { return true; }
    bool constructed = false;
};

// One game for the whole run: the engine's clocks belong to one world at a
// time.
LoadingGame* game() {
    static LoadingGame* g = [] {
        auto* made = new LoadingGame;
        if (!made->constructed) std::abort();
        return made;
    }();
    return g;
}

std::filesystem::path gFolder;
std::string gSaved, gSavedTwice;

void removeFolder() {
    std::error_code error;
    std::filesystem::remove_all(gFolder, error);
}

void destroyObjects(LoadingGame* g) {
    for (unsigned i = wire_World_objectsBegin(g->world()); i < wire_World_objectsEnd(g->world());
         i = wire_World_objectsNext(g->world(), i))
        if (wire_Object* o = g->getObject(i)) o->destroy();
    wire_World_delDeadObjects(g->world());
    wire_World_commitAddDel(g->world());
    wire_World_delDeadObjects(g->world());
}

// A save of what loaded, into the target's own folder; false when the game
// refused to save it.
bool saveAgain(LoadingGame* g, const std::string& path) {
    wire_GameSaver saver(g);
    if (!saver.saved()) std::abort();
    wire_World_commitAddDel(g->world());
    return wire_GameSaver_saveGameToFile_pcchar(saver.saved(), path.c_str());
}

// A saved file's bytes but its game id (the header's second word), which
// every save takes from the clock.
std::string savedBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 8) std::abort();
    return bytes.erase(4, 4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFolder = std::filesystem::temp_directory_path() / ("tvx-saved-game-" + std::to_string(plat::processId()));
    std::filesystem::create_directories(gFolder);
    gSaved = (gFolder / "again.sgs").string();
    gSavedTwice = (gFolder / "twice.sgs").string();
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    LoadingGame* g = game();
    g->setRole(data[0] & 1);
    GenericIORef* stream = new_ArrayIO(true, 16);
    if (size > 1) GenericOI_write(stream, data + 1, int32_t(size - 1));
    GenericOI_Seek(stream, 0, 0);
    const bool loaded = g->loadGameFrom(stream, "fuzz input");
    delete_GenericIO(stream);
    const bool saved = loaded && saveAgain(g, gSaved);
    destroyObjects(g);
    if (saved) {
        GenericIORef* again = new_FileIO(gSaved.c_str(), 0);
        if (!again || GenericOI_Status(again) != 0 || !g->loadGameFrom(again, "fuzz input saved again")) std::abort();
        delete_GenericIO(again);
        if (!saveAgain(g, gSavedTwice) || savedBytes(gSaved) != savedBytes(gSavedTwice)) std::abort();
        destroyObjects(g);
    }
    return 0;
}
