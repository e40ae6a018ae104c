// One frame of the game module: the logic update (network, messages,
// scripts, ageing, replication), the scene build, the draw and the frame's
// timing with the wait for the next network tick. Scripts run after inbound
// replication and before ageing; outbound replication comes after every
// object was updated.
#include "platform/fpu_control.h"
#include "platform/process_server.h"
#include "platform/sleep.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/interface/qx_window.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/character_model.h"
#include "tvx/models/model_joint.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/engine.h"
#include "vorn2/geometry.h"
#include "vorn2/journal.h"
#include "vorn2/script.h"
#include "vorn2/sound.h"

namespace {
uint32_t gFrameNumber = 0;
}  // namespace

uint32_t qx_Game::frameNumber() { return gFrameNumber; }

int qx_Game::run() {
    gFrameNumber = wire_World_getFrameCount(world());
    if (!update()) return 2;
    buildScene();
    draw();
    // A sample a little behind the last one gives a negative time, not a
    // huge one.
    u_Time sample = applicationClock().sample();
    frameSeconds_ = double(u_Time_diff(sample, lastFrameSample_)) * applicationClock().secondsPerTick;
    lastFrameSample_ = sample;
    if (client_ && !journal::playing()) plat::sleepMilliseconds(0);
    wire_World_sleep(world());
    return 0;
}

bool qx_Game::update() {
    // The frame count only marks the frame in a journal; playback reads it
    // back and goes on with its own.
    uint32_t frames = wire_World_getFrameCount(world());
    journal::Item(kJournalTagFrameCount).u32(frames);
    wire_World__updateElapsed(world());
    // The caller's end and a quit signal come from outside: a run that has a
    // caller journals them every frame, so that its playback quits at the
    // frame the recording did and shuts down as it did.
    bool outsideQuit = !quitRequested_ && journal::live() &&
                       ((callingProcess_.watching() && callingProcess_.ended()) || plat::quitSignalled());
    if (hasCaller_) journal::Item(kJournalTagQuitRequest).flag(outsideQuit);
    if (outsideQuit) quitRequested_ = true;
    wire_World_poll(world());
    if (server_)
        acceptConnections();
    else if (client_)
        clientFrame();
    updateAddedRemovedObservers();
    if (serverConnection_ && serverConnection_.isDead()) serverConnection_.reset();
    pumpMessages();
    syncInbound();
    if (!wire_World_isGamePaused(world())) v_ScriptKernel_update();
    ageObjects();
    if (qx_Scene* scene = getScene(); scene && !wire_World_isGamePaused(world())) scene->updateObjects();
    wire_World_commitAddDel(world());
    updateObservers();
    if (server_)
        serverFrameEnd();
    else
        updateSound();
    syncOutbound();
    wire_World__endUpdate(world());
    if ((window_ && window_->isCloseRequested()) || quitRequested_) quit();
    return !shuttingDown_ || wire_World_hasObservers(world());
}

void qx_Game::ageObjects() {
    // Every floating-point exception masked, 53-bit precision, round to
    // nearest, whatever a driver or library left behind.
    plat::setFpuControlWord(0x127F);
    qx_Scene* scene = getScene();
    if (scene && !wire_World_isGamePaused(world())) {
        scene->processPendingTouches();
        const u_Time* now = wire_World_gameCurrent(world());
        if (qx_SceneModel* model = scene->sceneModel(); model && now) {
            model->ageTo(*now);
            model->applyJointTransforms();
        }
        if (server_) {
            if (v_RoomGraphRef* graph = scene->roomGraph()) v_RoomGraph_updateDynamicRooms(graph);
        } else if (camera_ && now) {
            camera_->ageTo(*now);
        }
    }
    beginRender();
    wire_World__beginUpdate(world());
    wire_World_ageObjects(world());
}

void qx_Game::beginRender() {
    qx_Scene* scene = getScene();
    if (scene) scene->clearRenderMark();
    if (server_ || !displayEnabled_ || !scene || !camera_) return;
    if (camera_->isDead()) {
        camera_.reset();
        return;
    }
    if (!camera_->isActive() || !camera_->view()) return;
    EngineRef* engine = Engine_GetEngine();
    const u_Time* now = wire_World_gameCurrent(world());
    Engine_beginFrame(engine, now ? double(*now) * gameClock().secondsPerTick : 0.0, clearColour_);
    Engine_selectPrimitive(engine, 2);
    Engine_selectCamera(engine, camera_->view()->getEngineCamera());
    scene->beginRender(camera_->view());
}

void qx_Game::syncOutbound() { wire_World_syncOutbound(world()); }

bool qx_Game::buildScene() {
    updateView();
    std::erase_if(characterModels_, [](const u_RefPtr<qx_CharacterModel>& m) { return !m || m->isDead(); });
    qx_Scene* scene = getScene();
    SceneRef* engineScene = scene ? scene->engineScene() : nullptr;
    if (!scene || !scene->renderBegun() || !engineScene) return true;
    BaseScene_startConstruct(engineScene);
    BaseScene_resetDynamicScene(engineScene);
    for (const u_RefPtr<qx_CharacterModel>& model : characterModels_) {
        qx_ModelVersion* main = model->state();
        if (main && (main->state & qx_ModelVersion::kHidden)) continue;
        if (model->mesh() && model->rootJoint()) {
            if (model->visibility() == qx_Model::kVisibilityUnknown) model->updateVisibility();
            if (model->visibility() != 0) {
                model->applyJointTransforms();
                BaseScene_insertMesh(engineScene, static_cast<MeshInstanceRef*>(model->mesh()));
            }
        }
        for (int32_t i = 0; i < model->numEntries(); ++i)
            if (Light* light = model->getEntry(i)) BaseScene_addLight(engineScene, reinterpret_cast<LightRef*>(light));
    }
    for (Light* light : scene->lights()) BaseScene_addLight(engineScene, reinterpret_cast<LightRef*>(light));
    BaseScene_finishConstruct(engineScene);
    return true;
}

void qx_Game::draw() {
    if (process_) return;
    // Asked (and journaled) before the role, as every frame asks it.
    if (window_ && window_->isIconic()) return;
    if (server_ || !displayEnabled_) return;
    qx_Scene* scene = getScene();
    if (camera_ && !camera_->isDead() && camera_->isActive() && scene) {
        if (!scene->renderBegun()) return;
        sceneShown_ = cameraPresent_ = true;
        scene->render();
        drawOverlay();
        Engine_endFrame(Engine_GetEngine());
        return;
    }
    cameraPresent_ = bool(camera_);
    sceneShown_ = false;
    drawWithoutScene();
}

// A background server process has no window; here it has no thread message
// queue either, and ends with the process that started it.
void qx_Game::pumpMessages() {
    if (window_) window_->pumpMessages();
}

void qx_Game::updateSound() {
    if (!soundEnabled_) return;
    qx_SoundSystem_update(*qx_SoundSystem_getSystem());
    qx_SoundSystem_poll(*qx_SoundSystem_getSystem());
}
