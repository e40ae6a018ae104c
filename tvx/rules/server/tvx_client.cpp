/*
 * Ties a connection to its controller and player and decides when that player may get a model to
 * watch with. A controller passed to setController brings its player or gets a new one; both are
 * held weakly, and the accessors return null once the object is dead, so the methods ask again on
 * each use. Readiness is a chain: sendSharedObjects feeds syncPlayerObjects, which gates
 * canSpawnSpectator and spawnSpectator, and the rules' player step repeats the attempt until it
 * succeeds. A scene change makes the shared objects be checked again, while doUpdate reports the
 * ping.
 */
#include "tvx/rules/server/tvx_client.h"

#include <algorithm>
#include <cmath>

#include "tvx/framework/random.h"
#include "tvx/models/eighth_grid.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/typed_joint.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/tvx_scene_controller.h"
#include "vorn2/runtime.h"
#include "tvx/rules/server/client_controller.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/wire_observer.h"
#include "vorn2/wire_world.h"

namespace {

// Whether the peer has every type object of the map that may go to it.
template <class Map>
bool peerHasTypes(wire_Observer* observer, const Map& types) {
    // Only a live type that is valid for this peer and not yet created there counts as missing;
    // null, dead or invalid entries must not hold the spawn back.
    for (const auto& entry : types) {
        wire_Object* type = entry.second.get();
        if (type && !type->isDead() && type->isValid(observer) && !observer->createdRemotely(type)) return false;
    }
    return true;
}

bool peerHas(wire_Observer* observer, wire_Object* object) {
    return object && !object->isDead() && observer->createdRemotely(object);
}

}  // namespace

tvx_Client::tvx_Client(wire_World* world) : qx_Client(world) {}

tvx_Client::~tvx_Client() = default;

int32_t tvx_Client::reportedPing(int32_t measuredMs, double tickSeconds) {
    // The tick is in seconds, so 500 times it is half a tick in milliseconds: 60 ms measured with
    // a 0.05 s tick gives 60 - 25 = 35. A measurement of 20 gives -5, which becomes 0.
    const double ping = std::trunc(double(measuredMs) - 500.0 * tickSeconds);
    return int32_t(std::clamp(ping, 0.0, 999.0));
}

void tvx_Client::doUpdate() {
    tvx_Game* game = tvx_Game::get();
    if (game && game->isServer() && !wire_World_isGamePaused(game->world())) {
        if (tvx_ClientController* c = controls()) c->flushMoveCommands();
        pingTimer_ -= wire_World_elapsedApp(game->world());
        if (pingTimer_ <= 0.0f) {
            pingTimer_ = kPingPeriod;
            if (tvx_Player* p = player(); p && p->state())
                p->state()->ping = reportedPing(wire_Observer_getPingMeasurement(observer()), game->tickSeconds());
            // Reset after the reading and even without a player, so the next report starts from a
            // new measurement.
            wire_Observer_resetPingMeasurement(observer());
        }
    }
    // The base update also runs when the game is paused or is not a server's.
    qx_Client::doUpdate();
}

// Lets go of both objects without destroying them, unlike finalize.
void tvx_Client::onGameReset() {
    controller_.reset();
    player_.reset();
    qx_Client::onGameReset();
}

void tvx_Client::finalize() {
    qx_Client::finalize();
    // The player has to be destroyed before player_ is cleared, or there would be no way left to
    // reach it.
    if (tvx_Player* p = player()) p->destroy();
    controller_.reset();
    player_.reset();
}

void tvx_Client::disconnect() {
    if (isBound()) wire_Observer_disconnect(observer());
}

void tvx_Client::setAccessLevel(int32_t level) {
    if (level >= kNoAccess && level <= kDeveloperAccess) accessLevel_ = level;
}

wire_Object* tvx_Client::controller() {
    if (controller_.isDead()) {
        controller_.reset();
        return nullptr;
    }
    return controller_.get();
}

tvx_ClientController* tvx_Client::controls() { return dynamic_cast<tvx_ClientController*>(controller()); }

tvx_Player* tvx_Client::player() {
    if (player_.isDead()) {
        player_.reset();
        return nullptr;
    }
    return player_.get();
}

void tvx_Client::setController(wire_Object* controller) {
    auto* controls = dynamic_cast<tvx_ClientController*>(controller);
    if (!controls || controller->isDead()) return;
    controller_ = controller;
    if (tvx_Player* own = controls->getPlayer(); own && !own->isDead()) {
        player_ = own;
        return;
    }
    // player_ is weak and made ends with this call, so the player lives on through the reference
    // given to the game below.
    auto made = u_RefPtr<tvx_Player>::adopt(new tvx_Player(controller, true));
    if (!made->isBound()) return;
    player_ = made.get();
    made->setScene(dynamic_cast<tvx_Scene*>(getScene()));
    if (qx_Game* game = qx_Game::getGame()) game->giveObject(made);
}

void tvx_Client::setScene(wire_Object* scene) {
    sharedObjectsKnown_ = false;
    qx_Client::setScene(scene);
}

bool tvx_Client::sendSharedObjects() {
    // A full success is remembered, which spares the walk over the types on later calls until
    // setScene clears it.
    if (sharedObjectsKnown_) return true;
    qx_Game* game = qx_Game::getGame();
    qx_Scene* scene = game ? game->getScene() : nullptr;
    if (!scene || !peerHas(this, scene)) return false;
    if (!peerHasTypes(this, scene->modelTypes()) || !peerHasTypes(this, scene->effectTypes()) ||
        !peerHasTypes(this, scene->particleSystemTypes()))
        return false;
    sharedObjectsKnown_ = true;
    return true;
}

bool tvx_Client::syncPlayerObjects() {
    if (accessLevel_ < kPlayerAccess) return false;
    tvx_ClientController* c = controls();
    tvx_Player* p = player();
    // A player that already has a model is not waiting for a spawn, so this is false for it too.
    if (!c || !p || p->liveModel()) return false;
    if (!peerHas(this, p->privatePlayer.get()) || !peerHas(this, p) || !sendSharedObjects()) return false;
    return c->getReadyValue() != kNoPlayerReady;
}

bool tvx_Client::isPlayerReady() {
    tvx_ClientController* c = controls();
    // Read as a signed byte, 1 to 127 mean ready, while 0 and 128 to 255 do not: 200 becomes -56.
    // Without waitForReady_, a controller is enough.
    return c && (!waitForReady_ || int8_t(c->getReadyValue()) > 0);
}

bool tvx_Client::canSpawnSpectator() {
    if (!syncPlayerObjects()) return false;
    // controls() can't be null here, since syncPlayerObjects has just checked it.
    return !waitForReady_ || int8_t(controls()->getReadyValue()) > 0;
}

bool tvx_Client::spawnSpectator() {
    if (!canSpawnSpectator() || !isPlayerReady()) return false;
    qx_Game* game = qx_Game::getGame();
    qx_Scene* scene = game ? game->getScene() : nullptr;
    auto* starts = scene ? dynamic_cast<tvx_SceneController*>(scene->sceneController()) : nullptr;
    if (!starts) return false;
    std::vector<qx_StartJoint*> joints;
    starts->collectStartJoints(joints, false, 0, 0, nullptr);
    if (joints.empty()) return false;
    const float f = randomUnitFloat(qx_Random::shared()) + 1.0f;
    // Rounds to the nearest index, taking the added 1 off again: with 5 joints and a random 0.4, 4
    // * 0.4 + 0.5 = 2.1 gives joint 2. The clamp below keeps the last index from being passed.
    const size_t at = size_t(float(joints.size() - 1) * (f - 1.0f) + 0.5f);
    if (!spawnSpectatorAt(joints[std::min(at, joints.size() - 1)])) return false;
    player()->setState(tvx_Player::kWatchingToo);
    return true;
}

bool tvx_Client::spawnSpectatorAt(ModelJoint* joint) {
    auto* scene = dynamic_cast<qx_Scene*>(getScene());
    tvx_ClientController* c = controls();
    tvx_Player* p = player();
    if (!scene || !c || !p || p->liveModel() || !joint) return false;
    u_RefPtr<qx_ModelType> type = scene->getModelType("blank.chr", true);
    if (!type) return false;
    const TransformPair& world = joint->world();
    JointPose frame;
    frame.q.fromMatrix(world.forward.rotation);
    frame.position = world.forward.position;
    snapToEighth(frame.position);
    // Lifts the model above the joint after the snap. The absolute value makes the sign of the box
    // entry irrelevant: -24 and 24 both add 24.375.
    frame.position.z += float(std::abs(type->record().box[5])) + 0.375f;
    frame.weight = 1.0f;
    u_RefPtr<qx_Model> model = scene->newModelAt(type.get(), frame);
    if (model) model->setValidObserver(this);
    if (model && p->setModel(model.get())) {
        if (tvx_PlayerController* pc = p->liveController()) pc->setPausedFlag(true);
        return true;
    }
    slog("Observer spawn failed at location %d,%d,%d", int(frame.position.x), int(frame.position.y),
         int(frame.position.z));
    // A model the player did not take must not stay behind in the scene.
    if (model) model->destroy();
    return false;
}

void tvx_Client::killPlayer() {
    if (tvx_ClientController* c = controls()) c->killPlayer();
}

// Writes the position and rotation only; other fields of the pose keep the caller's values, and
// without a controller nothing is written.
bool tvx_Client::getViewpoint(JointPose& pose) {
    tvx_ClientController* c = controls();
    if (!c) return false;
    pose.position = c->getMoveQueuePosition();
    pose.q = c->getViewRotation();
    return true;
}
