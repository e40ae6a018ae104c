#include "tvx/rules/tvx_scene.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/model.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/sound.h"
#include "vorn2/wire_object.h"

tvx_Scene::tvx_Scene(qx_Game* game, const char* name, bool makeVersion) : qx_Scene(game, name, false) {
    lastVolumeUpdate = gameClock().sample();
    if (!makeVersion || !isBound()) return;
    constructObject();
    auto* version = new tvx_SceneVersion(this);
    version->damageTypes = damageTypes().entries();
    constructReceivedVersion(this, version);
    // The level model's creation may take and drop references to the scene
    // before its creator holds one.
    u_Refcount_createLock(engine);
    newModelByName(name);
    u_Refcount_createUnlock(engine);
}

tvx_Scene::~tvx_Scene() { stopAmbientSounds(); }

void tvx_Scene::constructObject() {
    qx_Scene::constructObject();
    teleportEffect = "TeleportEffect";
}

void tvx_Scene::setSceneModel(qx_SceneModel* model) {
    if (model && !server_ && !model->engineScene()) {
        if (tvx_Game* game = tvx_Game::get()) {
            char goodbye[256];
            std::snprintf(goodbye, sizeof goodbye, "%s\n%s", game->getMessageText("MSG_COULDNT_LOAD_MAP"),
                          model->packPath().c_str());
            game->closeServerConnection(goodbye);
        }
        return;
    }
    qx_Scene::setSceneModel(model);
}

void tvx_Scene::destroy() {
    if (!isBound() || wire_Object_isDestroyed_const(object())) return;
    explosionTypes_.clear();
    trackedDamageTypes_.clear();
    damageVolumeTypes_.clear();
    armourTypes_.clear();
    playerMods_.clear();
    clearDamage();
    stopAmbientSounds();
    qx_Scene::destroy();
}

double tvx_Scene::secondsSinceVolumeUpdate() const {
    return double(u_Time_diff(gameClock().sample(), lastVolumeUpdate)) * gameClock().secondsPerTick;
}

void tvx_Scene::ageTo(const u_Time& time) {
    const int64_t ticks = u_Time_diff(time, lastVolumeUpdate);
    if (ticks > 0) {
        lastVolumeUpdate = time;
        updateDamageVolumes(float(double(ticks) * gameClock().secondsPerTick));
    }
    qx_Scene::ageTo(time);
}

// ---- the description block

int32_t tvx_Scene::wholeNumber(float value) {
    if (!(value > -2147483648.0f)) return value < 0 ? INT32_MIN : 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    return int32_t(value);
}

bool tvx_Scene::setSetting(const char* name, const v_GODValue* value, int32_t kind) {
    if (!name || !value) return false;
    const std::string_view key = name;
    if (kind == kGodString || kind == kGodIdentifier) {
        const char* text = value->text ? value->text : "";
        std::string* field = key == "level_load_page"      ? &levelLoadPage
                             : key == "level_load_image"   ? &levelLoadImage
                             : key == "level_finish_sound" ? &levelFinishSound
                             : key == "level_name"         ? &levelTitle
                             : key == "teleport_effect"    ? &teleportEffect
                                                           : nullptr;
        if (field) *field = text;
        if (key == "add_ambient_sound") ambientSounds.emplace_back(text);
        return field || key == "add_ambient_sound";
    }
    if (kind != kGodNumber) return false;
    int32_t* field = key == "dead_body_expire_time" ? &deadBodyExpireTime
                     : key == "dead_body_max"       ? &deadBodyMax
                                                    : nullptr;
    if (field) *field = wholeNumber(value->number);
    return field != nullptr;
}

void tvx_Scene::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (!setSetting(name, value, kind)) qx_Scene::setProperty(name, value, kind);
}

void tvx_Scene::end() {
    qx_Scene::end();
    fallDamageMask = int32_t(damageTypeMask("fall"));
}

// ---- armour types

bool tvx_Scene::registerArmourType(wire_Object* type, int32_t& index) {
    if (!type) return false;
    const int32_t at = index == -1 ? int32_t(armourTypes_.size()) : index;
    if (at < 0 || at >= kMaxArmourTypes) {
        slog("^1tvx_Scene::registerArmourType - Warning armour index %d out of range.", int(at));
        return false;
    }
    if (size_t(at) >= armourTypes_.size()) armourTypes_.resize(size_t(at) + 1);
    armourTypes_[size_t(at)] = u_WeakPtr<wire_Object>(type);
    index = at;
    return true;
}

wire_Object* tvx_Scene::getArmourType(int32_t index) {
    const int32_t at = int8_t(uint8_t(index));
    if (at < 0 || at >= int32_t(armourTypes_.size())) return nullptr;
    u_WeakPtr<wire_Object>& entry = armourTypes_[size_t(at)];
    if (entry.isDead()) entry.reset();
    return entry.get();
}

qx_ModelType* tvx_Scene::findArmourType(const char* name) {
    qx_ModelType* type = findModelType(name);
    return type && type->getTypeId() == kArmourModelTypeClassId ? type : nullptr;
}

qx_ModelType* tvx_Scene::findWeaponType(const char* name) {
    qx_ModelType* type = findModelType(name);
    return type && type->getTypeId() == kWeaponModelTypeClassId ? type : nullptr;
}

// ---- player modifiers

bool tvx_Scene::AddNewPlayerMod(wire_Object* mod, int32_t& index) {
    if (!mod) return false;
    if (index == -1) {
        if (playerMods_.size() >= size_t(kMaxPlayerMods)) {
            slog("tvx_Scene::AddNewPlayerMod - Warning too many player mods added.");
            return false;
        }
        index = int32_t(playerMods_.size());
        playerMods_.emplace_back(mod);
        return true;
    }
    if (index < 0 || index >= kMaxPlayerMods) {
        slog("tvx_Scene::AddNewPlayerMod - Warning play mod index out of range.");
        return false;
    }
    if (size_t(index) >= playerMods_.size()) playerMods_.resize(size_t(index) + 1);
    playerMods_[size_t(index)] = u_RefPtr<wire_Object>(mod);
    return true;
}

wire_Object* tvx_Scene::getPlayerMod(int32_t index) {
    if (uint32_t(index) >= playerMods_.size()) return nullptr;
    return playerMods_[size_t(index)].get();
}

wire_Object* tvx_Scene::findPlayerMod(const char* name) {
    if (!name) return nullptr;
    for (auto& mod : playerMods_) {
        if (!mod) continue;
        const char* own = mod->getName();
        if (own && std::strcmp(own, name) == 0) return mod.get();
    }
    return nullptr;
}

// ---- types by name

void tvx_Scene::NamedTypes::add(wire_Object* type) {
    if (!type) return;
    list.emplace_back(type);
    const char* name = type->getName();
    if (name && *name) byName.try_emplace(name, type);
}

wire_Object* tvx_Scene::NamedTypes::find(const char* name) const {
    if (!name || !*name) return nullptr;
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

void tvx_Scene::NamedTypes::clear() {
    byName.clear();
    list.clear();
}

// ---- ambient sounds

void tvx_Scene::startAmbientSounds() {
    qx_SoundSystemRef** cell = qx_SoundSystem_getSystem();
    qx_SoundSystemRef* system = cell ? *cell : nullptr;
    if (!system) return;
    for (const std::string& name : ambientSounds) {
        qx_SoundRef** sound = qx_SoundSystem_getSound_pchar(system, name.c_str());
        qx_SoundInstanceRef** made = qx_SoundSystem_newInstance_rSAPI(system, sound ? *sound : nullptr);
        qx_SoundInstanceRef* instance = made ? *made : nullptr;
        if (!instance) continue;
        if (!u_MTRefcount_isDead(instance)) {
            // Playing, the instance's reference becomes the list's.
            qx_SoundInstanceRef** playing = qx_SoundSystem_play_rSIAPI(system, instance);
            if (playing && *playing == instance) {
                ambientSoundInstances_.push_back(instance);
                continue;
            }
        }
        u_MTRefcount_deref(instance);
    }
}

void tvx_Scene::stopAmbientSounds() {
    std::vector<qx_SoundInstanceRef*> sounds;
    sounds.swap(ambientSoundInstances_);
    for (qx_SoundInstanceRef* s : sounds)
        if (s) u_MTRefcount_deref(s);
}
