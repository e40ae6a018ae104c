// What makes a model look and sound alive on every peer: sounds that follow
// it, its spin, and the random numbers of its presentation.
#include <bit>
#include <cmath>

#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/random.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/camera_view.h"
#include "tvx/models/eighth_grid.h"
#include "tvx/models/model.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/model_type.h"
#include "tvx/models/track_controller.h"
#include "vorn2/refcount.h"
#include "vorn2/sound.h"
#include "vorn2/wire_object.h"

namespace {

qx_SoundSystemRef* soundSystem() {
    qx_SoundSystemRef** cell = qx_SoundSystem_getSystem();
    return cell ? *cell : nullptr;
}

qx_SoundInstanceRef* objectOf(qx_SoundInstanceRef** cell) { return cell ? *cell : nullptr; }

}  // namespace

qx_SoundInstanceRef* qx_Model::playSound(qx_SoundRef* sound) {
    qx_ModelVersion* main = state();
    qx_SoundSystemRef* system = soundSystem();
    if (!sound || !main || !system) return nullptr;
    const float at[3] = {main->position.x, main->position.y, main->position.z};
    qx_SoundInstanceRef* instance = objectOf(qx_SoundSystem_play_qxsnd_rp3(system, sound, at));
    if (instance) {
        u_MTRefcount_weakRef(instance);
        sounds_.push_back(instance);
    }
    return instance;
}

qx_SoundInstanceRef* qx_Model::playSoundInstance(qx_SoundInstanceRef* instance) {
    qx_ModelVersion* main = state();
    qx_SoundSystemRef* system = soundSystem();
    if (!instance || !main || !system) return nullptr;
    const float at[3] = {main->position.x, main->position.y, main->position.z};
    qx_SoundInstanceRef* playing = objectOf(qx_SoundSystem_play_rSIAPI_rP3(system, instance, at));
    if (playing) {
        u_MTRefcount_weakRef(playing);
        sounds_.push_back(playing);
    }
    return playing;
}

void qx_Model::givePlaySound(qx_SoundRef* sound) {
    qx_ModelVersion* main = state();
    qx_SoundSystemRef* system = soundSystem();
    if (!sound || !main || !system) return;
    qx_SoundInstanceRef* instance = objectOf(qx_SoundSystem_newInstance_rSAPI(system, sound));
    if (!instance) return;
    const float at[3] = {main->position.x, main->position.y, main->position.z};
    qx_SoundRef** parent = qx_SoundInstance_getParent(instance);
    const bool looping = parent && *parent && qx_Sound_looping(*parent);
    qx_SoundInstanceRef* playing = nullptr;
    if (looping) {
        // Only the model keeps a looping one-shot alive: it ends with the
        // model. The new instance's reference becomes the model's.
        playing = objectOf(qx_SoundSystem_play_rSIAPI_rP3(system, instance, at));
        heldSounds_.push_back(instance);
    } else {
        playing = objectOf(qx_SoundSystem_givePlay_psndinst_rP3(system, instance, at));
        u_MTRefcount_deref(instance);
    }
    if (playing) {
        u_MTRefcount_weakRef(playing);
        sounds_.push_back(playing);
    }
}

void qx_Model::updateSoundPositions() {
    qx_ModelVersion* main = state();
    const float at[3] = {main ? main->position.x : 0, main ? main->position.y : 0, main ? main->position.z : 0};
    size_t kept = 0;
    for (qx_SoundInstanceRef* instance : sounds_) {
        if (!instance) continue;
        if (u_MTRefcount_isDead(instance)) {
            u_MTRefcount_weakDeref(instance);
            continue;
        }
        if (main) qx_SoundInstance_setPosition(instance, at);
        sounds_[kept++] = instance;
    }
    sounds_.resize(kept);
}

void qx_Model::releaseSounds() {
    for (qx_SoundInstanceRef* instance : sounds_) u_MTRefcount_weakDeref(instance);
    sounds_.clear();
    for (qx_SoundInstanceRef* instance : heldSounds_) u_MTRefcount_deref(instance);
    heldSounds_.clear();
}

vec3 qx_Model::setSpin(const vec3& axis, float rate) {
    vec3 spin{0, 0, 0};
    const double length = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    if (length > 0) {
        const double k = 10.0 / length * rate;
        spin = vec3{float(axis.x * k), float(axis.y * k), float(axis.z * k)};
    }
    if (hasScene() && isSynchronized()) snapToEighth(spin);
    if (qx_ModelVersion* main = state()) main->spin = spin;
    return spin;
}

float qx_Model::randomUniform(qx_Random& random, float max) {
    const uint32_t v = uint32_t(random.next());
    const float r = std::bit_cast<float>((v >> 8) | 0x3F800000u) - 1.0f;
    return r * max;
}

qx_Random& qx_Model::presentationRandom() {
    static qx_Random generator;
    return generator;
}

qx_ModelType* qx_Model::modelType() const { return dynamic_cast<qx_ModelType*>(type()); }

void qx_Model::togglePickup() {
    qx_ModelVersion* main = state();
    if (!main) return;
    main->state ^= qx_ModelVersion::kPickedUp;
    qx_Game* game = qx_Game::getGame();
    qx_ModelType* t = modelType();
    if (t && getWorld() && game && game->isClient() && !main->effectsSuppressed)
        givePlaySound(t->sound(ModelTypeRecord::kSoundPickup));
}

void qx_Model::applyPickupSpin(bool onDisplay) {
    qx_ModelType* t = modelType();
    if (onDisplay && t && (t->flags() & ModelTypeRecord::kPickupSpin)) setSpin(vec3{0, 0, 1}, 3.0f);
}

void qx_Model::onCollide() {
    qx_ModelVersion* main = state();
    if (!main) return;
    qx_ModelType* t = modelType();
    qx_Game* game = qx_Game::getGame();
    if (t && game && game->isClient()) givePlaySound(t->sound(ModelTypeRecord::kCollideSound));
    const bool local = isBound() && wire_Object_isLocal(object());
    if (behaviourFlags_ & kRandomBounce) {
        const vec3& v = local ? main->velocity : main->baseVelocity;
        const float speed = float(std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z));
        qx_Random& random = presentationRandom();
        const float spinSetting = t ? t->record().randomBounceSpin : 0.0f;
        const float rate = float(double(randomUniform(random, 1.0f) * spinSetting * speed) * 0.01745329251994);
        vec3 axis{0, 0, 0};
        if (rate != 0) {
            const float phi = float(randomUniform(random, 1.0f) * 6.2831854820251465);
            const float theta = randomUniform(random, float(M_PI));
            const double c = std::cos(theta);
            const double z = c > 0 ? c * c : -c * c;
            const double rho = std::sqrt(1 - z * z);
            axis = vec3{float(rho * std::cos(phi)), float(rho * std::sin(phi)), float(z)};
            const double length = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
            if (length > 0) axis = vec3{float(axis.x / length), float(axis.y / length), float(axis.z / length)};
        }
        setSpin(axis, rate);
    }
    if (local) {
        const uint8_t counter = uint8_t((main->state + 0x20) & qx_ModelVersion::kCollisionMask);
        main->state = uint8_t((main->state & ~qx_ModelVersion::kCollisionMask) | counter);
    }
}

// The model's local y axis points away from the camera, its z axis as near
// the image's up as that allows.
void qx_Model::orientToCamera() {
    qx_Game* game = qx_Game::getGame();
    qx_Camera* camera = game ? game->getCamera() : nullptr;
    Projection* node = camera && camera->view() ? camera->view()->projection() : nullptr;
    qx_ModelVersion* main = state();
    if (!node || !main) return;
    const TransformPair& world = node->world();
    vec3 right = world.forward.rotation.column(0);
    vec3 up = world.forward.rotation.column(1).neg();
    up.normalize();
    vec3 d = main->position.sub(node->local().forward.position);
    Quaternion q;
    if (d.lengthSquared() <= 0.001f) {
        q.fromMatrix(world.forward.rotation);
    } else {
        d.normalize();
        vec3 a, b;
        if (std::fabs(d.dot(up)) < 0.999f) {
            a = d.cross(up);
            b = a.cross(d);
        } else {
            right.normalize();
            b = right.cross(d);
            a = d.cross(b);
        }
        if (a.lengthSquared() > 0) a.normalize();
        if (b.lengthSquared() > 0) b.normalize();
        mat3 m;
        m.setColumns(a, d, b);
        q.fromMatrix(m);
    }
    main->orientation.set(q);
}

u_RefPtr<qx_Model> qx_Model::spawnTrackedModel(const char* typeName, const char* jointName,
                                               const char* targetJointName) {
    ModelScene* scene = getScene();
    if (!scene) return {};
    // A zero frame: the track controller places the model on its first step.
    u_RefPtr<qx_Model> made = scene->newModelAtByName(typeName, JointPose());
    if (!made) return {};
    if (made->isBound()) wire_Object_setNonSynchronized(made->object());
    auto* track = new qx_TrackController(made.get(), jointName, this, targetJointName, nullptr, nullptr,
                                         kTrackHidden | kTrackFirstPerson, true);
    u_RefPtr<qx_TrackController> hold = u_RefPtr<qx_TrackController>::adopt(track);
    if (track->isBound()) wire_Object_setNonSynchronized(track->object());
    wire_World* world = qx_Game::getGame();
    if (!world) world = getWorld();
    if (world) world->giveObject(hold);
    made->addController(track);
    return made;
}
