#pragma once
// What the saved-game targets share: a game's world loads the input as a
// saved game, saves what loaded, loads that back and saves once more, which
// must give the same file; whatever a load made goes again with the world's
// objects. Nothing may read outside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/process.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/saved_game.h"
#include "vorn2/refcount.h"
#include "vorn2/streams.h"
#include "vorn2/wire_world.h"

namespace saved_game_loads {

// A framework game of either role whose objects the given factory makes
// (the framework's without one).
class LoadingGame : public qx_Game {
public:
    using Factory = wire_ObjectFactory* (*)();
    explicit LoadingGame(Factory factory = nullptr) : factory_(factory) {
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
    wire_ObjectFactory* createObjectFactory() override {
        return factory_ ? factory_() : qx_Game::createObjectFactory();
    }
    bool constructed = false;

private:
    Factory factory_;
};

inline void destroyObjects(qx_Game* g) {
    for (unsigned i = wire_World_objectsBegin(g->world()); i < wire_World_objectsEnd(g->world());
         i = wire_World_objectsNext(g->world(), i))
        if (wire_Object* o = g->getObject(i)) o->destroy();
    wire_World_delDeadObjects(g->world());
    wire_World_commitAddDel(g->world());
    wire_World_delDeadObjects(g->world());
}

// A save of what loaded; false when the game refused to save it.
inline bool saveAgain(qx_Game* g, const std::string& path) {
    wire_GameSaver saver(g);
    if (!saver.saved()) std::abort();
    wire_World_commitAddDel(g->world());
    return wire_GameSaver_saveGameToFile_pcchar(saver.saved(), path.c_str());
}

// A saved file's bytes but its game id (the header's second word), which
// every save takes from the clock.
inline std::string savedBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 8) std::abort();
    return bytes.erase(4, 4);
}

// The target's own folder for the saves it makes, gone with the round.
class Round {
public:
    explicit Round(const char* tag)
        : folder_(std::filesystem::temp_directory_path() / (std::string(tag) + "-" + std::to_string(plat::processId()))),
          saved_((folder_ / "again.sgs").string()),
          savedTwice_((folder_ / "twice.sgs").string()) {
        std::filesystem::create_directories(folder_);
    }
    ~Round() {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    Round(const Round&) = delete;
    Round& operator=(const Round&) = delete;

    // What loaded (the caller's load said so) saved, loaded back and saved
    // again: the load back must succeed and, unless `ages` may move, the two
    // saves agree. Then the world is emptied.
    void saveLoadSave(qx_Game* g, bool loaded, bool agesMayMove = false) {
        const bool saved = loaded && saveAgain(g, saved_);
        destroyObjects(g);
        if (!saved) return;
        GenericIORef* again = new_FileIO(saved_.c_str(), 0);
        if (!again || GenericOI_Status(again) != 0 || !g->loadGameFrom(again, "fuzz input saved again")) std::abort();
        delete_GenericIO(again);
        if (!saveAgain(g, savedTwice_) || (!agesMayMove && savedBytes(saved_) != savedBytes(savedTwice_))) std::abort();
        destroyObjects(g);
    }

    // An input of a role byte (its lowest bit makes the game a client's, as
    // a server's and a client's saved games differ) and a saved game.
    void run(LoadingGame* g, const uint8_t* data, size_t size) {
        if (size < 1 || size > (1u << 16)) return;
        g->setRole(data[0] & 1);
        GenericIORef* stream = new_ArrayIO(true, 16);
        if (size > 1) GenericOI_write(stream, data + 1, int32_t(size - 1));
        GenericOI_Seek(stream, 0, 0);
        const bool loaded = g->loadGameFrom(stream, "fuzz input");
        delete_GenericIO(stream);
        saveLoadSave(g, loaded);
    }

private:
    std::filesystem::path folder_;
    std::string saved_, savedTwice_;
};

}  // namespace saved_game_loads
