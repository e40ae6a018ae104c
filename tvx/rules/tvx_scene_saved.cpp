// The level's own part of a saved game, behind the framework scene's: the
// explosion, damage-over-time and damage-area types, the live damage areas,
// the dead bodies and the power-up kinds, and, in a game that plays sound,
// the ambient sounds that play.
#include <string>
#include <vector>

#include "tvx/combat/tvx_damage_types.h"
#include "tvx/combat/tvx_explosion_type.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/sound_services.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/players/tvx_player_mod.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_saved_game.h"

namespace {

// The framework scene's own sound chunk is 30.
constexpr int kAmbientChunk = 31;
// Each record holds at least its floats: a count the file cannot hold is
// damage.
constexpr uint32_t kLeastTypeBytes = 8;
constexpr uint32_t kLeastReferenceBytes = 4;

// The live entries of the list that are of the class.
template <class T>
std::vector<T*> entriesOf(const std::vector<u_RefPtr<wire_Object>>& list) {
    std::vector<T*> out;
    for (const u_RefPtr<wire_Object>& entry : list)
        if (auto* t = dynamic_cast<T*>(entry.get()); t && !t->isDead()) out.push_back(t);
    return out;
}

template <class T>
void saveRecords(wire_SavedGame* saver, SavedGameChunks& out, const std::vector<u_RefPtr<wire_Object>>& list) {
    const std::vector<T*> entries = entriesOf<T>(list);
    writeSavedVarUint(saver, uint32_t(entries.size()));
    for (T* entry : entries) entry->save(out);
}

// Each record read from its count, handed to `add`; false, with a log
// line, when the count or a record is damaged.
template <class Load, class Add>
bool loadRecords(wire_SavedGame* loader, const char* what, Load load, Add add) {
    uint32_t count = 0;
    if (!readSavedCount(loader, kLeastTypeBytes, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto record = load();
        if (!record) {
            slog("^1tvx_Scene: saved %s %u of %u ends early", what, i + 1, count);
            return false;
        }
        add(record.get());
    }
    return true;
}

}  // namespace

void tvx_Scene::postSave(wire_SavedGame* saver) {
    qx_Scene::postSave(saver);
    if (!saver) return;
    SavedGameChunks out(saver);
    saveRecords<tvx_ExplosionType>(saver, out, explosionTypes_.list);
    saveRecords<tvx_TrackedDamageType>(saver, out, trackedDamageTypes_.list);
    saveRecords<tvx_DamageVolumeType>(saver, out, damageVolumeTypes_.list);
    saveRecords<tvx_DamageVolume>(saver, out, damageVolumes_);

    const wire_GameSaver writer(*saver);
    std::erase_if(deadBodies_, [](const u_WeakPtr<wire_Object>& body) { return body.isDead(); });
    writeSavedVarUint(saver, uint32_t(deadBodies_.size()));
    for (const u_WeakPtr<wire_Object>& body : deadBodies_) writer.writePointer(body.get());
    std::erase_if(playerMods_, [](const u_RefPtr<wire_Object>& mod) { return !mod || mod->isDead(); });
    writeSavedVarUint(saver, uint32_t(playerMods_.size()));
    for (const u_RefPtr<wire_Object>& mod : playerMods_) writer.writePointer(mod.get());

    qx_Game* game = qx_Game::getGame();
    if (!game || !game->isClient()) return;
    wire_GameSaver_beginChunk(saver->saved(), kAmbientChunk);
    const int32_t count = int32_t(ambientSoundInstances_.size());
    writeSavedVarUint(saver, uint32_t(count) << 1);
    const qx_SoundSystem sounds;
    for (qx_SoundInstanceRef* sound : ambientSoundInstances_) sounds.writeSound(saver, sound);
    wire_GameSaver_endChunk(saver->saved(), kAmbientChunk);
}

bool tvx_Scene::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_Scene::postLoad(loader, phase)) return false;
    if (!loader) return true;
    qx_Game* game = qx_Game::getGame();
    const bool sounds = game && game->isClient();
    if (phase == 1) {
        const bool read = loadGamePart(loader) && (!sounds || wire_GameLoader_skipChunk(loader->saved(), kAmbientChunk));
        // A level saved as destroyed is never destroyed again, so it keeps
        // nothing that could hold it (an entry naming the level itself);
        // nor does one whose lists did not read.
        if (!read || wire_Object_isDestroyed_const(object())) clearSavedLists();
        return read;
    }
    if (phase != 2 || !sounds) return true;
    const int back = wire_GameLoader_seekBookmark(loader->saved(), kAmbientChunk, true);
    uint32_t count = 0;
    bool read = readSavedSignedCount(loader, kLeastReferenceBytes, count);
    stopAmbientSounds();
    const qx_SoundSystem system;
    for (uint32_t i = 0; read && i < count; ++i)
        if (qx_SoundInstanceRef* sound = system.readSound(loader)) {
            u_MTRefcount_ref(sound);
            ambientSoundInstances_.push_back(sound);
        }
    wire_SavedGame_Seek_int_int(loader->saved(), back, 0);
    return read;
}

void tvx_Scene::clearSavedLists() {
    explosionTypes_.clear();
    trackedDamageTypes_.clear();
    damageVolumeTypes_.clear();
    damageVolumes_.clear();
    deadBodies_.clear();
    playerMods_.clear();
}

bool tvx_Scene::loadGamePart(wire_SavedGame* loader) {
    SavedGameChunks in(loader);
    clearSavedLists();
    // An explosion type names its damage over time, whose types follow it:
    // its records are read again once the level knows them.
    const auto explosions = [&] {
        return loadRecords(
            loader, "explosion type", [&] { return tvx_ExplosionType::load(in, this); },
            [&](wire_Object* t) { explosionTypes_.add(t); });
    };
    const int explosionsAt = wire_SavedGame_Tell(loader->saved());
    if (!explosions() || !loadRecords(
                             loader, "damage-over-time type", [&] { return tvx_TrackedDamageType::load(in, this); },
                             [&](wire_Object* t) { trackedDamageTypes_.add(t); }))
        return false;
    const int typesAt = wire_SavedGame_Tell(loader->saved());
    explosionTypes_.clear();
    wire_SavedGame_Seek_int_int(loader->saved(), explosionsAt, 0);
    const bool again = explosions();
    wire_SavedGame_Seek_int_int(loader->saved(), typesAt, 0);
    if (!again ||
        !loadRecords(
            loader, "damage-area type", [&] { return tvx_DamageVolumeType::load(in, this); },
            [&](wire_Object* t) { damageVolumeTypes_.add(t); }) ||
        !loadRecords(
            loader, "damage area", [&] { return tvx_DamageVolume::load(in, this); },
            [&](wire_Object* v) { damageVolumes_.emplace_back(v); }))
        return false;

    const wire_GameLoader reader(*loader);
    uint32_t count = 0;
    if (!readSavedCount(loader, kLeastReferenceBytes, count)) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (u_RefPtr<wire_Object> body = reader.readObjectPointer(); body && body.get() != this)
            deadBodies_.emplace_back(body.get());
    if (!readSavedCount(loader, kLeastReferenceBytes, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Each power-up kind goes back to its own place in the table.
        u_RefPtr<wire_Object> object = reader.readObjectPointer();
        auto* mod = dynamic_cast<tvx_PlayerMod*>(object.get());
        if (!mod) continue;
        int32_t index = mod->index;
        if (AddNewPlayerMod(mod, index)) mod->index = int8_t(index);
    }
    return true;
}
