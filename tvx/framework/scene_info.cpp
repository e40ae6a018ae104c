/*
 * Opens a level pack just long enough to collect its game modes and level name. The settings entry
 * is read first and feeds addGameMode; the load description is then parsed with this object as the
 * receiver of its blocks and properties. Either entry may be absent, and load still succeeds once
 * the file itself has opened.
 */
#include "tvx/framework/scene_info.h"

#include <string_view>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/framework/key_value_file.h"
#include "vorn2/multifile.h"
#include "vorn2/runtime.h"
#include "vorn2/streams.h"

bool qx_SceneInfo::load(const char* packPath) {
    packPath_ = packPath ? packPath : "";
    gameModes_.clear();
    GenericIORef* file = new_FileIO(packPath_.c_str(), 0);
    if (!file) return false;
    if (GenericOI_Status(file) != 0) {
        delete_GenericIO(file);
        return false;
    }
    MultiFileRef* archive = new_MultiFile_GenericIO(file, 0);
    if (GenericIORef* entry = archive ? MultiFile_ReadFile(archive, "GAME.CFG") : nullptr) {
        KeyValueFile settings;
        settings.load(entry);
        MultiFile_CloseFile(archive, entry);
        for (int n = 0; n < 12; ++n) {
            char value[256];
            settings.get(("gamemode" + std::to_string(n)).c_str(), value, sizeof value);
            // The key's number picks the bit, so gamemode0 gets 1 and gamemode3 gets 8, whether or
            // not the keys between them hold names.
            addGameMode(value, uint32_t(1) << n);
        }
    }
    if (GenericIORef* entry = archive ? MultiFile_ReadFile(archive, "VORN_LOAD.GOD") : nullptr) {
        GodFileReader reader;
        reader.sourceName = "VORN_LOAD.GOD";
        reader.readStream(this, entry);
        MultiFile_CloseFile(archive, entry);
    }
    // The archive was made over the file, so it is deleted before the file.
    if (archive) delete_MultiFile(archive);
    delete_GenericIO(file);
    return true;
}

void qx_SceneInfo::addGameMode(const char* name, uint32_t bit) {
    if (!name || !*name) return;
    // emplace leaves an existing entry untouched, so the first bit given to a name stays.
    if (!gameModes_.emplace(name, bit).second) slog("Game mode %s already exists!", name);
}

v_GODFileObject* qx_SceneInfo::createChild(const char* typeName, const char*) {
    return typeName && std::string_view(typeName) == "Scene" ? this : nullptr;
}

void qx_SceneInfo::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    // Other properties and other value kinds are ignored; a null text gives an empty level name.
    if (name && value && kind == kGodString && std::string_view(name) == "level_name")
        levelName_ = value->text ? value->text : "";
}
