#pragma once
// The game's level: the framework's level scene with the level's settings
// (title, finishing sound, loading page and image, teleport effect, dead
// body limits, ambient sounds) and the tables of the game's types its
// description files define: armour types and player modifiers by index,
// explosion, tracked-damage and damage-volume types by name. The settings
// reach a client once, in the scene's creation data; they are not updated
// after it.
//
// The types live in the combat and player folders; the tables hold them as
// replicated objects, and each type keeps its own table index.
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "tvx/rules/class_ids.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/level_scene_version.h"
#include "vorn2/clock.h"
#include "vorn2/sound.h"

class qx_BoundedController;
class tvx_DamageVolume;
class tvx_DamageVolumeType;

class tvx_Scene : public qx_Scene {
public:
    // Players carry armour indices in signed bytes.
    static constexpr int32_t kMaxArmourTypes = 128;
    static constexpr int32_t kMaxPlayerMods = 16;

    // Makes its level model, the type named by `name` (the pack), in the
    // scene.
    tvx_Scene(qx_Game* game, const char* name, bool makeVersion);
    // From a peer's creation or a saved record; unbound (with a log line)
    // when the bytes end inside the settings.
    tvx_Scene(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~tvx_Scene() override;

    // ---- the replicated object
    void destroy() override;
    void ageTo(const u_Time& time) override;
    int getTypeId() override { return kSceneClassId; }
    const char* getTypeName() override { return "tvx_Scene"; }
    void constructObject() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    // Behind the framework's part: the type lists, the live damage areas,
    // the dead bodies and the power-up kinds, then (in a game with sound)
    // the ambient sounds playing (tvx_scene_saved.cpp).
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    void activateFor(uint32_t flags) { activate(flags, nullptr); }
    // A client whose level model has no mesh cannot play the level: it
    // leaves its server, saying why.
    void setSceneModel(qx_SceneModel* model) override;

    // ---- the description block
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    void end() override;

    // ---- the script object "Scene" (tvx_scene_script.cpp)
    bool callScriptMethod(const char* name, int count, v_ScriptValue* args, v_ScriptThread** thread) override;
    bool setScriptValue(const char* name, v_ScriptValue* value) override;
    bool isKindOf(const char* className) override;
    // The "Scene::" methods, once at game start.
    static void registerScriptFunctions();
    // The global functions and values every script sees, once at game start.
    static void registerScriptGlobals();

    // ---- armour types: weak entries, by each type's index
    // An index of -1 takes the next free place and is set; a given index
    // replaces what was there. False, with a log line, for an index past
    // the signed-byte range.
    bool registerArmourType(wire_Object* type, int32_t& index);
    // The index read as a signed byte; null outside the table or for an
    // entry that has gone.
    wire_Object* getArmourType(int32_t index);
    int32_t armourTableSize() const { return int32_t(armourTypes_.size()); }
    // The scene's model type of the name when it is of that kind, else null.
    qx_ModelType* findArmourType(const char* name);
    qx_ModelType* findWeaponType(const char* name);

    // ---- player modifiers: strong entries, by index, at most 16
    bool AddNewPlayerMod(wire_Object* mod, int32_t& index);
    wire_Object* getPlayerMod(int32_t index);
    wire_Object* findPlayerMod(const char* name);
    int32_t playerModCount() const { return int32_t(playerMods_.size()); }

    // ---- explosion, tracked-damage and damage-volume types, by name: the
    // first registered of a name is the one found.
    void addExplosionType(wire_Object* type) { explosionTypes_.add(type); }
    void addTrackedDamageType(wire_Object* type) { trackedDamageTypes_.add(type); }
    void addDamageVolumeType(wire_Object* type) { damageVolumeTypes_.add(type); }
    wire_Object* findExplosionType(const char* name) const { return explosionTypes_.find(name); }
    wire_Object* findTrackedDamageType(const char* name) const { return trackedDamageTypes_.find(name); }
    wire_Object* findDamageVolumeType(const char* name) const { return damageVolumeTypes_.find(name); }
    const std::vector<u_RefPtr<wire_Object>>& explosionTypes() const { return explosionTypes_.list; }

    // ---- dead bodies, damage areas and area damage (tvx_scene_damage.cpp)
    // What area damage tells its caller of each hit: the victim, the
    // source, the victim's share of the damage (its falloff times its hit
    // box's weight), the hit box's bound id and a frame at the hit box.
    using RadiusHitStep = void (*)(void* context, qx_BoundedController* victim, wire_Object* source, float share,
                                   int32_t boundId, const JointPose& frame);
    // Area damage reaches no further than this from the origin on any axis
    // (the broad phase's integer boxes hold it with room to spare).
    static constexpr float kDamageRange = 1073741824.0f;  // 2^30
    // The newest body first; the oldest beyond the limit is destroyed.
    void addDeadBody(wire_Object* body);
    const std::deque<u_WeakPtr<wire_Object>>& deadBodies() const { return deadBodies_; }
    bool canAddDamageVolume(tvx_DamageVolumeType* type, const vec3& point);
    void addDamageVolume(tvx_DamageVolume* volume);
    // Pulses the areas for dt seconds and drops those whose time ran out.
    void updateDamageVolumes(float dt);
    // The live areas, in the order added (each a tvx_DamageVolume).
    const std::vector<u_RefPtr<wire_Object>>& damageVolumes() const { return damageVolumes_; }
    // Lets go of the bodies and areas as the level ends.
    void clearDamage();
    // Damages what stands within the radius of the centre and is seen from
    // it; false (nothing done) for a centre or radius that is no finite
    // number or lies beyond the damage range.
    bool applyRadiusDamage(uint32_t mask, const vec3& centre, float radius, float health, float stamina,
                           bool impact, wire_Object* source, float blindFactor, RadiusHitStep step, void* context);
    // The squared distance from the point to the box (0 inside or on it),
    // with the box's closest point.
    static int64_t boxDistanceSquared(const int32_t box[6], const int32_t point[3], int32_t closest[3]);
    // The blind time of a head hit of health damage h with the factor,
    // seen at the angle (radians) from the view.
    static float blindSeconds(float h, float factor, float angle);

    // ---- ambient sounds: a client's looping instances while it plays
    void startAmbientSounds();
    void stopAmbientSounds();
    const std::vector<qx_SoundInstanceRef*>& ambientSoundInstances() const { return ambientSoundInstances_; }

    // ---- the level settings block (creation data and saved record)
    int settingsLength() const;
    void writeSettings(char** cursor) const;
    // False when the block runs past the end; fields read until then keep
    // their values.
    bool readSettings(const char** cursor, const char* end);

    // A number truncated to a whole one, saturating past the int range.
    static int32_t wholeNumber(float value);

    // ---- the settings
    std::string levelLoadPage;
    std::string levelLoadImage;
    std::string levelFinishSound;
    std::string levelTitle = "New Level";
    std::string teleportEffect;
    int32_t deadBodyExpireTime = 30;
    int32_t deadBodyMax = 5;
    int32_t fallDamageMask = -1;
    std::vector<std::string> ambientSounds;
    u_Time lastVolumeUpdate = 0;

private:
    // Items 1 to 8 of the settings block; the ambient sounds follow them.
    struct Settings;
    // A list in registration order with the first of each name at hand.
    struct NamedTypes {
        void add(wire_Object* type);
        wire_Object* find(const char* name) const;
        void clear();
        std::vector<u_RefPtr<wire_Object>> list;
        std::unordered_map<std::string, wire_Object*> byName;
    };
    // Seconds of game time since `lastVolumeUpdate`, negative when the
    // clock is behind it.
    double secondsSinceVolumeUpdate() const;
    void readSavedElapsed(double seconds);
    // The saved game's lists, each emptied first; false when one is damaged.
    bool loadGamePart(wire_SavedGame* loader);
    void clearSavedLists();
    // A level setting by its key; false for another key or a value of the
    // wrong kind.
    bool setSetting(const char* name, const v_GODValue* value, int32_t kind);

    std::vector<u_WeakPtr<wire_Object>> armourTypes_;
    std::vector<u_RefPtr<wire_Object>> playerMods_;
    NamedTypes explosionTypes_;
    NamedTypes trackedDamageTypes_;
    NamedTypes damageVolumeTypes_;
    std::vector<qx_SoundInstanceRef*> ambientSoundInstances_;
    ScriptMethodNames sceneNames_{"Scene"};
    std::deque<u_WeakPtr<wire_Object>> deadBodies_;
    std::vector<u_RefPtr<wire_Object>> damageVolumes_;

};

// The scene's version: the framework's, with the level settings behind the
// framework's part of the creation data.
class tvx_SceneVersion : public qx_SceneVersion {
public:
    using qx_SceneVersion::qx_SceneVersion;
    tvx_SceneVersion(const tvx_SceneVersion& other) = default;
    wire_Version* clone() override { return new tvx_SceneVersion(*this); }
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
};
