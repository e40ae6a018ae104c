// The game's own part of a saved game, after the world's: its state (flags,
// the screenshot counter, the countdown, the player type names), the sound
// system's state under the game's chunk, and an empty chunk after them.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/framework/saved_game.h"
#include "tvx/framework/sound_services.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_saved_game.h"

namespace {

// The chunk ids of the game's sound state and of the end of its chunks.
constexpr int kGameSoundChunk = 0x47414d45;
constexpr int kGameEndChunk = kGameSoundChunk + 1;

// A game without a sound system saved none of its state.
bool loadSoundState(wire_SavedGame* loader, int phase) {
    const qx_SoundSystem sounds;
    return !sounds.handle() || sounds.postLoad(loader, phase);
}

}  // namespace

std::vector<char> tvx_Game::savedState() const {
    std::vector<char> bytes(5 + 5 + 4 + size_t(serializeLengthStringList(playerTypeNames_)));
    char* at = bytes.data();
    for (bool flag : {gameDataLoaded_, populatePending_, connectStarted_, serverProcessRunning_, disconnected_})
        writeU8(&at, flag ? 1 : 0);
    writeSignedVarint32(&at, screenshotCounter_);
    writeFloat(&at, countdown_);
    serializeStringList(&at, playerTypeNames_);
    bytes.resize(size_t(at - bytes.data()));
    return bytes;
}

void tvx_Game::takeSavedState(const char* at, const char* end) {
    for (bool* flag : {&gameDataLoaded_, &populatePending_, &connectStarted_, &serverProcessRunning_, &disconnected_}) {
        uint8_t byte = 0;
        if (!readU8(&at, end, byte)) return;
        *flag = byte != 0;
    }
    if (!readSignedVarint32(&at, end, screenshotCounter_) || !readFloat(&at, end, countdown_)) return;
    // The names are taken only whole: a count or length beyond the chunk
    // leaves the list as it was.
    if (at >= end) return;
    std::vector<std::string> names;
    if (!unserializeStringList(&at, end, names)) {
        slog("^1Saved game: the player type names run past their chunk");
        return;
    }
    playerTypeNames_ = std::move(names);
}

void tvx_Game::onSavedGameLoading() {
    if (rules_) rules_->onSavedGameLoading();
}

void tvx_Game::_postSave(wire_SavedGame* saver) {
    qx_Game::_postSave(saver);
    if (!saver) return;
    const std::vector<char> state = savedState();
    wire_GameSaver_beginChunk(saver->saved(), 0);
    saver->write(state.data(), int(state.size()));
    wire_GameSaver_endChunk(saver->saved(), 0);
    wire_GameSaver_beginChunk(saver->saved(), kGameSoundChunk);
    qx_SoundSystem().postSave(saver);
    wire_GameSaver_endChunk(saver->saved(), kGameSoundChunk);
    wire_GameSaver_beginChunk(saver->saved(), kGameEndChunk);
    wire_GameSaver_endChunk(saver->saved(), kGameEndChunk);
}

bool tvx_Game::_postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_Game::_postLoad(loader, phase)) return false;
    if (!loader) return true;
    wire_SavedGameRef* saved = loader->saved();
    switch (phase) {
        case 1: {
            char* begin = nullptr;
            const char* end = nullptr;
            if (!wire_GameLoader_readChunk_rpchar_crpchar(saved, &begin, &end)) return false;
            takeSavedState(begin, end);
            wire_GameLoader_freeChunk(saved);
            // Their places, for the later phases.
            return wire_GameLoader_skipChunk(saved, kGameSoundChunk) && wire_GameLoader_skipChunk(saved, kGameEndChunk);
        }
        case 2: {
            const int back = wire_GameLoader_seekBookmark(saved, kGameSoundChunk, true);
            if (!loadSoundState(loader, 2)) return false;
            wire_SavedGame_Seek_int_int(saved, back, 0);
            return true;
        }
        case 3:
            if (!loadSoundState(loader, 3)) return false;
            wire_GameLoader_seekBookmark(saved, kGameEndChunk, true);
            return true;
        default:
            return true;
    }
}

bool tvx_Game::saveGameCommand(const char* name) { return server_ && saveGame(name); }

bool tvx_Game::loadGameCommand(const char* name) {
    if (!server_) return false;
    // Loading beside a level would give the world two of everything.
    if (getScene()) {
        slog("^1loadgame: this server plays a level; a saved game loads only into a server without one");
        return false;
    }
    if (!loadGame(name)) return false;
    if (rules_) rules_->onSavedGameLoaded();
    return true;
}
