/*
 * Fills a table of mode names and bits from a level pack and answers lookups from it; unlike a
 * damage type lookup, one here adds nothing, so names must first be entered by readPack() or
 * add().
 */
#include "tvx/scene/game_modes.h"

#include <iostream>

#include "tvx/framework/key_value_file.h"
#include "tvx/framework/tokeniser.h"
#include "vorn2/multifile.h"
#include "vorn2/streams.h"

GameModes::GameModes() : errors_(&std::cerr) {}

GameModes::GameModes(std::ostream& errors) : errors_(&errors) {}

uint32_t GameModes::mask(const char* names) const {
    const Tokeniser tokens(RefString(names ? names : ""), RefString("|"));
    uint32_t result = 0;
    for (int32_t i = 0; i < tokens.count(); ++i) result |= bit(tokens.getToken(i).c_str());
    return result;
}

uint32_t GameModes::bit(const char* name) const {
    const auto found = modes_.find(name ? name : "");
    return found == modes_.end() ? 0 : found->second;
}

void GameModes::add(const char* name, uint32_t bit) {
    if (!name || !*name) return;
    // emplace leaves an existing entry alone: with the same name under gamemode2 and gamemode5 its
    // bit stays 4, and the 32 is dropped with a message.
    if (!modes_.emplace(name, bit).second) *errors_ << "Game mode " << name << " already exists! " << std::endl;
}

void GameModes::readPack(const char* path) {
    clear();
    if (!path) return;
    GenericIORef* file = new_FileIO(path, 0);
    if (!file) return;
    if (GenericOI_Status(file) != 0) {
        delete_GenericIO(file);
        return;
    }
    MultiFileRef* archive = new_MultiFile_GenericIO(file, 0);
    GenericIORef* entry = archive ? MultiFile_ReadFile(archive, "GAME.CFG") : nullptr;
    if (entry) {
        KeyValueFile settings;
        settings.load(entry);
        // The settings are loaded by now. The entry is closed before its archive, and the archive
        // before the file under it.
        MultiFile_CloseFile(archive, entry);
        for (int n = 0; n < kMaxModes; ++n) {
            char value[256];
            settings.get(("gamemode" + std::to_string(n)).c_str(), value, sizeof value);
            add(value, uint32_t(1) << n);
        }
    }
    if (archive) delete_MultiFile(archive);
    delete_GenericIO(file);
}
