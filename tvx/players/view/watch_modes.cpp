// A controller that moves no player model is a spectator: it flies a free
// camera model, or follows another player from that player's eyes or from
// behind. The primary fire switches between the three, the secondary
// cycles through the players to follow; the game's first-person camera
// shows the result.
#include <cmath>
#include <numbers>

#include "tvx/framework/tools.h"
#include "tvx/models/eighth_grid.h"
#include "tvx/models/model.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/rules/tvx_game.h"

namespace {

constexpr float kReleased = -1.0f, kPressed = 1.0f;

// A press seen once: the trigger time turns from released to pressed.
bool pressEdge(float& trigger, bool down, bool forced) {
    if (!down) {
        trigger = kReleased;
        return false;
    }
    if (trigger != kReleased && !forced) return false;
    trigger = kPressed;
    return true;
}

bool hasModel(tvx_Player* p) { return p && !p->isDead() && p->liveModel(); }

}  // namespace

void tvx_PlayerController::spectatorInput() {
    if (movementMode != kFreeSpectator && movementMode != kChaseSpectator && movementMode != kEyeSpectator) return;
    tvx_Game* game = tvx_Game::get();
    if (!game) return;
    tvx_FPCamera* camera = game->viewCamera();
    const bool primary = pressEdge(triggerTime[0], game->action(kActionFire1).value != 0, aiFire[0] != 0);
    const bool secondary = pressEdge(triggerTime[1], game->action(kActionFire2).value != 0, false);
    auto follow = [&] {
        if (camera && !spectateTarget.isDead()) camera->setTarget(spectateTarget->liveModel());
    };
    if (movementMode == kFreeSpectator) {
        if (!primary) return;
        spectateTarget.reset();
        if (!selectNextSpectateTarget()) return;
        movementMode = kEyeSpectator;
        follow();
        if (camera) camera->setMode(tvx_FPCamera::kFirstPerson);
        return;
    }
    if (primary && movementMode == kChaseSpectator) {
        becomeFreeSpectator();
        return;
    }
    if (primary) {
        movementMode = kChaseSpectator;
        if (camera) camera->setMode(tvx_FPCamera::kOrbit);
    } else if (secondary && selectNextSpectateTarget()) {
        follow();
    }
    // The followed player left or lost its model: the next one, or free.
    if (!spectateTarget.isDead() && hasModel(spectateTarget.get())) return;
    spectateTarget.reset();
    if (selectNextSpectateTarget())
        follow();
    else
        becomeFreeSpectator();
}

bool tvx_PlayerController::selectNextSpectateTarget() {
    tvx_Game* game = tvx_Game::get();
    if (!game) return false;
    const std::vector<u_WeakPtr<wire_Object>>& list = game->players();
    if (list.empty()) return false;
    tvx_Player* own = livePlayer();
    auto candidate = [&](size_t i) -> tvx_Player* {
        auto* p = list[i].isDead() ? nullptr : dynamic_cast<tvx_Player*>(list[i].get());
        return p && p != own && p->liveModel() ? p : nullptr;
    };
    if (spectateTarget.isDead()) spectateTarget.reset();
    size_t start = 0;
    if (!spectateTarget) {
        if (tvx_Player* first = candidate(0)) {
            spectateTarget = first;
            return true;
        }
    } else {
        size_t i = 0;
        while (i < list.size() && list[i].get() != spectateTarget.get()) ++i;
        if (i == list.size()) return false;
        start = i;
    }
    for (size_t k = 1; k < list.size(); ++k) {
        const size_t i = (start + k) % list.size();
        tvx_Player* p = candidate(i);
        qx_Model* model = p ? p->liveModel() : nullptr;
        if (model && model->state() && !(model->state()->state & qx_ModelVersion::kHidden)) {
            spectateTarget = p;
            return true;
        }
    }
    return false;
}

void tvx_PlayerController::becomeFreeSpectator() {
    movementMode = kFreeSpectator;
    tvx_Game* game = tvx_Game::get();
    tvx_FPCamera* camera = game ? game->viewCamera() : nullptr;
    if (!camera) return;
    const Quaternion& placed = camera->placedOrientation();
    const vec3 f{2 * (placed.x * placed.y - placed.z * placed.w), 1 - 2 * (placed.x * placed.x + placed.z * placed.z),
                 2 * (placed.y * placed.z + placed.w * placed.x)};
    const vec3 level{f.x, f.y, 0};
    float yaw = Tools::angleBetween(level, vec3{0, 1, 0});
    if (f.x > 0) yaw = -yaw;
    wrapAngle2Pi(yaw);
    float pitch = Tools::angleBetween(level, f);
    if (f.z < 0) pitch = -pitch;
    if (!std::isfinite(yaw) || !std::isfinite(pitch)) yaw = pitch = 0.0f;
    if (tvx_PlayerControllerVersion* v = state()) {
        v->queue.viewYaw = yaw;
        v->queue.viewPitch = pitch;
    }
    const Quaternion turn{0, 0, std::sin(yaw / 2), std::cos(yaw / 2)};
    if (qx_Model* model = getModel(); model && !model->isDead()) {
        const vec3& p = camera->placedPosition();
        JointPose frame = model->getFrame();
        frame.q = turn;
        frame.position = vec3{std::round(p.x * 8) / 8, std::round(p.y * 8) / 8, std::round(p.z * 8) / 8};
        model->setFrame(frame);
    }
    const Quaternion tilt{std::sin(pitch / 2), 0, 0, std::cos(pitch / 2)};
    Quaternion view;
    view.setProduct(turn, tilt);
    viewRotation = view;
    camera->setTarget(nullptr);
    camera->setMode(tvx_FPCamera::kFirstPerson);
}
