// Attaching a model to the player controller: the movement mode, the
// speeds of the player type, gravity, the view yaw, and the collision bound
// the controller builds itself: standing, box or collapsed.
#include <algorithm>
#include <cmath>

#include "tvx/framework/tools.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/model_type.h"
#include "tvx/models/model_version.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/movement/player_bounds.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/nbody_system.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_observer.h"

namespace {

// A player passed out this long on the ground collapses.
constexpr float kCollapseSeconds = 3.0f;
// The bound's own flag for triggers a box bound may not set off.
constexpr uint32_t kTriggerFlag = 0x100;
// The player model's replication group resent to the owner on a change.
constexpr unsigned kPlayerModelGroup = 32;

}  // namespace

// Each of the three collision shapes has one constant of this kind. installBound hands the first
// four values to the new bound unchanged, uses callbacks both when it registers the owner and when
// it decides whether kTriggerFlag stays set, and stores shape in boundShape once the bound is in
// place. rebuildSavedBound later finds the same constant again through that stored shape.
struct tvx_PlayerController::BoundSpec {
    uint32_t flags, category, interacts, report;
    bool callbacks;
    int32_t shape;
};

namespace {

using BoundSpec = tvx_PlayerController::BoundSpec;
constexpr BoundSpec kStanding{0x4000, 2, 1, 7, true, kBoundStanding};
// The one shape without callbacks, so installBound clears kTriggerFlag on it.
constexpr BoundSpec kBox{0x4000, 128, 0, 1, false, kBoundBox};
constexpr BoundSpec kCollapsed{0, 32, 3, 1, true, kBoundCollapsed};

// A missing model or type yields a default tvx_TypeBox instead of a failure, so callers that need
// a real box must test the model themselves.
tvx_TypeBox typeBox(qx_Model* model) {
    tvx_TypeBox b;
    qx_ModelType* type = model ? model->modelType() : nullptr;
    if (!type) return b;
    const int32_t* box = type->record().box;  // max x, min x, max y, min y, max z, min z
    // The record interleaves its values, maximum before minimum on each axis. A record of 16, -16,
    // 16, -16, 32, 0 gives x and y from -16 to 16 and z from 0 to 32.
    b.maxX = float(box[0]);
    b.minX = float(box[1]);
    b.maxY = float(box[2]);
    b.minY = float(box[3]);
    b.maxZ = float(box[4]);
    b.minZ = float(box[5]);
    return b;
}

// Answers false while no game exists, so such callers take the same branch as on a client.
bool isGameServer() {
    tvx_Game* game = tvx_Game::get();
    return game && game->isServer();
}

}  // namespace

bool tvx_PlayerController::setModel(qx_Model* model) {
    qx_Model* old = getModel();
    qx_Model* oldPlayerModel = old ? livePlayerModel() : nullptr;
    qx_Model* newPlayerModel = playerTypeOf(model) ? model : nullptr;
    // This has to be set before attachModel, which compares livePlayerModel() with the model to
    // choose between the standing and the box bound. The old models are read above for the same
    // reason: after the attach they can no longer be asked for.
    playerModel = u_WeakPtr<qx_Model>(newPlayerModel);
    if (!attachModel(model)) {
        playerModel.reset();
        return false;
    }
    // writeOwnerView can leave the owner with a transform of its own for the controlled model.
    // When another model takes over, the old one's transform is sent again; setting the same model
    // twice skips this.
    if (old && old != model)
        if (wire_Observer* owner = getOwner()) {
            old->forceTransformGroups(owner);
            if (oldPlayerModel)
                if (wire_ObserverObjectRef** cell = wire_Observer_getObserverObject(owner->observer(), old->object());
                    cell && *cell)
                    wire_ObserverObject_forceGroups(*cell, kPlayerModelGroup);
        }
    tvx_PlayerControllerVersion* s = state();
    // Seeds the queue with the new model's place, so that readers of the newest entry do not pick
    // up a position of the old model.
    if (isLocal() && model && model->state() && s) s->queue.record(model->state()->position, 0);
    fireCameraJoint = nullptr;
    // Falls are measured down from this point; keeping the old anchor would count the height
    // difference between the two models as a fall.
    if (newPlayerModel && newPlayerModel->state()) fallAnchor = newPlayerModel->state()->position;
    ModelScene* scene = model && model->modelType() ? model->getScene() : nullptr;
    // Without a scene gravity is 0, and updateLanding then computes a squared fall speed of 0
    // whatever the height.
    gravity = scene ? scene->verticalGravity() : 0.0f;
    if (model) {
        cameraJoint = model->findJoint("Camera");
        if (!cameraJoint) cameraJoint = model->rootJoint();
        // Only a player model controlled locally on the server is a computer player. A player
        // model in any other case is a human's, and a model without a player type is flown as a
        // free spectator.
        movementMode = newPlayerModel ? (isGameServer() && isLocal() ? kComputerPlayer : kHumanPlayer) : kFreeSpectator;
    } else {
        cameraJoint = nullptr;
        movementMode = kNoModel;
    }
    if (!isLocal() && s) {
        // The stamp is copied after the reset; taken earlier it would still belong to the old
        // clock.
        s->queue.resetClock();
        lastMoveStamp = s->queue.stamp;
    }
    return true;
}

// Clears the motion left from the previous model even when the new one is null, which counts as
// success. If the bound cannot be built the base class lets go of the model again, so an attach
// never succeeds without a bound.
bool tvx_PlayerController::attachModel(qx_Model* model) {
    if (!qx_ModelController::setModel(model)) return false;
    wire_Object_shouldAge_bool(object(), model == nullptr);
    velocity.setZero();
    pendingImpulse.setZero();
    impulseReplaces = 0;
    velocityBeforeClipping.setZero();
    acceleration.setZero();
    simulateRemoteMoves = 0;
    if (!model) return true;
    // What a client reports of the new model is checked from where it
    // stands.
    if (model->state()) moveCheck.placeAt(model->state()->position);
    const tvx_TypeBox box = typeBox(model);
    if (livePlayerModel() == model) {
        boundPoints = standingPoints(box);
        // The indexes depend on the order in which standingPoints lists its points, and need at
        // least nine of them. The box branch uses 0 and 1 of boxCorners instead.
        sideSlope = sideSlopeOf(boundPoints[8], boundPoints[0]);
        if (!buildStandingBound()) {
            qx_ModelController::setModel(nullptr);
            return false;
        }
        if (tvx_PlayerModelType* type = playerTypeOf(model)) {
            runSpeed = float(type->run_speed);
            walkSpeed = float(type->walk_speed);
            jumpSpeed = float(type->jump_speed);
            climbAbility = type->climb_ability;
        }
    } else {
        boundPoints = boxCorners(box);
        sideSlope = sideSlopeOf(boundPoints[0], boundPoints[1]);
        if (!buildBoxBound()) {
            qx_ModelController::setModel(nullptr);
            return false;
        }
        // A model that is not a player has no player type to read speeds from, so these fixed ones
        // apply.
        runSpeed = 500.0f;
        walkSpeed = 100.0f;
        jumpSpeed = 300.0f;
        climbAbility = 1;
    }
    if (tvx_PlayerControllerVersion* s = state(); s && model->state()) {
        mat3 r;
        model->state()->orientation.quaternion.toMatrix(r);
        // Column 1 is the forward axis. Dropping its z keeps pitch out of the yaw, which is
        // measured from +Y around +Z, so a model facing +Y gets 0. The queue, desiredYaw and
        // viewRotation are all set from it and start out in agreement.
        vec3 forward = r.column(1);
        forward.z = 0;
        float yaw = Tools::signedAngleAround(vec3{0, 1, 0}, forward, vec3{0, 0, 1});
        wrapAngle2Pi(yaw);
        s->queue.viewYaw = yaw;
        desiredYaw = yaw;
        JointPose body;
        yawRotation(body);
        viewRotation = body.q;
    }
    extendViewBounds();
    return true;
}

// The new bound is built and placed before the old one is removed, so the early return leaves the
// old bound standing. If setBound refuses, the new bound is deleted here, the old one is already
// gone and boundShape says so. The callers look after boundPoints.
bool tvx_PlayerController::installBound(const std::vector<vec3>& points, const BoundSpec& spec) {
    qx_Model* model = getModel();
    if (!model || !model->state()) return false;
    tvx_Game* game = tvx_Game::get();
    if (game && game->isClient() && spec.shape != kBoundCollapsed) {
        const tvx_TypeBox b = typeBox(model);
        // The step limit is the box's shortest edge, passed squared: a box of 32 by 32 by 72 gives
        // 32, hence 1024. The collapsed shape leaves the limit as it was.
        const float least = std::min({b.maxX - b.minX, b.maxY - b.minY, b.maxZ - b.minZ});
        setMaxStepSquared(least * least);
    }
    auto* made = new qx_ModelIsotheticBound(flatPoints(points), spec.flags, spec.category, spec.interacts, spec.report);
    made->setOwner(this, spec.callbacks);
    if (!spec.callbacks) made->flags &= ~kTriggerFlag;
    BoundTransform t;
    const vec3 at = model->state()->position;
    const float p[3] = {at.x, at.y, at.z};
    t.setPosition(p);
    made->setTransform(&t, true, false);
    removeBound();
    if (!setBound(made)) {
        delete made;
        boundShape = kBoundNone;
        return false;
    }
    // The collapsed shape loads the hit mesh on client and server alike, the other two only on the
    // server.
    if (spec.shape == kBoundCollapsed || isGameServer()) loadHitMesh();
    boundShape = spec.shape;
    return true;
}

bool tvx_PlayerController::buildStandingBound() {
    qx_Model* model = getModel();
    if (!model) return false;
    boundPoints = standingPoints(typeBox(model));
    return installBound(boundPoints, kStanding);
}

bool tvx_PlayerController::buildBoxBound() {
    qx_Model* model = getModel();
    if (!model) return false;
    boundPoints = boxCorners(typeBox(model));
    return installBound(boundPoints, kBox);
}

bool tvx_PlayerController::buildCollapsedBound() {
    qx_Model* model = livePlayerModel();
    if (!model || !model->state() || !model->rootJoint()) return false;
    std::vector<ModelJoint*> joints;
    model->rootJoint()->collectByType(joints, 0);
    if (joints.empty()) return false;
    // The corners must be offsets from the model's position, because installBound places the bound
    // there; hence the subtraction from each joint's world position.
    const vec3 at = model->state()->position;
    std::vector<vec3> points;
    points.reserve(joints.size());
    for (ModelJoint* j : joints) {
        vec3 w;
        j->getWorldPosition(w);
        points.push_back(w.sub(at));
    }
    // A standing list has an index 8, so anything shorter than nine points is another shape's and
    // the list is made anew from the type's box.
    const std::vector<vec3> standing = boundPoints.size() >= 9 ? boundPoints : standingPoints(typeBox(model));
    std::vector<vec3> corners = collapsedCorners(points, standing);
    if (!installBound(corners, kCollapsed)) return false;
    // Stored only after success, so a failed install does not overwrite the earlier points.
    boundPoints = std::move(corners);
    return true;
}

// Puts back the bound that boundShape and boundPoints describe, without recomputing the points, so
// a collapsed body keeps its saved outline. An existing bound is left alone, and kBoundNone has no
// spec and fails.
bool tvx_PlayerController::rebuildSavedBound() {
    if (bound()) return true;
    const std::vector<vec3> points = boundPoints;
    const BoundSpec* spec = boundShape == kBoundStanding    ? &kStanding
                            : boundShape == kBoundBox       ? &kBox
                            : boundShape == kBoundCollapsed ? &kCollapsed
                                                            : nullptr;
    // The contacts it saved stand until the next step finds its own.
    const std::vector<vec3> planes = planes_;
    if (!spec || !installBound(points, *spec)) return false;
    planes_ = planes;
    return true;
}

// With the limit of 3 seconds, 3.5 on the ground collapses the player and exactly 3.0 does not; in
// the air the change waits for the landing. Getting up depends on the flag alone. Each failed
// build falls back to the other shape, since installBound may already have removed the old bound.
void tvx_PlayerController::updatePosture() {
    if (!livePrivatePlayer()) return;
    tvx_Player* p = livePlayer();
    const bool passedOut = p && p->state() && (p->state()->flags & tvx_Player::kPassedOut);
    if (boundShape == kBoundCollapsed) {
        if (!passedOut && !buildStandingBound()) buildCollapsedBound();
    } else if (onGround && passedOutTime > kCollapseSeconds) {
        if (!buildCollapsedBound()) buildStandingBound();
    }
}

void tvx_PlayerController::extendViewBounds() {
    qx_Model* model = getModel();
    const float* view = model ? model->getViewBounds() : nullptr;
    if (!view) return;
    const tvx_TypeBox b = typeBox(model);
    // View bounds list the three minimums first and then the maximums, unlike the type's record.
    // The result is the union of both boxes: a view minimum z of 0 and a box minimum of -24 give
    // -24, and no side ever shrinks.
    const float out[6] = {std::min(view[0], b.minX), std::min(view[1], b.minY), std::min(view[2], b.minZ),
                          std::max(view[3], b.maxX), std::max(view[4], b.maxY), std::max(view[5], b.maxZ)};
    model->setViewBounds(out);
}
