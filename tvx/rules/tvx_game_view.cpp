// The game object's level classes and its 2-D overlays: the level object
// and its controller made for the framework, the white flash of a blinded
// player and the fade of an exhausted one drawn over the frame, then the
// desktop.
#include <algorithm>
#include <cmath>

#include "tvx/interface/desktop.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/rules/tvx_scene_controller.h"
#include "vorn2/wire_observer.h"

u_RefPtr<qx_Scene> tvx_Game::createScene(const char* description) {
    auto* scene = new tvx_Scene(this, description, true);
    if (!scene->isBound()) {
        delete scene;
        return {};
    }
    return u_RefPtr<qx_Scene>::adopt(scene);
}

qx_ModelController* tvx_Game::createSceneController(qx_Scene* scene, uint32_t requiredGroups) {
    auto* controller = new tvx_SceneController(scene, requiredGroups, true);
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
    if (goodbye) wire_Observer_setPeerGoodbye_pcchar(serverConnection_->observer(), goodbye);
    delObserver(serverConnection_.get());
}

int32_t tvx_Game::flashAlpha(float blindTime) {
    if (!std::isfinite(blindTime) || !(blindTime > 0.0f)) return -1;
    if (blindTime > kFullFlashSeconds) return 255;
    return int32_t(255.0f * std::sqrt(blindTime / kFullFlashSeconds));
}

int32_t tvx_Game::exhaustionAlpha(float stamina, int32_t minimumStamina) {
    if (!std::isfinite(stamina) || !(stamina < 0.0f) || minimumStamina >= -1) return -1;
    const float fade = std::clamp(stamina / float(minimumStamina + 1), 0.0f, 1.0f);
    return int32_t(255.0f * std::sqrt(fade));
}

void tvx_Game::drawScreenOverlays() {
    if (!client_) return;
    int width = 0, height = 0;
    getWindowSize(width, height);
    if (const int32_t alpha = flashAlpha(blindTime()); alpha >= 0 && blindingLight_)
        drawMaterialRect(true, blindingLight_, -width / 2, -height / 2, width, height, kOverlayDepth, 255, 255, 255,
                         uint8_t(alpha), 0.0f, 0.0f, 1.0f, 1.0f);
}

void tvx_Game::drawServerInterface() {
    if (!server_) return;
    qx_Game::drawServerInterface();
    if (interfaceRoot()) interfaceRoot()->draw();
}
