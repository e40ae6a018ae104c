// Whole saved games of the game's own classes loaded into a game's world,
// the objects made by the game's factory: above all the level with its
// own part behind the framework scene's (its damage types and areas, dead
// bodies, power-up kinds and, in a game with sound, its ambient sounds).
// Nothing may read outside the file, a damaged list fails the load, and
// whatever a load made goes again with the world's objects. A game that
// loaded saves again, what it saved loads back, and saved once more gives
// the same file.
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
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/tools.h"
#include "tvx/rules/tvx_object_factory.h"
#include "tvx/rules/tvx_scene.h"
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
    wire_ObjectFactory* createObjectFactory() override { return new tvx_ObjectFactory; }
    bool constructed = false;
};

// One game for the whole run: the engine's clocks belong to one world at a
// time.
LoadingGame* game() {
    static LoadingGame* g = [] {
        Tools::init();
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
    gFolder = std::filesystem::temp_directory_path() / ("tvx-saved-level-" + std::to_string(plat::processId()));
    std::filesystem::create_directories(gFolder);
    gSaved = (gFolder / "again.sgs").string();
    gSavedTwice = (gFolder / "twice.sgs").string();
    std::atexit(removeFolder);
    tvx_Scene::registerScriptFunctions();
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
