#pragma once
// The controller that moves and acts for one player. A human player's is
// local on its client (which samples the keys, moves its own model and
// reports the moves) and a copy on the server; a computer opponent's is
// local on the server and steered by movement orders. Its replicated state
// carries the movement-command queue and the counters of the player's
// actions (shots, reloads, jumps, uses), which the peer applies through
// the same setters the owner uses.
//
// The class is built in several files: the life cycle and the state here
// and in tvx_player_controller.cpp and its _version.cpp; input, view angles,
// steering and teleport in controller_input.cpp; the per-frame ageing in
// controller_ageing.cpp; the view queries and script class in
// controller_view.cpp; the movement step and physics in the movement files
// (their block below).
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "tvx/framework/quaternion.h"
#include "tvx/framework/vec3.h"
#include "tvx/interface/weak_ref.h"
#include "tvx/models/model_controller.h"
#include "tvx/players/controller/move_command_queue.h"
#include "tvx/players/movement/move_check.h"
#include "tvx/players/movement/player_motion.h"
#include "tvx/rules/server/client_controller.h"
#include "tvx/rules/replication/replicated_state.h"
#include "tvx/scene/model_interaction.h"

class ModelJoint;
class qx_Model;
class qx_ModelBound;
class tvx_Player;
class tvx_PlayerController;
class tvx_PrivatePlayer;
class tvx_PlayerModelType;
class tvx_ProjectileController;
class tvx_WeaponModelType;
class tvx_fireMode;
struct tvx_PackRange;

class tvx_PlayerControllerVersion : public replica::Version<tvx_PlayerControllerVersion, qx_ModelControllerVersion> {
public:
    using Base = qx_ModelControllerVersion;

    // A local controller's main version.
    tvx_PlayerControllerVersion(tvx_PlayerController* controller, const std::string& name);
    // From a peer's data (every group applied) and from a saved game.
    tvx_PlayerControllerVersion(tvx_PlayerController* controller, float time, const char** cursor, const char* end);
    tvx_PlayerControllerVersion(tvx_PlayerController* controller, const char** cursor, const char* end);
    // A clone keeps a fresh queue of its own.
    tvx_PlayerControllerVersion(const tvx_PlayerControllerVersion& other);

    struct Fields;

    static constexpr uint32_t kMaxNameLength = 32;
    static constexpr uint32_t kMaxModelTypeNameLength = 64;
    static constexpr int32_t kLastWeaponSlot = 11;
    static constexpr uint8_t kNoSlot = 255;

    // Group 0, the queue, goes before the table's groups 1 to 22.
    double diff(wire_Version* other) override;
    int serializeLength(wire_Version* source, unsigned groups) override;
    bool _serializeVersion(wire_Version* source, char** cursor, char*** fixups, wire_Version* second,
                           unsigned groups) override;
    bool unserialize(int first, const char** cursor, const char* end, unsigned apply) override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    // The values of a version just made or reset; the name stays.
    void reset();
    // The controller this version belongs to, while it is one.
    tvx_PlayerController* controller() const;

    // ---- change handlers: a received value that differs from the held one
    void changeFireCount0(const uint8_t& value);
    void changeFireCount1(const uint8_t& value);
    void changeTriggerCount0(const int8_t& value);
    void changeTriggerCount1(const int8_t& value);
    void changeReloadCount0(const uint8_t& value);
    void changeReloadCount1(const uint8_t& value);
    void changeWeaponSlot(const int8_t& value);
    void changeSuicideCount(const int8_t& value);
    void changeReserved(const int32_t& value);
    void changeName(const std::string& value);
    // The server's copy of a client's player pays each jump's stamina
    // (movement, controller_moves.cpp).
    void changeJumpCount(const uint8_t& value);
    void takeFireCount(int mode, uint8_t value);
    // A use counted on the other side is used here too (view/use_action.cpp).
    void changeUseCount(const uint8_t& value);

    MoveCommandQueue queue;              // group 0
    uint8_t fireCount0 = 0;              // 1
    uint8_t fireCount1 = 0;              // 2
    int8_t triggerCount0 = 0;            // 3
    int8_t triggerCount1 = 0;            // 4
    int8_t fireHeld0 = 0;                // 5
    int8_t fireHeld1 = 0;                // 6
    uint8_t jumpCount = 0;               // 7
    uint8_t reloadCount0 = 0;            // 8
    uint8_t reloadCount1 = 0;            // 9
    // 1 crouching, 2 on ground, 4 climbing, 8 standing still.
    int8_t movementState = 0;            // 10
    uint8_t emptyClickCount0 = 0;        // 11
    uint8_t emptyClickCount1 = 0;        // 12
    int8_t preFireCount0 = 0;            // 13
    int8_t preFireCount1 = 0;            // 14
    int8_t suicideCount = 0;             // 15
    int8_t weaponSlot = -1;              // 16, -1 (255) none
    int32_t reserved = 0;                // 17, always 0
    // 255 no live player; else 1 while a dead or inactive local player
    // holds the primary fire.
    int8_t ready = -1;                   // 18
    std::string playerName;              // 19
    int32_t rulesValue = 0;              // 20
    uint8_t useCount = 0;                // 21
    std::string modelTypeName = "player";  // 22

    enum MovementBits : int8_t { kCrouching = 1, kOnGround = 2, kClimbing = 4, kStill = 8 };
};

struct tvx_PlayerControllerVersion::Fields
    : replica::Table<
          replica::Field<&tvx_PlayerControllerVersion::fireCount0, replica::rawByte(1, replica::Measure::Magnitude),
                         &tvx_PlayerControllerVersion::changeFireCount0>,
          replica::Field<&tvx_PlayerControllerVersion::fireCount1, replica::rawByte(2, replica::Measure::Magnitude),
                         &tvx_PlayerControllerVersion::changeFireCount1>,
          replica::Field<&tvx_PlayerControllerVersion::triggerCount0,
                         replica::rawByte(3, replica::Measure::Magnitude),
                         &tvx_PlayerControllerVersion::changeTriggerCount0>,
          replica::Field<&tvx_PlayerControllerVersion::triggerCount1,
                         replica::rawByte(4, replica::Measure::Magnitude),
                         &tvx_PlayerControllerVersion::changeTriggerCount1>,
          replica::Field<&tvx_PlayerControllerVersion::fireHeld0, replica::rawByte(5, replica::Measure::Magnitude)>,
          replica::Field<&tvx_PlayerControllerVersion::fireHeld1, replica::rawByte(6, replica::Measure::Magnitude)>,
          replica::Field<&tvx_PlayerControllerVersion::jumpCount, replica::rawByte(7, replica::Measure::Magnitude),
                         &tvx_PlayerControllerVersion::changeJumpCount>,
          replica::Field<&tvx_PlayerControllerVersion::reloadCount0, replica::rawByte(8, replica::Measure::Magnitude),
                         &tvx_PlayerControllerVersion::changeReloadCount0>,
          replica::Field<&tvx_PlayerControllerVersion::reloadCount1, replica::rawByte(9, replica::Measure::Magnitude),
                         &tvx_PlayerControllerVersion::changeReloadCount1>,
          replica::Field<&tvx_PlayerControllerVersion::movementState,
                         replica::rawByte(10, replica::Measure::Magnitude)>,
          replica::Field<&tvx_PlayerControllerVersion::emptyClickCount0,
                         replica::rawByte(11, replica::Measure::Magnitude)>,
          replica::Field<&tvx_PlayerControllerVersion::emptyClickCount1,
                         replica::rawByte(12, replica::Measure::Magnitude)>,
          replica::Field<&tvx_PlayerControllerVersion::preFireCount0,
                         replica::rawByte(13, replica::Measure::Magnitude)>,
          replica::Field<&tvx_PlayerControllerVersion::preFireCount1,
                         replica::rawByte(14, replica::Measure::Magnitude)>,
          replica::Field<&tvx_PlayerControllerVersion::suicideCount,
                         replica::rawByte(15, replica::Measure::Magnitude),
                         &tvx_PlayerControllerVersion::changeSuicideCount>,
          replica::Field<&tvx_PlayerControllerVersion::weaponSlot, replica::rawByte(16, replica::Measure::Magnitude),
                         &tvx_PlayerControllerVersion::changeWeaponSlot>,
          replica::Field<&tvx_PlayerControllerVersion::reserved, replica::signedVarint(17),
                         &tvx_PlayerControllerVersion::changeReserved>,
          replica::Field<&tvx_PlayerControllerVersion::ready, replica::rawByte(18, replica::Measure::Magnitude)>,
          replica::Field<&tvx_PlayerControllerVersion::playerName, replica::text(19),
                         &tvx_PlayerControllerVersion::changeName>,
          replica::Field<&tvx_PlayerControllerVersion::rulesValue, replica::signedVarint(20)>,
          replica::Field<&tvx_PlayerControllerVersion::useCount, replica::rawByte(21, replica::Measure::Magnitude),
                         &tvx_PlayerControllerVersion::changeUseCount>,
          replica::Field<&tvx_PlayerControllerVersion::modelTypeName,
                         replica::bounded(replica::text(22),
                                          tvx_PlayerControllerVersion::kMaxModelTypeNameLength)>> {};

class tvx_PlayerController : public qx_ModelController, public tvx_PlayerMotion, public tvx_ClientController {
public:
    static constexpr int kClassId = 0x49;

    enum MovementMode : int32_t {
        kNoModel = 0,
        kHumanPlayer = 1,
        kFreeSpectator = 2,
        kChaseSpectator = 3,
        kEyeSpectator = 4,
        kComputerPlayer = 5,
    };
    enum BoundShape : int32_t { kNoBound = 0, kStandingBound = 1, kCollapsedBound = 2, kBoxBound = 3 };
    // Flag bit of a movement order.
    static constexpr int32_t kOrderJump = 1;
    // Pitch limit of the view, 81 degrees.
    static constexpr float kMaxPitch = 1.4137167f;
    static constexpr double kUseTargetSeconds = 6.0;

    tvx_PlayerController(const std::string& name, bool makeVersion);
    // From a peer's creation data (none of its own) or a saved record.
    tvx_PlayerController(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~tvx_PlayerController() override;

    struct Saved;

    // ---- life cycle (tvx_player_controller.cpp)
    void destroy() override;
    double diffNew() override { return 300.0; }
    int getTypeId() override { return kClassId; }
    const char* getTypeName() override { return "tvx_PlayerController"; }
    void constructObject() override;
    void createdFrom(wire_Observer* observer) override;
    void createdIn(wire_Observer* observer) override;
    void onVersionAck(wire_Version* version, wire_Observer* observer) override;
    // The links to the private player, the player, the spectated player and
    // the detonation effect; a loaded controller finds its model's camera
    // joint again.
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    bool hasGroups() override { return true; }
    bool isNetStatic() override { return false; }
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    tvx_PlayerControllerVersion* state() const {
        return static_cast<tvx_PlayerControllerVersion*>(getMainVersion());
    }
    bool isLocal() const { return getOwner() == nullptr; }

    void setPrivatePlayer(tvx_PrivatePlayer* privatePlayer);
    void setPlayer(tvx_Player* player);
    // The links while their objects live; a dead one is let go first.
    tvx_PrivatePlayer* livePrivatePlayer();
    tvx_Player* livePlayer();
    bool isPlayerDead();
    void addMoveTarget(const vec3& position, double stepTime, int32_t flags, float speed);
    void clearMoveTargets();
    // No action pending: the counters and the use byte at 0, no weapon
    // asked for.
    bool isInputIdle() const;
    // A player respawning or reset by the rules.
    void resetForRespawn();
    // The player model while it lives, and its player type.
    qx_Model* livePlayerModel();
    tvx_PlayerModelType* playerType();
    // The player type of a model, or null for a model of another type.
    static tvx_PlayerModelType* playerTypeOf(qx_Model* model);

    // ---- input, view angles, steering, teleport (controller_input.cpp)
    // Moving and acting are allowed: a free spectator, or a live player
    // model whose player is neither dead nor passed out.
    bool canAct();
    // The factor of the run speed: power-ups, stamina and crouching.
    float getSpeedMultiplier();
    void sampleInput(JointPose& body, vec3& wish, bool& jumpRequest, vec3& forward);
    void followMoveOrder(double time, vec3& wish, bool& jumpRequest, vec3& forward);
    void turnTowardDesired(double time);
    void yawRotation(JointPose& out) const;
    void teleportTo(const JointPose& frame) override;

    // ---- per-frame ageing (controller_ageing.cpp)
    void ageTo(const u_Time& time) override;
    void updateMotion() override;
    void setFireHeld(int8_t value, int mode);

    // ---- view queries, aim, script class (controller_view.cpp)
    void getViewRotation(Quaternion& out) const;
    void setViewRotation(const Quaternion& q) { viewRotation = q; }
    void getViewDirection(vec3& out) const;
    // On the server the angles move by up to half the spread each way.
    void jitterAim(Quaternion& out, float yaw, float pitch, float spread) const;
    void jitterPreciseAim(Quaternion& out, float spread) const;
    // A projectile's aim (firing/controller_eye.cpp): from the mode's launch
    // point towards what the precise view from the eye meets; the precise
    // angles where it meets nothing.
    void computeAim(float& yaw, float& pitch, int32_t mode);
    void getCamPos(vec3& out);
    float angleToPoint(const vec3& p) const;
    void setLookDirection(const vec3& v);
    void setLookYawPitch(const vec3& v, float pitch);
    void setViewYaw(float a);
    void setViewPitch(float a);
    uint32_t getCheatFlags();
    void setCheatFlags(uint32_t flags);
    int32_t getCurrentWeaponSlot();
    // The material of the floor the main bound stands on, or null
    // (tvx/players/model/ground_material.cpp): footsteps sound of it.
    qx_CollisionMat* getGroundMaterial();
    bool callMethod(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) override;
    bool isKindOf(const char* className) override;
    void getVelocity(vec3& out) override { out = velocity; }
    void setAcceleration(const vec3& a) override { acceleration = a; }
    void setGravity(float g) override { gravity = g; }
    void getGravity(float& out) override { out = gravity; }
    void setMoveVector(const vec3& v) override { velocity = v; }
    void kill(wire_Object*) override {}
    virtual void setClimbing() { climbing = 2; }
    virtual bool isHumanPlayer() const { return movementMode == kHumanPlayer; }

    // ---- movement step and physics (the movement files' own block)
    // tvx/players/movement/controller_step.cpp: the base motion step's hooks.
    double getTransform(JointPose& out, double time) override;
    bool resolveMove(JointPose& out, double time) override;
    void rebuildContactPlanes() override;
    // A model placed afresh: airborne, nothing moving, the view yaw from its
    // orientation, its bound re-placed there.
    void clearImpulse();
    // A non-zero `replace` makes the impulse replace the velocity at the
    // next step.
    void addImpulse(const vec3& v, float replace) override;
    void getVelocityWithImpulse(vec3& out) const { out = velocityWithImpulse(); }
    bool isOnGroundNow() const { return isGroundContact(planes_); }
    // tvx/players/movement/controller_moves.cpp: the queue around the step.
    void processMoves() override;
    // The kind travels in the slot's second value.
    void queueMove(const vec3& v, double kind) override;
    void applyMoveCommand(int32_t kind, const vec3& v);
    void flushMoveCommands() override;
    // The client's answer to the server's push correction (command 7).
    void teleport(const vec3& position, const vec3& impulse, uint16_t serverStamp);
    void syncMoveFromModel(bool queue) override;
    bool isOnGround() const;
    bool isClimbing() const;
    float getJumpMultiplier();
    float getJumpSpeed();
    void updateCrouchFlag();
    // tvx/players/movement/controller_pushes.cpp: touches, pushes, landing.
    void onInteraction(qx_ModelInteraction* interaction) override;
    void processInteractions() override;
    void push(const vec3& impulse) override;
    void updateLanding();
    // tvx/players/movement/controller_bounds.cpp: attachment and bounds.
    bool setModel(qx_Model* model) override;
    bool buildStandingBound();
    bool buildBoxBound();
    bool buildCollapsedBound();
    // A loaded controller's bound again, of its saved shape and points, once
    // its model is in the scene (bounds are not in a saved game).
    bool rebuildSavedBound();
    void updatePosture();
    void extendViewBounds();

    // ---- what the server's client asks (tvx_player_controller.cpp)
    tvx_Player* getPlayer() override { return livePlayer(); }
    std::string getPlayerName() override;
    std::string getPlayerModelName() override;
    uint8_t getReadyValue() override;
    bool isMoveQueueIdle() override;
    vec3 getMoveQueuePosition() override;
    Quaternion getViewRotation() override;
    void killPlayer() override;

    // ---- eye and fire position (tvx/players/firing/controller_eye.cpp)
    // The eye at the camera joint (or the model's position) on the 1/8 grid
    // and the view angles, recorded as the aim of a shot.
    void updateEyeState();
    // The point fire mode `mode` launches from: the weapon's launch joint
    // carried over to the recorded eye (true), or the eye itself (false).
    bool getFirePosition(vec3& out, int32_t mode);
    // On the server, a client's shot starts from the eye it recorded only
    // while that eye is near the server's own and its aim is a number;
    // otherwise from the server's eye and view. A launch point behind
    // solid geometry from the eye becomes the eye.
    void serverShotOrigin(vec3& eye, float& yaw, float& pitch);
    bool launchPointClear(const vec3& eye, vec3& launch);

    // ---- firing, reloading, zoom (tvx/players/firing/controller_firing.cpp)
    void fire(int32_t mode);
    bool validateFire(int32_t mode);
    bool isWeaponReady();
    bool isWeaponIdle();
    void changeWeapon(int32_t slot);
    // The version's weapon-slot byte: switches to an owned slot first.
    void setWeaponSlotByte(int32_t slot);
    void updateFireModes(float dt);
    // The owner's event counters of both modes, stored through their
    // setters once both trigger machines ran.
    struct FireCounts {
        uint8_t fire[2];
        int8_t pressed[2];
        uint8_t emptyClicks[2];
        int8_t preFire[2];
    };
    void updateTriggers(int32_t mode, float dt, FireCounts& counts);
    void catchUpRemoteFire(float dt);
    void requestReload(int32_t mode);
    bool startReload(tvx_fireMode* fireMode, int32_t mode);
    bool isMagazineFull(tvx_fireMode* fireMode, int32_t mode, bool onlyMagazine);
    tvx_fireMode* findModeToReload(int32_t& mode);
    void launchProjectile(tvx_WeaponModelType* weapon, int32_t mode);
    void fireRays(tvx_WeaponModelType* weapon, int32_t mode);
    void castOneRay(const vec3& origin, const vec3& direction, float length, float spread, float damage,
                    float stamina, tvx_fireMode* fireMode);
    void fireDefensive(tvx_WeaponModelType* weapon, int32_t mode);
    void fireDetonator(tvx_WeaponModelType* weapon, int32_t mode);
    void detonateOwnProjectiles(tvx_WeaponModelType* weapon);
    bool hasDetonatableProjectiles();
    // The live projectiles of this player that wait for its detonator.
    std::vector<u_RefPtr<tvx_ProjectileController>> ownDetonatable();
    void abortDetonation(tvx_WeaponModelType* weapon);
    // The weapon of the selected slot and its mode, or null.
    tvx_WeaponModelType* currentWeaponType();
    // The fire period of a mode in seconds, divided by the player's fire
    // rate.
    float firePeriod(const tvx_fireMode& fireMode, float milliseconds);
    bool isToggleZoomWeapon();
    float getZoomFov();
    bool canZoom();
    void updateHoldZoom(float dt);
    void updateToggleZoom(float dt);
    void stepFov(float rate, float target);

    // ---- weapon selection (tvx/players/firing/controller_selection.cpp)
    bool canSwitchWeapon() const { return reloadTimer <= 0.0f; }
    bool selectWeaponSlot(int32_t slot, bool skipAmmoCheck, int32_t fireMode);
    bool selectNextWeapon(bool skipAmmoCheck);
    bool selectPreviousWeapon(bool skipAmmoCheck);
    bool selectOtherWeapon(bool skipAmmoCheck, int32_t fireMode);
    bool selectOtherWeaponWithAmmo();
    bool slotCanFire(int32_t slot);
    void showWeaponSlot(int32_t slot);
    void weaponKeys();
    void autoSwitchOnPickup(int32_t slot);
    void abortDetonationOnDeath();

    // ---- taking damage (tvx/players/damage/controller_damage.cpp)
    // Every damage dealer's entry: a hit without a hit bound is spread
    // over the hit-mesh joints the player's type maps.
    void takeDamage(const DamageRecord* damage) override;
    // Scales and applies one hit; `attacker` is the attacking player or
    // null.
    void applyDamage(DamageRecord& damage, tvx_Player* attacker);
    // The direct kill: health to 0 (special: to the type's least, and the
    // body is gibbed) unless the player is a god or dead already.
    void killPlayer(uint32_t kind, bool special, const vec3& hitPoint, tvx_Player* attacker, int32_t joint);
    float getHealth();
    float getStamina();
    // The value ranges of the player type; null without one.
    bool healthRange(tvx_PackRange& out);
    bool staminaRange(tvx_PackRange& out);

    // ---- spectating and the use action (tvx/players/view/)
    // watch_modes.cpp: in modes 2 to 4 of a local controller the primary fire
    // switches free, eye and chase views (one switch per press), the
    // secondary cycles through the players to follow; a followed player who
    // leaves hands the view on, or frees it.
    void spectatorInput();
    // The next player of the game's list to follow (not the own player, one
    // with a model; hidden ones only at the head of the list with nobody
    // followed); false when there is none.
    bool selectNextSpectateTarget();
    // Mode 2 at the first-person camera's view: the model placed there, the
    // view angles from its forward axis.
    void becomeFreeSpectator();
    // use_action.cpp: a new value of the use counter uses what lies within
    // reach ahead; the same value does nothing.
    void setUseByte(uint8_t value);
    void performUse();
    // The entry picked in the use menu, for the target the menu was opened
    // on; false when it is gone (it is dropped).
    bool useCurrentTarget(uint8_t entry);
    // Used by another player's controller: its player's brain hears it.
    bool use(qx_BoundedController* user, int32_t number, const vec3& vector) override;
    static constexpr float kUseReach = 80.0f;

    // The server's check of what the owning client reports.
    tvx_MoveCheck moveCheck;
    // A bound's construction values.
    struct BoundSpec;

    // ---- the data model
    u_RefPtr<tvx_PrivatePlayer> privatePlayer;
    u_RefPtr<tvx_Player> player;
    float aimAccuracy = 1.0f;
    // A computer opponent's movement orders, four lists in step.
    std::vector<vec3> orderPositions;
    std::vector<double> orderStepTimes;
    std::vector<float> orderSpeeds;
    std::vector<int32_t> orderFlags;
    // Set by a push correction: a remote copy runs the physics for the
    // received commands itself.
    uint8_t simulateRemoteMoves = 0;
    uint8_t reposing = 0;
    int32_t boundShape = kNoBound;
    Quaternion viewRotation{0, 0, 0, 1};
    uint8_t requestedFireCount[2] = {0, 0};
    float fireTime[2] = {0, 0};
    // Seconds each trigger has been held, -1 released.
    float triggerTime[2] = {-1.0f, -1.0f};
    uint8_t aiFire[2] = {0, 0};
    uint8_t forcedCrouch = 0;
    uint8_t autoSwitchDone = 1;
    uint8_t reloadRequested[2] = {0, 0};
    float chargeUpTime[2] = {-1.0f, -1.0f};
    float detonationTimer = 0.0f;
    u_RefPtr<wire_Object> detonationEffect;
    int32_t lastFireMode = 0;
    ModelJoint* fireCameraJoint = nullptr;
    ModelJoint* cameraJoint = nullptr;
    float switchTimer = 0.0f;
    float reloadTimer = 0.0f;
    double chargeTime[2] = {0, 0};
    float frameTime = 0.0f;
    float passedOutTime = 0.0f;
    int32_t movementMode = kNoModel;
    float sideSlope = 0.15f;
    vec3 fallAnchor{0, 0, 0};
    vec3 fallDisplacement{0, 0, 0};
    std::vector<vec3> boundPoints;
    // Interactions with flagged bounds not touching yet, and those that
    // touch: each blocker adds an axis-aligned contact plane.
    std::list<WeakRef<qx_ModelInteraction>> pendingInteractions;
    struct Blocker {
        WeakRef<qx_ModelInteraction> interaction;
        qx_ModelBound* other = nullptr;
    };
    std::list<Blocker> blockers;
    u_WeakPtr<qx_Model> playerModel;  // the model when it is a player model
    u_WeakPtr<tvx_Player> spectateTarget;
    u_WeakPtr<qx_BoundedController> useTarget;
    u_Time useTime = 0;
    u_Time pushCorrectionTime = 0;
    uint16_t lastMoveStamp = 0;
    int32_t currentWeaponSlot = -1;
    uint8_t zoomKeyWasDown = 0;
    int32_t zoomState = 0;
    float desiredYaw = 0.0f;
    float desiredPitch = 0.0f;

private:
    // ---- movement step and physics (the movement files' own block)
    double playerStep(JointPose& out, double time);
    double replayStep(JointPose& out, double time);
    double freeStep(JointPose& out, double time);
    void chargeMove(const vec3& to, double time);
    void physicsStep(JointPose& out, double dt);
    // The contact planes of the bound (walls as a standing player sees
    // them), then those of the blockers.
    void rebuildAllPlanes();
    void appendBlockerPlanes();
    bool attachModel(qx_Model* model);
    bool installBound(const std::vector<vec3>& points, const BoundSpec& spec);
    void spawnTeleportEffect(const vec3& at);
    // The server's copy: a command of the client's (a position, a landing,
    // a re-synchronisation, a confirmation) whose vector passes the check is
    // taken; one that does not is refused and starts a correction. `ahead`
    // is the time of the step under way.
    bool admitCommand(int32_t kind, const vec3& at, double ahead);
    void refuseReport(const char* what, int32_t kind);
    // Game command 7 to the owning client with the model's position and the
    // velocity plus `impulse`; the server then moves the player itself.
    void sendPushCorrection(const vec3& impulse);
    void writeOwnerView(qx_Model* model);
    void takeFallDamage(float health, float stamina);

    void resetFiring();
    bool readSaved(const char** cursor, const char* end);
    bool destroyed_ = false;
};
