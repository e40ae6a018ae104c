#pragma once
// The participant record of a game: one per human or computer player, made
// on the server and replicated to every client. Its version carries what
// every peer may see of the player: scores, state, worn armour, active
// power-ups, cheats, name, team and ping.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/shared/script_value.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/quaternion.h"
#include "tvx/models/model.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/rules/replication/replicated_state.h"
#include "tvx/rules/tvx_scene.h"

class tvx_ArmourModelType;
class ModelJoint;
class tvx_Client;
class tvx_Player;
class tvx_PlayerController;
class tvx_PlayerMod;
struct DamageRecord;
class tvx_PlayerModelType;

// ---- computer opponent: the "Player" script object of a player. Scripts
// hold players weakly; a call goes to "Player::" + name, then the global
// function of the name.
struct tvx_PlayerScript : v_ScriptObject {
    tvx_PlayerScript();
    static const v_ScriptObjectTable kTable;
};

class tvx_PlayerVersion : public replica::Version<tvx_PlayerVersion> {
public:
    explicit tvx_PlayerVersion(tvx_Player* player);
    tvx_PlayerVersion(tvx_Player* player, float time, const char** cursor, const char* end);
    tvx_PlayerVersion(tvx_Player* player, const char** cursor, const char* end);
    tvx_PlayerVersion(const tvx_PlayerVersion& other) = default;

    struct Fields;
    using Object = tvx_Player;
    struct Creation;

    // Names longer than this are refused from a peer or a save.
    static constexpr uint32_t kMaxNameLength = 64;

    // A peer's copy: the mods whose toggle bit flipped start again or stop,
    // and the player's multipliers become those of the active ones.
    void changeModToggles(const uint32_t& mask);
    // A client's copy: a model that arrives goes to the player, its
    // controller and the view (tvx/players/view/model_arrival.cpp).
    void applyModel(qx_Model* const& model);
    // On a client's own player (the one with a private player) the view
    // follows the state.
    void applyRulesState(const int32_t& state);
    // Before a respawn: no stamina range, mods, multipliers, cheats or
    // flags, and no last attacker.
    void resetForRespawn();

    int8_t staminaState = -1;  // the player type's stamina range, -1 none
    uint8_t armour0 = 255, armour1 = 255, armour2 = 255, armour3 = 255, armour4 = 255, armour5 = 255;
    uint8_t flags = 0;
    int32_t frags = 0;
    int32_t secondScore = 0;
    int32_t thirdCounter = 0;
    int32_t observing = 0;
    int32_t fifthCounter = 0;
    uint32_t activeMods = 0;
    uint32_t modToggles = 0;
    u_WeakPtr<qx_Model> model;
    u_WeakPtr<tvx_Scene> scene;
    uint32_t cheats = 0;
    std::string name = "player";
    int32_t team = 0;
    int32_t ping = 999;
    int32_t rulesState = 0;
};

struct tvx_PlayerVersion::Fields
    : replica::Table<
          replica::Field<&tvx_PlayerVersion::staminaState, replica::rawByte(0, replica::Measure::Magnitude)>,
          replica::Field<&tvx_PlayerVersion::armour0, replica::rawByte(1)>,
          replica::Field<&tvx_PlayerVersion::armour1, replica::rawByte(2)>,
          replica::Field<&tvx_PlayerVersion::armour2, replica::rawByte(3)>,
          replica::Field<&tvx_PlayerVersion::armour3, replica::rawByte(4)>,
          replica::Field<&tvx_PlayerVersion::armour4, replica::rawByte(5)>,
          replica::Field<&tvx_PlayerVersion::armour5, replica::rawByte(6)>,
          replica::Field<&tvx_PlayerVersion::flags, replica::rawByte(7, replica::Measure::ChangedBits)>,
          replica::Field<&tvx_PlayerVersion::frags, replica::signedVarint(8)>,
          replica::Field<&tvx_PlayerVersion::secondScore, replica::signedVarint(9)>,
          replica::Field<&tvx_PlayerVersion::thirdCounter, replica::signedVarint(10)>,
          replica::Field<&tvx_PlayerVersion::observing, replica::signedVarint(11)>,
          replica::Field<&tvx_PlayerVersion::fifthCounter, replica::signedVarint(12)>,
          replica::Field<&tvx_PlayerVersion::activeMods, replica::signedVarint(13, replica::Measure::ChangedBits)>,
          replica::Field<&tvx_PlayerVersion::modToggles, replica::signedVarint(14, replica::Measure::ChangedBits),
                         &tvx_PlayerVersion::changeModToggles>,
          replica::Field<&tvx_PlayerVersion::model, replica::reference(15), &tvx_PlayerVersion::applyModel>,
          replica::Field<&tvx_PlayerVersion::scene, replica::reference(16)>,
          replica::Field<&tvx_PlayerVersion::cheats, replica::signedVarint(17, replica::Measure::ChangedBits)>,
          replica::Field<&tvx_PlayerVersion::name, replica::bounded(replica::text(18), tvx_PlayerVersion::kMaxNameLength)>,
          replica::Field<&tvx_PlayerVersion::team, replica::signedVarint(19, replica::Measure::Inequality)>,
          replica::Field<&tvx_PlayerVersion::ping, replica::signedVarint(20, replica::Measure::Inequality)>,
          replica::Field<&tvx_PlayerVersion::rulesState, replica::signedVarint(21),
                         &tvx_PlayerVersion::applyRulesState>> {};

class tvx_Player : public wire_Object, public tvx_PlayerScript {
public:
    static constexpr int kClassId = 0x41;
    static constexpr int kMaxMods = 16;

    enum State : int32_t {
        kNone = 0,
        kPlaying = 1,
        kDead = 2,
        kWaitingToRespawn = 3,
        kRoundOver = 4,
        kNoLevel = 5,
        kWatching = 6,
        kWatchingToo = 7,
        kSpawnedWaitingForRound = 8,
        kLevelUnloading = 9,
        kSpawnedWaitingForPlayers = 10,
    };
    enum Flag : uint8_t { kCorpseGone = 1, kPassedOut = 2, kFlaggedDead = 4 };
    enum Cheat : uint32_t { kGod = 2, kFly = 4, kNoclip = 8, kNoImpact = 16, kUnlimitedAmmo = 32, kGhost = 64 };

    // A local player of a controller, with its main version when asked.
    tvx_Player(wire_Object* controller, bool makeVersion);
    // From a peer's creation data or a saved record.
    tvx_Player(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    struct Record;
    struct SavedHead;
    struct SavedTail;

    void destroy() override;
    void ageTo(const u_Time& time) override;
    double diffNew() override { return 300.0; }
    int getTypeId() override { return kClassId; }
    const char* getTypeName() override { return "tvx_Player"; }
    wire_Version* cloneMainVersion() override { return state() ? state()->clone() : nullptr; }
    void constructObject() override;
    bool hasGroups() override { return true; }
    bool isNetStatic() override { return false; }
    void finalize() override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    tvx_PlayerVersion* state() const { return static_cast<tvx_PlayerVersion*>(getMainVersion()); }
    bool isLocal() const { return getOwner() == nullptr; }

    tvx_Scene* getScene() const;
    void setScene(tvx_Scene* scene);
    // The rules state; watching (6 and 7) also marks the player observing.
    tvx_PlayerVersion* setState(int32_t state);
    // mode -1 toggles the bits (clears them when any is set), 0 clears them,
    // any other sets them. Refused on a peer's copy.
    bool setCheat(uint32_t bits, int mode);
    // The model the player drives, while it lives.
    qx_Model* liveModel() const;
    // The timers of the active mods run down by dt: the expiry warning once
    // a timer is inside the mod's expire time, then twice the pace; a mod
    // whose time is up ends on the local player.
    void updateMods(float dt);
    void regenerate(const tvx_PlayerMod& mod, const tvx_PlayerVersion& v, float dt);

    // ---- armour and damage scaling (tvx/players/damage/player_armour.cpp)
    static constexpr int kArmourSlots = 6;
    static constexpr uint8_t kNoArmour = 255;
    // The public armour-type byte of a slot; out of range a scratch byte.
    uint8_t& armourTypeIndex(int32_t slot);
    // The armour worn in a slot, or null.
    tvx_ArmourModelType* armourIn(int32_t slot);
    // The level in the armour's slot is below what the armour gives.
    bool canTakeArmour(tvx_ArmourModelType* armour);
    // Puts the armour on in `slot` (null takes it off), level and all.
    void setArmour(int32_t slot, tvx_ArmourModelType* armour);
    void rebuildArmourJoints();
    // Where two armours cover one joint, the one in the lower slot.
    tvx_ArmourModelType* getArmourForJoint(int32_t joint);
    void applyOffensiveModifiers(float& health, float& stamina);
    void applyDefensiveModifiers(float& health, float& stamina);
    void applyArmour(DamageRecord& damage);
    void applyDamageMap(float& health, float& stamina, uint32_t kind, int32_t joint);
    // Who last hurt the player: the killer at its death.
    u_WeakPtr<tvx_Player> lastAttacker;
    // A bot's or monster's brain, kept by the rules (its notice of damage
    // is a tvx_PlayerBrain).
    u_WeakPtr<wire_Object> ai;
    // On a receiving copy: the controller takes the version's model, which
    // the game attaches as the local player's; the view camera follows it
    // (view/model_arrival.cpp).
    void attachModel();
    // The type of the model last received, on a client.
    u_WeakPtr<wire_Object> clientModelType;
    // The brain is told that a player used this one (view/use_action.cpp);
    // false without a brain that listens.
    bool notifyAIUsed(tvx_PlayerController* user, int32_t number, const vec3& vector);

    // ---- the record's own steps (tvx/players/player_record_steps.cpp)
    static constexpr size_t kMaxFollowers = 2;
    using PlayerTest = bool (*)(tvx_Player* candidate, void* context);
    // The closest live player with a live model, other than this one, that
    // `accepts` (null: any) takes `result` when strictly closer than it;
    // of two as close the earlier in the game's list.
    void findClosestPlayer(u_WeakPtr<tvx_Player>& result, PlayerTest accepts, void* context);
    // A computer player keeps at most two followers whose brains still
    // follow it; false when it has no brain or no room.
    bool addFollower(tvx_Player* follower);
    // Moving on the ground or climbing costs stamina per unit moved: the
    // type's encumbrance and the weapon's, scaled by the type's adjustment;
    // falling costs nothing. Nothing for a step of 0.
    void drainMoveStamina(const vec3& move, double step);
    std::vector<u_WeakPtr<tvx_Player>> followers;

    // ---- the model, spawn, death and respawn (tvx/players/spawn/)
    // Binds the player to a model through its controller (none unbinds):
    // false, nothing changed, when the controller refuses it.
    bool setModel(qx_Model* model);
    // The player type of the requested name in the player's scene, or null.
    tvx_PlayerModelType* getPlayerModelType();
    // The client whose controller the local player has; null for a bot.
    tvx_Client* getClient();
    tvx_PlayerController* liveController();
    tvx_PrivatePlayer* livePrivatePlayer();
    // The controller's paused flag: held still from a spawn until it
    // completes, and after death.
    bool isPaused();
    bool isHealthDepleted();
    // Server only: the model's weapon held relaxed.
    void setRelaxedHold(bool relaxed);
    void setControllerValue(int32_t value);
    // A new model of the type at the joint's world place, hidden, the
    // controller paused until the client has caught up.
    bool spawnAtJoint(ModelJoint* joint, tvx_PlayerModelType* type);
    bool spawn(const JointPose& pose, tvx_PlayerModelType* type);
    // The model stands where the controller's queue says, with no input
    // pending.
    bool isReadyAtSpawn();
    // Releases a ready player with its starting loadout; whether it did.
    bool completeSpawn();
    bool canRespawn();
    // The model becomes a corpse, the rules count the frag, scripts hear.
    void die();
    // The client counts as ready and the respawn timer stops; the client,
    // null for a bot.
    tvx_Client* resetRespawnWait();
    // After a spawn the brain starts again; a dead one is let go.
    void resetAI();

    // ---- the "Player" natives (tvx/players/spawn/player_script.cpp)
    static void registerScriptFunctions();
    // Runs the native or script function "Player::" + name, then the global.
    bool callMethod(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread);

    // The creation data: the controller and the private half, held
    // strongly.
    u_RefPtr<wire_Object> controller;
    u_RefPtr<tvx_PrivatePlayer> privatePlayer;

    u_Time lastUpdate = 0;
    float modTimers[kMaxMods] = {};
    uint8_t modExpired[kMaxMods] = {};
    float fireRateMul = 1.0f;
    float moveSpeedMul = 1.0f;
    float jumpMul = 1.0f;
    float timeAlive = 0.0f;
    float respawnTimer = -1.0f;
    std::string modelTypeName;
    std::string materialMapName;
    // Armour slot and covered body part, sorted by body part.
    std::vector<std::pair<int32_t, int32_t>> armourJoints;
    std::string requestedModelTypeName = "player";
    std::string spawnInfoName;
    uint8_t respawnOnDeath = 1;

    // ---- computer opponent: the "Player" script object
    using wire_Object::isDead;
    v_ScriptObject* scriptObject() { return this; }
    // The player behind a "Player" script handle, or null.
    static tvx_Player* fromScriptObject(v_ScriptObject* object);

private:
    bool readSaved(const char** cursor, const char* end);
    bool destroyed_ = false;
};

struct tvx_Player::Record
    : replica::Table<replica::Field<&tvx_Player::controller, replica::reference(replica::kRecord)>,
                     replica::Field<&tvx_Player::privatePlayer, replica::reference(replica::kRecord)>> {};

// The saved record around its armour coverage list.
struct tvx_Player::SavedHead
    : replica::Table<replica::Field<&tvx_Player::controller, replica::reference(replica::kRecord)>,
                     replica::Field<&tvx_Player::privatePlayer, replica::reference(replica::kRecord)>,
                     replica::Field<&tvx_Player::lastUpdate, replica::savedOnly(replica::Encoding::Age)>,
                     replica::Field<&tvx_Player::fireRateMul, replica::savedOnly(replica::Encoding::Raw32)>,
                     replica::Field<&tvx_Player::moveSpeedMul, replica::savedOnly(replica::Encoding::Raw32)>,
                     replica::Field<&tvx_Player::jumpMul, replica::savedOnly(replica::Encoding::Raw32)>,
                     replica::Field<&tvx_Player::timeAlive, replica::savedOnly(replica::Encoding::Raw32)>,
                     replica::Field<&tvx_Player::respawnTimer, replica::savedOnly(replica::Encoding::Raw32)>,
                     replica::Field<&tvx_Player::materialMapName, replica::savedOnly(replica::Encoding::String)>> {};
struct tvx_Player::SavedTail
    : replica::Table<replica::Field<&tvx_Player::requestedModelTypeName, replica::savedOnly(replica::Encoding::String)>,
                     replica::Field<&tvx_Player::spawnInfoName, replica::savedOnly(replica::Encoding::String)>,
                     replica::Field<&tvx_Player::respawnOnDeath, replica::savedOnly(replica::Encoding::RawByte)>> {};

struct tvx_PlayerVersion::Creation : tvx_Player::Record {};
