// The game object's level classes, the local player's view and its 2-D
// overlays: the level object and its controller made for the framework,
// the local player's objects, the view camera's mode, the eye and the
// players in plain sight, the white flash of a blinded player and the fade
// of an exhausted one drawn over the frame, then the desktop.
#include <algorithm>
#include <cmath>

#include "tvx/framework/tools.h"
#include "tvx/interface/desktop.h"
#include "tvx/models/model_joint.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/rules/tvx_scene_controller.h"
#include "vorn2/wire_observer.h"

// Makes the level object and its controller for the framework, and keeps the local player's view
// up to date. The local objects are looked up through accessors that yield a live object or null,
// and the camera, overlay and sight code builds on these. updateView first stores the eye position
// and the distance limit, which isViewTarget then reads, so the sight test belongs after that
// step.
u_RefPtr<qx_Scene> tvx_Game::createScene(const char* description) {
    auto* scene = new tvx_Scene(this, description, true);
    if (!scene->isBound()) {
        delete scene;
        return {};
    }
    // The pointer takes over the reference the new scene was made with, adding none of its own.
    return u_RefPtr<qx_Scene>::adopt(scene);
}

qx_ModelController* tvx_Game::createSceneController(qx_Scene* scene, uint32_t requiredGroups) {
    auto* controller = new tvx_SceneController(scene, requiredGroups, true);
    // A controller that did not bind is deleted here, so the caller gets a bound one or null.
    if (!controller->isBound()) {
        delete controller;
        return nullptr;
    }
    return controller;
}

void tvx_Game::askWhetherGameDataLoaded() {
    if (client_ && !serverConnection_.isDead()) sendBufferCommand(serverConnection_.get(), 19, nullptr, 0);
}

void tvx_Game::closeServerConnection(const char* goodbye) {
    if (serverConnection_.isDead()) return;
    // The goodbye has to be set while the connection's observer still exists; the next step
    // removes it.
    if (goodbye) wire_Observer_setPeerGoodbye_pcchar(serverConnection_->observer(), goodbye);
    delObserver(serverConnection_.get());
}

// A result of -1 means there is nothing to draw. The square root keeps the flash strong until
// late: with a quarter of the full time left it is still at 127 of 255.
int32_t tvx_Game::flashAlpha(float blindTime) {
    if (!std::isfinite(blindTime) || !(blindTime > 0.0f)) return -1;
    if (blindTime > kFullFlashSeconds) return 255;
    return int32_t(255.0f * std::sqrt(blindTime / kFullFlashSeconds));
}

int32_t tvx_Game::exhaustionAlpha(float stamina, int32_t minimumStamina) {
    // A minimum of -1 would make the divisor below zero, and a higher one would turn its sign, so
    // neither gives a fade.
    if (!std::isfinite(stamina) || !(stamina < 0.0f) || minimumStamina >= -1) return -1;
    // Full black comes one point above the minimum. With a minimum of -101 and a stamina of -25
    // the quotient is 0.25, its root 0.5 and the alpha 127; at -100 it is 255.
    const float fade = std::clamp(stamina / float(minimumStamina + 1), 0.0f, 1.0f);
    return int32_t(255.0f * std::sqrt(fade));
}

void tvx_Game::drawScreenOverlays() {
    if (!client_) return;
    int width = 0, height = 0;
    getWindowSize(width, height);
    // The flash needs no controller, so it is drawn before the tests that may end the function.
    // The rectangle starts at minus half the size because the origin is the middle of the window.
    if (const int32_t alpha = flashAlpha(blindTime()); alpha >= 0 && blindingLight_)
        drawMaterialRect(true, blindingLight_, -width / 2, -height / 2, width, height, kOverlayDepth, 255, 255, 255,
                         uint8_t(alpha), 0.0f, 0.0f, 1.0f, 1.0f);
    tvx_PlayerController* controller = localController();
    tvx_PlayerModelType* type = controller ? controller->playerType() : nullptr;
    tvx_PrivatePlayer* privatePlayer = controller ? controller->livePrivatePlayer() : nullptr;
    if (!type || !privatePlayer || !privatePlayer->state() || !blackOverlay_) return;
    const tvx_PackRange range{float(type->min_stamina), float(type->maxStamina)};
    if (const int32_t alpha = exhaustionAlpha(privatePlayer->state()->getStamina(&range), type->min_stamina);
        alpha >= 0)
        drawMaterialRect(true, blackOverlay_, -width / 2, -height / 2, width, height, kOverlayDepth, 255, 255, 255,
                         uint8_t(alpha), 0.0f, 0.0f, 1.0f, 1.0f);
}

void tvx_Game::onSceneObjectAdded(wire_Object* object) {
    if (rules_) rules_->showLoadingProgress(object);
}

// ---- the local player's objects

tvx_PlayerController* tvx_Game::localController() {
    // A dead controller is let go at the first lookup after its death, so callers need to test for
    // null only.
    if (localController_ && localController_->isDead()) localController_.reset();
    return localController_.get();
}

tvx_Player* tvx_Game::localPlayer() {
    tvx_PlayerController* controller = localController();
    return controller ? controller->livePlayer() : nullptr;
}

tvx_PrivatePlayer* tvx_Game::localPrivatePlayer() {
    if (localPrivatePlayer_ && localPrivatePlayer_->isDead()) localPrivatePlayer_.reset();
    return localPrivatePlayer_.get();
}

tvx_FPCamera* tvx_Game::viewCamera() {
    auto* camera = dynamic_cast<tvx_FPCamera*>(getCamera());
    return camera && !camera->isDead() ? camera : nullptr;
}

// ---- the view camera's mode

void tvx_Game::updateCameraMode() {
    tvx_Player* player = localPlayer();
    tvx_FPCamera* camera = viewCamera();
    if (!player || !camera || !player->state()) return;
    const int32_t mode = camera->mode();
    // A corpse that is gone overrides the player's camera settings, so this comes before they are
    // looked at.
    if (player->state()->flags & tvx_Player::kCorpseGone) {
        if (mode != tvx_FPCamera::kDeathView) camera->setMode(tvx_FPCamera::kDeathView);
        return;
    }
    if (localController()->movementMode != tvx_PlayerController::kHumanPlayer || !camera->liveTarget()) return;
    // These are references: an assignment below changes the setting itself.
    bool& firstPerson = settings_.firstperson;
    bool& trackCamera = settings_.trackcam;
    if ((mode == tvx_FPCamera::kChase || mode == tvx_FPCamera::kFixed) && firstPerson) {
        camera->setMode(tvx_FPCamera::kFirstPerson);
        trackCamera = true;
    } else if (mode == tvx_FPCamera::kFirstPerson && !firstPerson) {
        camera->setMode(tvx_FPCamera::kChase);
        trackCamera = true;
    } else if ((mode == tvx_FPCamera::kFirstPerson && firstPerson) || (mode == tvx_FPCamera::kChase && !firstPerson)) {
        // Switching tracking off fixes the camera where it is.
        if (!trackCamera) {
            camera->setMode(tvx_FPCamera::kFixed);
            // Were this left true, the next update would take the first branch and go straight
            // back to first person. With it false, a fixed camera matches no branch and stays
            // until first person is asked for.
            firstPerson = false;
        }
    } else if (mode == tvx_FPCamera::kDeathView) {
        camera->setMode(tvx_FPCamera::kFirstPerson);
    }
}

void tvx_Game::attachLocalPlayerModel(qx_Model* model) {
    if (populatePending_) populateScene();
    if (dynamic_cast<tvx_PlayerModel*>(model)) {
        if (rules_) rules_->onLocalPlayerSpawned();
        countdown_ = 0.0f;
    }
    // This is done for every kind of model, while the rules hear only of a player model.
    if (tvx_FPCamera* camera = viewCamera()) camera->setMode(tvx_FPCamera::kFirstPerson);
}

// ---- the eye and the players in plain sight

void tvx_Game::updateView() {
    if (tvx_PlayerController* controller = localController()) {
        if (qx_Model* model = controller->getModel(); model && !model->isDead()) {
            if (ModelJoint* eye = model->findJoint("Camera")) {
                // The joint's world position may be stale and is brought up to date before it is
                // read.
                if (eye->flags() & CSystem::kOutOfDate) eye->updateWorld();
                eyePosition_ = eye->world().forward.position;
            } else if (model->state()) {
                eyePosition_ = model->state()->position;
            }
        }
    }
    dropDeadPlayers();
    if (!client_) return;
    viewTargetLimit_ = kViewTargetLimit;
    // The players are gathered first and reported afterwards, so the rules are not called while
    // the list is being walked.
    std::vector<tvx_Player*> seen;
    for (const u_WeakPtr<wire_Object>& entry : players_)
        if (auto* player = dynamic_cast<tvx_Player*>(entry.get()); player && isViewTarget(player))
            seen.push_back(player);
    if (rules_)
        for (tvx_Player* player : seen) rules_->onViewTarget(player);
}

bool tvx_Game::isViewTarget(tvx_Player* player) {
    tvx_PlayerController* controller = localController();
    if (!player || player->isDead() || !controller) return false;
    qx_Model* own = controller->livePlayerModel();
    qx_Model* other = player->liveModel();
    if (!own || !other || !tvx_PlayerController::playerTypeOf(other) || !own->state() || !other->state() ||
        (other->state()->state & qx_ModelVersion::kHidden))
        return false;
    const vec3 target = other->state()->position;
    // This leaves out the local player's own model, which is in the list as well.
    if (target == own->state()->position) return false;
    vec3 forward;
    controller->getViewDirection(forward);
    const vec3 d = target.sub(eyePosition_);
    // The limit is compared with a squared distance. Written as a negated "less than", the test
    // also turns away a NaN.
    if (!(d.lengthSquared() < viewTargetLimit_) || !Tools::isAngleAcute(d, forward)) return false;
    vec3 across;
    // Taking out the part along the view leaves the sideways offset, so the test is a tube of
    // constant width around the line of sight, not a cone. Looking along x, an offset of (10, 2,
    // 0) leaves (0, 2, 0), and 4 is compared with the limit.
    Tools::removeComponent(across, d, forward);
    if (!(across.lengthSquared() < kViewTargetWidth)) return false;
    auto* scene = dynamic_cast<qx_Scene*>(getScene());
    const float from[3] = {eyePosition_.x, eyePosition_.y, eyePosition_.z}, to[3] = {target.x, target.y, target.z};
    // The ray comes last, so it is cast only for players that passed the simpler tests. Without a
    // scene nobody is in sight.
    return scene && scene->castRay(from, to, 1, nullptr);
}

void tvx_Game::drawServerInterface() {
    if (!server_) return;
    // The base class draws first, so the interface root is drawn after it.
    qx_Game::drawServerInterface();
    if (interfaceRoot()) interfaceRoot()->draw();
}
