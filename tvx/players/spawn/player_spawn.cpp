// A player's side of entering the level and of coming back after death:
// the model placed at a start, held still until the client has caught up,
// released with the starting loadout; the resets around a respawn.
#include <cmath>
#include <cstdlib>

#include "tvx/framework/game/qx_game.h"
#include "tvx/models/eighth_grid.h"
#include "tvx/models/model_joint.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/server/rules_ai.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/runtime.h"

namespace {

// The joints a spawned model keeps although they end a branch: the camera,
// those the controller's hit mesh names, driven ones and the weapons' hand
// joints.
struct KeptLeaves {
    // Both pointers are borrowed and have to last just as long as the pruning that uses them.
    qx_BoundedController* controller;
    tvx_PlayerModelType* type;

    // True for a joint that must stay; the caller negates it, since pruneTree is asked which
    // joints may go.
    bool keeps(ModelJoint* joint) const {
        const char* name = joint->name().c_str();
        // The null test comes first because a string_view must not be built from a null pointer.
        if (name && std::string_view(name) == "Camera") return true;
        if (joint->jointFlags() & ModelJoint::kDriven) return true;
        for (const qx_BoundedController::HitJoint& hit : controller->hitJoints())
            if (hit.joint == joint) return true;
        return name && *name && type->hasWeaponTrackingJoint(name);
    }
};

}  // namespace

u_RefPtr<qx_Model> tvx_PlayerModelType::allocateModel(const TransformRecord* at) {
    return holdNew(new tvx_PlayerModel(this, at, true));
}

// Drops a dead controller on the way, so the call can change the player. The result is null for a
// controller of another type too, and callers must test it.
tvx_PlayerController* tvx_Player::liveController() {
    if (controller && controller->isDead()) controller = nullptr;
    return dynamic_cast<tvx_PlayerController*>(controller.get());
}

tvx_PrivatePlayer* tvx_Player::livePrivatePlayer() {
    if (privatePlayer && privatePlayer->isDead()) privatePlayer = nullptr;
    return privatePlayer.get();
}

// Null on a copy that is not local as well as for a player without a client.
tvx_Client* tvx_Player::getClient() {
    tvx_Game* game = tvx_Game::get();
    return game && isLocal() ? game->clientOfPlayer(this) : nullptr;
}

bool tvx_Player::isPaused() {
    tvx_PlayerController* c = liveController();
    return c && c->isPausedFlag();
}

// Health below one half counts as none: 0.4 is depleted, 0.5 is not. Without a private half the
// answer is false.
bool tvx_Player::isHealthDepleted() {
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    return pp && pp->state() && pp->state()->health < 0.5f;
}

// Has an effect on the server only; elsewhere the call is ignored.
void tvx_Player::setRelaxedHold(bool relaxed) {
    tvx_Game* game = tvx_Game::get();
    auto* model = dynamic_cast<tvx_PlayerModel*>(liveModel());
    if (!game || !game->isServer() || !model || !model->state()) return;
    model->state()->relaxedHold = relaxed ? 1 : 0;
}

void tvx_Player::setControllerValue(int32_t value) {
    if (tvx_PlayerController* c = liveController(); c && c->state()) c->state()->rulesValue = value;
}

// The local reference ends on return, so the raw pointer is good only while something else holds
// the type.
tvx_PlayerModelType* tvx_Player::getPlayerModelType() {
    tvx_Scene* scene = getScene();
    if (!scene) return nullptr;
    u_RefPtr<qx_ModelType> type = scene->getModelType(requestedModelTypeName.c_str(), false);
    return dynamic_cast<tvx_PlayerModelType*>(type.get());
}

// Changes the controller first and the player's state after it, so a refusal by the controller
// leaves the recorded model untouched. Null takes the model away.
bool tvx_Player::setModel(qx_Model* model) {
    tvx_PlayerVersion* v = state();
    if (!v) return false;
    // Setting the live model again is a success without any work; a dead one is not taken as the
    // same.
    if (v->model.get() == model && !(model && v->model.isDead())) return true;
    if (tvx_PlayerController* c = liveController()) {
        // Moves still waiting are worked off while the old model is in place.
        c->processMoves();
        if (!c->setModel(model)) return false;
    }
    auto* old = dynamic_cast<tvx_PlayerModel*>(v->model.isDead() ? nullptr : v->model.get());
    // The old model's link is cleared only if it still names this player, as it may have passed to
    // another.
    if (old && old != model && old->player.get() == this) old->player.reset();
    v->model = model;
    if (model) v->flags &= uint8_t(~kCorpseGone);
    // Comes after the new model is recorded, and is skipped when the model is being removed.
    if (tvx_PrivatePlayer* pp = livePrivatePlayer(); pp && model) pp->adaptToType();
    return true;
}

bool tvx_Player::spawnAtJoint(ModelJoint* joint, tvx_PlayerModelType* type) {
    if (!joint) return false;
    const TransformPair& world = joint->world();
    JointPose pose;
    pose.q.fromMatrix(world.forward.rotation);
    pose.position = world.forward.position;
    pose.weight = 1.0f;
    return spawn(pose, type);
}

// Leaves the player hidden and paused at the start; completeSpawn lifts both. A player who still
// has a live model is refused.
bool tvx_Player::spawn(const JointPose& at, tvx_PlayerModelType* type) {
    tvx_Scene* scene = getScene();
    tvx_PlayerController* c = liveController();
    if (!isLocal() || !type || !scene || !c || liveModel()) return false;
    JointPose pose = at;
    snapToEighth(pose.position);
    // Raises the model clear of the start: a snapped z of 64 and a box value of -24 give 88.375.
    pose.position.z += float(std::abs(type->record().box[5])) + 0.375f;
    u_RefPtr<qx_Model> model = scene->newModelAt(type, pose);
    if (!model) return false;
    if (!setModel(model.get())) {
        // Nobody owns the model after a refusal, so it has to be removed from the scene here.
        model->destroy();
        slog("Player spawn failed at location %d,%d,%d", int(pose.position.x), int(pose.position.y),
             int(pose.position.z));
        return false;
    }
    if (ModelJoint* root = model->rootJoint()) {
        const KeptLeaves kept{c, type};
        root->pruneTree([&kept](ModelJoint* joint) { return !kept.keeps(joint); });
    }
    if (qx_ModelVersion* mv = model->state()) {
        mv->state |= qx_ModelVersion::kGravity;
        if (!(mv->state & qx_ModelVersion::kHidden)) mv->setHidden(true);
    }
    c->setPausedFlag(true);
    // Linked last, so a spawn that failed earlier leaves no model pointing at the player.
    if (auto* pm = dynamic_cast<tvx_PlayerModel*>(model.get())) pm->player = this;
    return true;
}

// The newest queued position must equal the model's exactly, not just nearly, and the input must
// be idle; this shows that the client has arrived at the spawn point.
bool tvx_Player::isReadyAtSpawn() {
    qx_Model* model = liveModel();
    tvx_PlayerController* c = liveController();
    if (!model || !c || !c->isPausedFlag() || !model->state() || !c->state()) return false;
    const vec3& at = model->state()->position;
    const vec3& queued = c->state()->queue.newest().vector;
    return at.x == queued.x && at.y == queued.y && at.z == queued.z && c->isInputIdle();
}

// Can be called repeatedly: it returns false until the player is ready, and again after success
// because the pause is then gone.
bool tvx_Player::completeSpawn() {
    if (!isReadyAtSpawn()) return false;
    tvx_PlayerController* c = liveController();
    // Commands the client gave before it stood at the spawn point belong to
    // its last life.
    c->flushMoveCommands();
    c->setPausedFlag(false);
    if (qx_ModelVersion* mv = liveModel()->state(); mv && (mv->state & qx_ModelVersion::kHidden))
        mv->setHidden(false);
    if (tvx_PrivatePlayer* pp = livePrivatePlayer()) pp->giveLoadout(spawnInfoName.c_str());
    return true;
}

// A player without a client has nothing to wait for. Otherwise readiness is asked only after
// syncPlayerObjects has succeeded.
bool tvx_Player::canRespawn() {
    tvx_Client* client = getClient();
    return !client || (client->syncPlayerObjects() && client->isPlayerReady());
}

tvx_Client* tvx_Player::resetRespawnWait() {
    tvx_Client* client = getClient();
    if (client) client->setWaitForReady(false);
    respawnTimer = -1.0f;
    return client;
}

// A dead AI is let go, while a living one is restarted in place rather than replaced.
void tvx_Player::resetAI() {
    if (ai.isDead()) {
        ai.reset();
        return;
    }
    if (tvx_RulesAI* brain = rulesAIOf(ai.get())) brain->restart();
}

void tvx_PrivatePlayer::resetOnRespawn() {
    clearInventory();
    clearTrackedDamage();
}

// Resets the version together with the timers and factors kept on the player itself. Clearing the
// flags also removes the dead flag set by die().
void tvx_PlayerVersion::resetForRespawn() {
    staminaState = -1;
    activeMods = modToggles = 0;
    cheats = 0;
    flags = 0;
    if (auto* player = dynamic_cast<tvx_Player*>(getObject())) {
        // These are factors, so 1 means no change.
        player->fireRateMul = player->moveSpeedMul = player->jumpMul = 1.0f;
        for (int i = 0; i < tvx_Player::kMaxMods; ++i) {
            player->modTimers[i] = 0.0f;
            player->modExpired[i] = 0;
        }
        // Without this the next death could be credited to an attacker from the previous life.
        player->lastAttacker.reset();
    }
}
