// Saved games coordinated between a server and its clients: the server
// commands a save or a load of a name, peers ask each other which saved game
// of a name they hold, and the answers are kept for the game's object, which
// carries the operation out and ends it.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/control_message.h"
#include "tvx/framework/game/qx_client.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/saved_game.h"
#include "vorn2/journal.h"
#include "vorn2/runtime.h"
#include "vorn2/streams.h"
#include "vorn2/wire_observer.h"
#include "vorn2/wire_world.h"

namespace {

// A peer or an operator names saved games: only plain names of a file
// inside the game's folder, short enough for a log line and a header.
constexpr size_t kMostSavedGameName = 64;

bool isPlainName(std::string_view name) {
    if (name.empty() || name.size() > kMostSavedGameName) return false;
    if (name.find_first_of("/\\:") != std::string_view::npos) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return name.find("..") == std::string_view::npos;
}

// A refused name as the log shows it: cut, control characters as '?'.
std::string printable(const char* name) {
    std::string out(name ? name : "");
    if (out.size() > kMostSavedGameName) out.resize(kMostSavedGameName);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

}  // namespace

void qx_Game::startSave(const char* name, int a, int b) {
    if (pendingOperation_ != kNoOperation) return;
    wire_World_pauseGame(world());
    pendingOperation_ = kSaveOperation;
    operationStart_ = applicationClock().sample();
    operationName_ = name ? name : "";
    operationArgs_[0] = a;
    operationArgs_[1] = b;
}

void qx_Game::startLoad(const char* name, int a, int b) {
    if (pendingOperation_ != kNoOperation) return;
    wire_World_pauseGame(world());
    pendingOperation_ = kLoadOperation;
    operationStart_ = applicationClock().sample();
    operationName_ = name ? name : "";
    operationArgs_[0] = a;
    operationArgs_[1] = b;
}

bool qx_Game::savedGameFileName(const char* name, std::string& file) {
    if (!name || !isPlainName(name)) {
        slog("^1Saved game name refused (a plain file name of at most %zu characters): %s", kMostSavedGameName,
             printable(name).c_str());
        return false;
    }
    file = name;
    size_t dot = file.rfind('.');
    if (dot != std::string::npos) file.resize(dot);
    file += server_ ? ".sgs" : ".sgc";
    if (journal_check) file += '_';
    return true;
}

bool qx_Game::savedGameInfo(const char* name, int& gameId, int& clientId) {
    std::string file;
    if (!savedGameFileName(name, file)) return false;
    GenericIORef* stream = new_FileIO(file.c_str(), 0);
    if (!stream) return false;
    bool ok = false;
    if (GenericOI_Status(stream) == 0) {
        wire_GameLoader loader(this);
        // The version is a 32-bit unsigned word: every one but 0 is newer.
        if (loader.saved() && loader.readHeader(stream) &&
            uint32_t(wire_SavedGame_getFileFormatVersion(loader.saved())) == 0) {
            int fileGame = wire_SavedGame_getGameId(loader.saved());
            int fileClient = wire_SavedGame_getClientId(loader.saved());
            ok = (gameId < 0 || gameId == fileGame) && (clientId < 0 || clientId == fileClient);
            gameId = fileGame;
            clientId = fileClient;
        }
    }
    delete_GenericIO(stream);
    return ok;
}

void qx_Game::handleControlMessage(qx_Client* sender, unsigned code, const char* name, int a, int b) {
    if (!name) name = "";
    auto reply = [&]() -> SaveReply* {
        if (operationName_ != name) return nullptr;
        for (auto& [peer, answer] : saveReplies_)
            if (peer.get() == sender && !peer.isDead()) return &answer;
        return nullptr;
    };
    switch (code) {
        case kControlSave:
            if (!server_) {
                if (isPlainName(name))
                    startSave(name, a, b);
                else
                    slog("^1Save command refused: %s", printable(name).c_str());
            }
            break;
        case kControlLoad:
            if (!server_) {
                if (!isPlainName(name)) {
                    slog("^1Load command refused: %s", printable(name).c_str());
                    break;
                }
                onRemoteLoadCommand();
                startLoad(name, a, b);
            }
            break;
        case kControlSaveAnswer:
            if (SaveReply* r = reply()) {
                r->saveAnswered = true;
                r->saveSucceeded = a >= 0;
            }
            break;
        case kControlSavedGameQuery: {
            int gameId = server_ ? -1 : a, clientId = server_ ? -1 : b;
            if (!savedGameInfo(name, gameId, clientId)) gameId = clientId = -1;
            if (sender) sender->sendControlMessage(kControlSavedGameAnswer, name, gameId, clientId);
            break;
        }
        case kControlSavedGameAnswer:
            if (SaveReply* r = reply()) {
                r->loadAnswered = true;
                r->loadSucceeded = a >= 0;
                if (r->loadSucceeded) r->value = b;
            }
            break;
        default:
            break;
    }
}

bool qx_Game::_postLoad(wire_SavedGame* loader, int phase) {
    if (!wire_World::_postLoad(loader, phase)) return false;
    if (phase == 3) purgeCaches();
    return true;
}

bool qx_Game::saveGame(const char* name, int gameId, int clientId) {
    std::string file;
    if (!savedGameFileName(name, file)) return false;
    wire_GameSaver saver(this);
    if (!saver.saved()) return false;
    if (gameId >= 0) wire_GameSaver_setGameId(saver.saved(), gameId);
    wire_GameSaver_setClientId(saver.saved(), clientId);
    wire_GameSaver_setHeaderString(saver.saved(), name);
    // Objects given this frame are in the save too.
    wire_World_commitAddDel(world());
    if (!wire_GameSaver_saveGameToFile_pcchar(saver.saved(), file.c_str())) {
        slog("^1Could not save the game to %s.", file.c_str());
        return false;
    }
    slog("Game saved to %s.", file.c_str());
    return true;
}

namespace {

// The observer and object counts of a saved game's header, the last two of
// its five words, read from the stream's start.
bool savedCounts(GenericIORef* stream, uint32_t& observers, uint32_t& objects) {
    uint8_t words[8];
    int32_t got = 0;
    if (GenericOI_Seek(stream, 12, 0) != 0) return false;
    GenericOI_read(stream, words, 8, &got);
    GenericOI_Seek(stream, 0, 0);
    auto word = [&](int at) {
        return uint32_t(words[at]) | uint32_t(words[at + 1]) << 8 | uint32_t(words[at + 2]) << 16 |
               uint32_t(words[at + 3]) << 24;
    };
    observers = word(0);
    objects = word(4);
    return got == 8;
}

// The least bytes of a saved game: the header (five words and a string's
// length), per object its type, fixup count, length and two sync marks,
// per observer its id counter, record and pending counts, four texts and a
// sync mark, and the post section's two closing sync marks.
constexpr int64_t kLeastHeaderBytes = 21, kLeastObjectBytes = 11, kLeastObserverBytes = 21, kLeastEndBytes = 8;
// The loader's observer table takes no index past this.
constexpr uint32_t kMostObservers = 0x10000;

}  // namespace

bool qx_Game::loadGame(const char* name) {
    std::string file;
    if (!savedGameFileName(name, file)) return false;
    GenericIORef* stream = new_FileIO(file.c_str(), 0);
    if (!stream) return false;
    bool ok = false;
    if (GenericOI_Status(stream) != 0)
        slog("^1Could not open the saved game %s.", file.c_str());
    else
        ok = loadGameFrom(stream, file.c_str());
    delete_GenericIO(stream);
    return ok;
}

bool qx_Game::loadGameFrom(GenericIORef* stream, const char* what) {
    wire_GameLoader loader(this);
    uint32_t observers = 0, objects = 0;
    bool ok = loader.saved() && loader.readHeader(stream) &&
              uint32_t(wire_SavedGame_getFileFormatVersion(loader.saved())) == 0 &&
              savedCounts(stream, observers, objects);
    // A stand-in is made for each saved observer before the objects are read:
    // only for a count whose bytes the file holds.
    if (ok && (observers > kMostObservers ||
               kLeastHeaderBytes + int64_t(objects) * kLeastObjectBytes + int64_t(observers) * kLeastObserverBytes +
                       kLeastEndBytes >
                   GenericOI_Size(stream))) {
        slog("^1Game load: %u observers and %u objects cannot fit the file.", observers, objects);
        ok = false;
    }
    std::vector<u_RefPtr<wire_Observer>> standIns;
    for (uint32_t i = 0; ok && i < observers; ++i) {
        auto dummy = u_RefPtr<wire_Observer>::adopt(createObserver());
        if (!dummy || !wire_Observer_makeDummyConnection(dummy->observer())) {
            ok = false;
            break;
        }
        wire_GameLoader_assignObserverIndex(loader.saved(), int(i), dummy->observer());
        standIns.push_back(dummy);
    }
    // Objects given to the world while a load is under way keep their saved
    // state instead of starting afresh.
    const int operation = pendingOperation_;
    if (operation == kNoOperation) pendingOperation_ = kLoadOperation;
    ok = ok && wire_GameLoader_loadGame(loader.saved(), stream);
    wire_World_commitAddDel(world());
    pendingOperation_ = operation;
    if (!ok) {
        slog("^1Could not load the saved game %s.", what ? what : "");
        return false;
    }
    for (const u_RefPtr<wire_Observer>& dummy : standIns) wire_World_observerDeleted(world(), dummy->observer());
    slog("Game loaded from %s.", what ? what : "");
    return true;
}
