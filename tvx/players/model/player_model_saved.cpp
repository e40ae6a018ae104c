// The player model's record after its replicated state in a saved game:
// the objects it has attached, its sound instances, effect lists and
// direction tables, so that a loaded game shows the same weapon, armour,
// effects and sounds.
#include <cstring>

#include "tvx/framework/saved_game.h"
#include "tvx/framework/sound_services.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_saved_game.h"

namespace {

// The chunk that holds the launch joints' ids.
constexpr int kLaunchJointsChunk = 0x45;

template <class T>
wire_Object* liveOrNone(u_WeakPtr<T>& ref) {
    if (ref.isDead()) {
        ref = nullptr;
        return nullptr;
    }
    return ref.get();
}

template <class T>
void writeList(wire_SavedGame* saver, std::vector<u_WeakPtr<T>>& list) {
    std::erase_if(list, [](const u_WeakPtr<T>& e) { return e.isDead(); });
    writeSavedVarInt(saver, int32_t(list.size()));
    wire_GameSaver out(*saver);
    for (auto& e : list) out.writePointer(e.get());
}

// Entries of another class than the list's are passed over.
template <class T>
bool readList(wire_SavedGame* loader, std::vector<u_WeakPtr<T>>& list) {
    uint32_t count = 0;
    if (!readSavedSignedCount(loader, 4, count)) return false;
    list.clear();
    wire_GameLoader in(*loader);
    for (uint32_t i = 0; i < count; ++i)
        if (auto* o = dynamic_cast<T*>(in.readObjectPointer().get())) list.emplace_back(o);
    return true;
}

template <class T>
void readRef(wire_GameLoader& in, u_WeakPtr<T>& ref) {
    ref = dynamic_cast<T*>(in.readObjectPointer().get());
}

}  // namespace

std::vector<tvx_HeldSound*> tvx_PlayerModel::savedSounds() {
    std::vector<tvx_HeldSound*> out;
    for (auto* row : {fireSound, dryFireSound, preFireSound, reloadSound})
        for (int m = 0; m < 2; ++m) out.push_back(&row[m]);
    for (tvx_HeldSound* s : {&selectSound, &holsterSoundInstance, &unholsterSoundInstance}) out.push_back(s);
    for (auto* row : {idlePhaseSound, downPhaseSound, activePhaseSound, upPhaseSound})
        for (int m = 0; m < 2; ++m) out.push_back(&row[m]);
    for (tvx_HeldSound* s : {&staminaLoopInstance, &voiceSound, &modLoopSound}) out.push_back(s);
    return out;
}

std::vector<tvx_PlayerModel::Sectors*> tvx_PlayerModel::savedTables() {
    return {&runAnims,   &walkAnims,   &crouchRunAnims,   &crouchWalkAnims,   &jumpDirAnims,
            &ubRunAnims, &ubWalkAnims, &ubCrouchRunAnims, &ubCrouchWalkAnims, &ubJumpDirAnims};
}

void tvx_PlayerModel::postSave(wire_SavedGame* saver) {
    qx_CharacterModel::postSave(saver);
    if (!saver) return;
    wire_GameSaver out(*saver);
    out.writePointer(liveOrNone(player));
    out.writePointer(liveOrNone(weaponTrackController));
    out.writePointer(liveOrNone(weaponController));
    for (auto& t : armourTrackers) out.writePointer(liveOrNone(t));
    for (auto& t : armourMultiTrackers) out.writePointer(liveOrNone(t));
    out.writePointer(liveOrNone(weaponModel));
    out.writePointer(liveOrNone(lookController));
    for (auto* row : {triggerMuzzleEffects, idleMuzzleEffects, triggerPlayerEffects})
        for (int m = 0; m < 2; ++m) out.writePointer(liveOrNone(row[m]));
    out.writePointer(liveOrNone(fpCamera));
    writeList(saver, attachedEffects);
    for (int32_t v : {phase[0], phase[1], requestedPhase[0], requestedPhase[1]}) writeSavedVarInt(saver, v);
    for (auto& list : modEffects) writeList(saver, list);
    writeList(saver, weaponAccessories);
    writeList(saver, playerAccessories);
    for (int32_t v : {weaponFireAnim[0], weaponFireAnim[1], upperBodyFireAnim[0], upperBodyFireAnim[1],
                      upperBodyPreFireAnim[0], upperBodyPreFireAnim[1]})
        writeSavedVarInt(saver, v);
    for (Sectors* table : savedTables()) {
        uint8_t raw[32];
        for (int i = 0; i < 8; ++i)
            for (int b = 0; b < 4; ++b) raw[4 * i + b] = uint8_t(uint32_t((*table)[size_t(i)]) >> (8 * b));
        saver->write(raw, sizeof raw);
    }
    writeList(saver, followers);
    const uint8_t bound = collisionProxy() ? 1 : 0;
    saver->write(&bound, 1);
    out.writePointer(liveOrNone(holsterAnimController));
    qx_SoundSystem sounds;
    for (tvx_HeldSound* s : savedSounds()) sounds.writeSound(saver, s->get());
    std::erase_if(accessorySounds, [](tvx_HeldSound& s) { return !s.get(); });
    writeSavedVarInt(saver, int32_t(accessorySounds.size()));
    for (tvx_HeldSound& s : accessorySounds) sounds.writeSound(saver, s.get());
    wire_GameSaver_beginChunk(saver->saved(), kLaunchJointsChunk);
    char chunk[12];
    char* c = chunk;
    for (ModelJoint* j : launchJoint) {
        auto* typed = dynamic_cast<qx_Joint*>(j);
        writeSignedVarint32(&c, typed && !weaponModel.isDead() ? typed->id() : -1);
    }
    saver->write(chunk, int(c - chunk));
    wire_GameSaver_endChunk(saver->saved(), kLaunchJointsChunk);
}

bool tvx_PlayerModel::postLoad(wire_SavedGame* loader, int pass) {
    if (!qx_CharacterModel::postLoad(loader, pass)) return false;
    if (!loader) return true;
    if (pass == 2) {
        // The weapon model is whole now: its joints of the saved ids.
        for (int m = 0; m < 2; ++m)
            launchJoint[m] = savedLaunchJoint_[m] >= 0 && !weaponModel.isDead()
                                 ? weaponModel->findJointById(savedLaunchJoint_[m])
                                 : nullptr;
        return true;
    }
    if (pass != 1) return true;
    wire_GameLoader in(*loader);
    readRef(in, player);
    readRef(in, weaponTrackController);
    readRef(in, weaponController);
    for (auto& t : armourTrackers) readRef(in, t);
    for (auto& t : armourMultiTrackers) readRef(in, t);
    readRef(in, weaponModel);
    readRef(in, lookController);
    for (auto* row : {triggerMuzzleEffects, idleMuzzleEffects, triggerPlayerEffects})
        for (int m = 0; m < 2; ++m) readRef(in, row[m]);
    readRef(in, fpCamera);
    if (!readList(loader, attachedEffects)) return false;
    for (int32_t* v : {&phase[0], &phase[1], &requestedPhase[0], &requestedPhase[1]}) *v = readSavedVarInt(loader);
    for (auto& list : modEffects)
        if (!readList(loader, list)) return false;
    if (!readList(loader, weaponAccessories) || !readList(loader, playerAccessories)) return false;
    for (int32_t* v : {&weaponFireAnim[0], &weaponFireAnim[1], &upperBodyFireAnim[0], &upperBodyFireAnim[1],
                       &upperBodyPreFireAnim[0], &upperBodyPreFireAnim[1]})
        *v = readSavedVarInt(loader);
    for (Sectors* table : savedTables()) {
        uint8_t raw[32];
        int got = 0;
        if (!loader->read(raw, sizeof raw, &got) || got != int(sizeof raw)) return false;
        for (int i = 0; i < 8; ++i) {
            uint32_t v = 0;
            for (int b = 0; b < 4; ++b) v |= uint32_t(raw[4 * i + b]) << (8 * b);
            (*table)[size_t(i)] = int32_t(v);
        }
    }
    if (!readList(loader, followers)) return false;
    uint8_t bound = 0;
    int got = 0;
    if (!loader->read(&bound, 1, &got) || got != 1) return false;
    readRef(in, holsterAnimController);
    qx_SoundSystem sounds;
    for (tvx_HeldSound* s : savedSounds()) s->share(sounds.readSound(loader));
    uint32_t count = 0;
    if (!readSavedSignedCount(loader, 1, count)) return false;
    accessorySounds.clear();
    for (uint32_t i = 0; i < count; ++i) {
        tvx_HeldSound s;
        s.share(sounds.readSound(loader));
        if (s.get()) accessorySounds.push_back(std::move(s));
    }
    char* begin = nullptr;
    const char* end = nullptr;
    if (!wire_GameLoader_readChunk_rpchar_crpchar(loader->saved(), &begin, &end) || !begin || end < begin)
        return false;
    const char* cursor = begin;
    const bool read = readSignedVarint32(&cursor, end, savedLaunchJoint_[0]) &&
                      readSignedVarint32(&cursor, end, savedLaunchJoint_[1]);
    wire_GameLoader_freeChunk(loader->saved());
    if (!read) return false;
    if (bound == 1) buildCollisionProxy();
    return true;
}
