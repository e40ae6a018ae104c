#pragma once
// The brain of a computer-controlled player (a bot or a monster), on the
// server only. It owns nothing of the body: it holds its player's
// controller, player, private half and model weakly and acts through the
// controller's trigger inputs, view and movement orders. What it wants is
// decided by a behaviour script, "AI::" + the behaviour name, running on a
// script thread of its own and calling the "AI::" natives; the controller
// keeps the values the scripts read current, presses the triggers while the
// scripts' fire timers run, manages the weapon and walks routes over the
// level's navigation map.
//
// Built in several files: life cycle, the frame, sight and aim in
// tvx_ai_controller.cpp; movement in ai_movement.cpp; targets, waypoints
// and beacons in ai_targets.cpp; the script object, values, natives and
// notifications in ai_script.cpp.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "engine/runtime/shared/script_value.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/vec3.h"
#include "tvx/players/damage/player_brain.h"
#include "tvx/rules/server/rules_ai.h"
#include "vorn2/clock.h"
#include "vorn2/god.h"

class ModelJoint;
class qx_Joint;
class qx_Model;
class qx_ModelType;
class qx_Scene;
class qx_WaypointJoint;
class tvx_Player;
class tvx_PlayerController;
class tvx_PlayerModelType;
class tvx_PrivatePlayer;
class tvx_WeaponModelType;
struct DamageRecord;

class tvx_AIController : public wire_Object, public v_GODFileObject, public v_ScriptObject, public tvx_PlayerBrain,
                         public tvx_RulesAI {
public:
    enum State : int32_t { AI_IDLE = 0, AI_PATROL = 1, AI_COMBAT = 2, AI_INVESTIGATE = 3, AI_FOLLOW = 4, AI_CAMP = 5 };
    enum MoveState : int32_t { AIM_MOVING = 0, AIM_FAILED_WAIT = 1, AIM_STUCK = 2, AIM_STOPPED = 3 };
    // Message numbers posted to the behaviour thread.
    enum Message : int32_t { kKilledMessage = 2, kDamagedMessage = 3, kShotMessage = 5, kUsedMessageBase = 1000 };

    // The controller must not be null; a null or dead one leaves an AI that
    // does nothing.
    tvx_AIController(tvx_PlayerController* controller, const char* behaviourName);
    ~tvx_AIController() override;

    int getTypeId() override { return 0; }
    const char* getTypeName() override { return "tvx_AIController"; }
    // The last strong reference went: the player leaves the world with its
    // brain and the behaviour thread ends.
    void finalize() override;

    // Registers the "AI::" natives; once at start-up.
    static void registerScriptFunctions();
    // The AI behind an "AI" script handle, or null.
    static tvx_AIController* fromScriptObject(v_ScriptObject* object);
    using wire_Object::isDead;
    v_ScriptObject* scriptObject() override { return this; }
    static const char* stateName(int32_t state);
    static const char* moveStateName(int32_t state);

    // ---- life cycle and the frame (tvx_ai_controller.cpp)
    // After every (re)spawn: a fresh behaviour thread on the body's values.
    void restart() override;
    void reset();
    void update(float dt) override;
    void refreshScriptValues();
    bool canSee(tvx_Player* p, float fov, float rangeCentre, float rangeEdge);
    bool getJointWorldPos(tvx_Player* p, const char* joint, vec3& out);
    void aimAt(tvx_Player* p, const char* joint);
    float targetAngle(const char* joint);
    bool isValidTarget(tvx_Player* p);
    void clearTarget();
    void setState(int32_t s) { state = s; }
    void enterIdle();
    bool isFollowing(tvx_Player* p) override;
    void updateWeapon(float dt);
    void applyFireTimers(float dt);

    // ---- movement (ai_movement.cpp)
    bool goTo(const vec3& dest, float speed, float arrival);
    void moveDirect(const vec3& dest, float speed, float arrival);
    void setSecondaryPos(const vec3& point, float speed, float arrival);
    bool hasReached(const vec3& a, const vec3& b) const;
    void updateMoving(float dt);
    void updateStuck(float dt);
    void beginStuckRecovery();
    bool findEscapePoint();
    static void appendRoutePoint(const vec3& point, void* route);
    float preferredSpeed() const { return running ? typeRunSpeed : typeWalkSpeed; }

    // ---- targets, waypoints, beacons (ai_targets.cpp)
    void acquireTarget(bool visibleOnly);
    qx_WaypointJoint* findWaypoint(const char* name);
    void goToWaypoint(const char* name);
    void setBasePatrolWaypoint(qx_WaypointJoint* waypoint);
    // The rules' calls for a monster: its start joint and the waypoint
    // under it.
    void setBasePatrolWaypoint(ModelJoint* joint) override;
    void setStartJoint(ModelJoint* joint) override;
    void setBasePatrolWaypointByName(const char* name);
    // The base patrol waypoint while the scene model that owns it lives.
    qx_WaypointJoint* liveBasePatrolWaypoint();
    qx_WaypointJoint* chooseNextWaypoint(qx_WaypointJoint* current, qx_WaypointJoint* previous);
    void executeWaypoint(qx_WaypointJoint* waypoint, v_ScriptThread** thread);
    static qx_Joint* findLinkedDummy(qx_Joint* joint);
    qx_WaypointJoint* findBeacon(const char* name, float minDistance, float maxDistance, bool hiddenOnly,
                                 float heightOffset, qx_Joint* excluded);
    void useEntities();
    static vec3 getCenteredOrigin(tvx_Player* p);

    // ---- the script object, values, notifications (ai_script.cpp)
    bool callMethod(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread);
    bool getValue(v_ScriptValue* result, const char* name);
    bool setValue(const char* name, v_ScriptValue* value);
    bool isKindOf(const char* typeName) const;
    void notifyShotHeard(const vec3& position, float radius) override;
    void notifyDamaged(tvx_Player* attacker, const DamageRecord& damage) override;
    void notifyKilled(tvx_Player* victim, tvx_Player* killer);
    void notifyKilled() override { notifyKilled(nullptr, nullptr); }
    bool notifyUsed(tvx_PlayerController* user, int32_t command, const vec3& position);

    // ---- the live links: a dead one is let go and answers null
    tvx_PlayerController* liveController();
    tvx_Player* livePlayer();
    tvx_PrivatePlayer* livePrivatePlayer();
    qx_Model* liveModel();
    qx_Scene* liveScene();
    qx_Model* liveSceneModel();
    tvx_Player* liveTarget();
    // The behaviour thread while it runs; an ended one is let go.
    v_ScriptThread* liveThread();

    // ---- the data model
    u_WeakPtr<tvx_PlayerController> controller;
    // Nothing sets it: the think pass's searches test against it.
    u_WeakPtr<tvx_Player> referencePlayer;
    u_WeakPtr<tvx_PrivatePlayer> privatePlayer;
    u_WeakPtr<qx_Model> model;
    u_WeakPtr<qx_Scene> scene;
    u_WeakPtr<qx_Model> sceneModel;
    vec3 goal{0, 0, 0};
    vec3 progressPos{0, 0, 0};
    int32_t radius = 24;
    int32_t bboxMinZ = 0, bboxMaxZ = 0;
    float cruiseSpeed = 0, typeRunSpeed = 0, typeWalkSpeed = 0, moveSpeed = 0, arrivalSpeed = 0;
    u_Time progressTime = 0;
    std::list<vec3> route;
    std::list<vec3>::iterator routeCursor = route.end();
    u_WeakPtr<tvx_WeaponModelType> weaponType;
    float weaponChangeTimer = 4.0f;
    float weaponChangeChance = 0.0f;
    float chaseTime = 10.0f;
    int32_t state = AI_IDLE;
    u_WeakPtr<tvx_Player> followedPlayer;
    float targetCheckTimer = 0;
    float thinkTimer = 0;
    float thinkElapsed = 0;
    bool secondaryPending = false;
    vec3 secondaryPos{0, 0, 0};
    float secondarySpeed = 0, secondaryArrivalSpeed = 0;
    vec3 escapePoint{0, 0, 0}, savedGoal{0, 0, 0};
    float fireTime[2] = {0, 0};
    int32_t scriptState = 0;
    bool lookWhereMove = false;
    float walkSpeed = 0, runSpeed = 0;
    u_WeakPtr<tvx_Player> player;
    vec3 position{0, 0, 0};
    int32_t requestedState = 0;
    v_ScriptThread** scriptThread = nullptr;  // one strong reference
    std::string behaviourName;
    u_WeakPtr<tvx_Player> target;
    vec3 targetPos{0, 0, 0};
    float targetDistance = 0;
    float targetAngle_ = 0;  // degrees
    std::string basePatrolWaypointName;
    // Not counted: valid while basePatrolWaypointOwner lives.
    qx_WaypointJoint* basePatrolWaypoint = nullptr;
    u_WeakPtr<wire_Object> basePatrolWaypointOwner;
    int32_t moveState = AIM_STOPPED;
    bool running = false;
    bool ignoreEnemy = false;
    vec3 lookAtPoint{0, 0, 0};
    float combatDistance = 1000.0f, minAttackDistance = 256.0f;
    vec3 positionBefore{0, 0, 0}, previousPosition{0, 0, 0};
    // Not counted: valid while spawnJointOwner lives.
    qx_Joint* spawnJoint = nullptr;
    u_WeakPtr<wire_Object> spawnJointOwner;
    vec3 investigatePos{0, 0, 0};

    // The joints the sight test and aim look at.
    static constexpr const char* kHeadJoint = "Bip01 Head";
    static constexpr const char* kSpineJoint = "Bip01 Spine3";

private:
    // The head and spine joints of the last few models looked at, found by
    // name once and kept while no joint anywhere was deleted (the only way
    // a joint leaves its model), so a kept one is never stale.
    struct KnownJoints {
        const qx_Model* model = nullptr;
        uint64_t deletions = 0;
        ModelJoint* joints[2] = {nullptr, nullptr};
    };
    ModelJoint* findJoint(qx_Model* m, const char* name);
    // The body's model type and player type, cast once for each type its
    // model has.
    qx_ModelType* bodyModelType(qx_Model* m);
    tvx_PlayerModelType* bodyType(qx_Model* m);
    void releaseThread();
    // The world corner (bbox minimum) of the model's type carried by its
    // root joint; false without a live model and type.
    bool worldBoxCorner(vec3& out);
    void rampSpeed(float remaining, float dt);
    bool avoidPlayers(float dt, const vec3& old);
    void queueMoveSteps(float dt);
    void thinkPass(float dt);
    void updateTargetInfo(float dt);
    tvx_WeaponModelType* currentWeaponType();
    void takeBodyValues();
    static const v_ScriptObjectTable kScriptTable;
    KnownJoints knownJoints_[4];
    int nextKnown_ = 0;
    // Not counted: valid while castFrom_ lives.
    u_WeakPtr<wire_Object> castFrom_;
    qx_ModelType* castModelType_ = nullptr;
    tvx_PlayerModelType* castPlayerType_ = nullptr;
};

// The rules' maker of brains, which the game installs at its start.
u_RefPtr<wire_Object> makeAIController(tvx_PlayerController* controller, const char* behaviour);

