// One frame of a model: its motion is aged, its controllers run, the joint
// controls they attached are blended onto the joints in priority order
// while the owning controller moves the model at its own priority, the root
// joint follows the model, and what the joints drive is brought along.
#include <cmath>
#include <typeinfo>
#include <utility>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/world_binding.h"
#include "tvx/models/anim_controller.h"
#include "tvx/models/joint_control.h"
#include "tvx/models/model.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/model_type.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/wire_world.h"

namespace {

qx_Model::SceneHooks gSceneHooks;

constexpr float kLeastWeight = 0.0001f;

}  // namespace

void qx_Model::setSceneHooks(const SceneHooks& hooks) { gSceneHooks = hooks; }

// A model type without a scene has lost its level; a stand-in type that is
// not a model type has none to lose.
bool qx_Model::hasScene() const {
    if (!type()) return false;
    if (gSceneHooks.hasScene) return gSceneHooks.hasScene(this);
    qx_ModelType* t = modelType();
    return !t || t->scene() != nullptr;
}

void qx_Model::addController(wire_Object* controller) {
    if (!controller) return;
    controllers_.emplace_back(controller);
    controlsChanged_ = true;
}

void qx_Model::setOwningController(qx_ModelController* controller) {
    if (controller == owningController_) return;
    if (controller && controller->engine) u_Refcount_ref(controller->engine);
    qx_ModelController* old = owningController_;
    owningController_ = controller && controller->engine ? controller : nullptr;
    if (old) u_Refcount_deref(old->engine);
}

qx_ModelController* qx_Model::liveOwningController() {
    if (owningController_ && owningController_->isDead()) setOwningController(nullptr);
    return owningController_;
}

void qx_Model::ageTo(const u_Time& time) {
    if (isDead()) return;
    qx_ModelVersion* main = state();
    const double dt = main ? double(u_Time_diff(time, main->ageTime)) * gameClock().secondsPerTick : 0.0;
    wire_World* world = getWorld();
    if (!world) world = qx_Game::getGame();
    const int32_t frame = world && world->engine ? int32_t(wire_World_getFrameCount(world->world())) : 0;
    if (frame == lastAgedFrame_ && dt == 0.0) return;
    visibility_ = kVisibilityUnknown;
    lastAgedFrame_ = frame;
    // What the step reaches next lies all over memory: its fetches start
    // while the versions age.
    for (const u_RefPtr<wire_Object>& c : controllers_) __builtin_prefetch(c.get());
    if (rootJoint_) rootJoint_->prefetchLocal();
    wire_Object::ageTo(time);
    u_RefPtr<qx_Model> hold(this);

    if (!hasScene()) {
        destroy();
        return;
    }
    // A remote pickup at rest bobs up to 8 units over its resting height.
    qx_ModelType* t = modelType();
    if (main && t && (t->flags() & ModelTypeRecord::kPickupBob) && (main->state & qx_ModelVersion::kPickupDisplay) &&
        !wire_Object_isLocal(object()) && main->velocity.x == 0 && main->velocity.y == 0 && main->velocity.z == 0) {
        const double seconds = double(time) * gameClock().secondsPerTick;
        main->position.z = float(main->basePosition.z + (std::sin(seconds * 4.71238898038469) + 1.0) * 4.0);
    }
    // The posing walk's steps are fetched while the controllers run.
    if (!controlsChanged_) {
        const char* steps = reinterpret_cast<const char*>(poseSteps_.data());
        for (size_t b = 0; b < poseSteps_.size() * sizeof(PoseStep); b += 64) __builtin_prefetch(steps + b);
    }
    // Entries of dead controllers are cleared here and taken out below.
    for (size_t i = 0; i < controllers_.size(); ++i) {
        u_RefPtr<wire_Object> c = controllers_[i];
        if (!c) continue;
        if (c->isDead()) {
            controllers_[i] = u_RefPtr<wire_Object>();
            continue;
        }
        c->ageTo(time);
        if (isDead()) return;
    }
    if (qx_ModelController* owner = liveOwningController()) {
        u_RefPtr<qx_ModelController> hold(owner);
        owner->ageTo(time);
    }
    removeDeadControllers();
    applyJointControls(time, uint32_t(frame));
    if (isDead()) return;
    if (qx_ModelController* mover = liveOwningController()) mover->processMoves();
    if (jointsChanged_) rebuildDrivenJoints();
    for (ModelJoint* joint : otherDrivenJoints_) joint->applyTransform();
    if (!sounds_.empty()) updateSoundPositions();
}

void qx_Model::removeDeadControllers() {
    size_t kept = 0;
    for (size_t i = 0; i < controllers_.size(); ++i)
        if (controllers_[i] && !controllers_[i]->isDead()) controllers_[kept++] = controllers_[i];
    if (kept == controllers_.size()) return;
    controllers_.resize(kept);
    controlsChanged_ = true;
}

void qx_Model::rebuildJointControls() {
    jointControls_.clear();
    for (int32_t p = 0; rootJoint_ && p != qx_Joint::kNoPriority;)
        p = qx_Joint::collectTree(rootJoint_, p, jointControls_);
    poseSteps_.clear();
    poseSteps_.reserve(jointControls_.size());
    for (qx_JointControl* c : jointControls_) {
        PoseStep step{c->joint(), nullptr, nullptr, c->priority(), c->precedence(), 0};
        if (typeid(*c) == typeid(qx_AnimJointController)) {
            auto* anim = static_cast<qx_AnimJointController*>(c);
            step.track = anim->track();
            step.owner = anim->owner();
        }
        poseSteps_.push_back(step);
    }
    controlsChanged_ = false;
}

size_t qx_Model::animationStretch(size_t from) const {
    const size_t count = poseSteps_.size();
    size_t end = from;
    while (end < count && poseSteps_[end].track && poseSteps_[end].joint != rootJoint_) ++end;
    // Back to the end of a run.
    auto sameRun = [this](size_t a, size_t b) {
        const PoseStep &x = poseSteps_[a], &y = poseSteps_[b];
        return x.joint == y.joint && x.priority == y.priority && x.precedence == y.precedence;
    };
    while (end > from && end < count && sameRun(end - 1, end)) --end;
    return end;
}

void qx_Model::applyAnimationStretch(size_t from, size_t end, uint32_t frame) {
    // One buffer for every model: the frame's walks run one at a time, and
    // a stretch calls nothing that walks another model.
    static std::vector<ScaledJointPose> samples;
    if (samples.size() < end - from) samples.resize(end - from);
    for (size_t s = from; s < end; ++s) {
        PoseStep& step = poseSteps_[s];
        qx_AnimJointController::sampleTrack(step.owner, step.track, step.joint, step.lastKey, samples[s - from]);
    }
    for (size_t s = from; s < end;) {
        qx_Joint* joint = poseSteps_[s].joint;
        if (s + 4 < end) poseSteps_[s + 4].joint->prefetchPose();
        ScaledJointPose* blend = nullptr;
        int32_t blended = 0;
        size_t r = s;
        do {
            ScaledJointPose& pose = samples[r - from];
            if (pose.weight >= kLeastWeight) {
                if (blended == 0)
                    blend = &pose;
                else
                    jointpose::accumulate(*blend, pose);
                ++blended;
            }
            ++r;
        } while (r < end && poseSteps_[r].joint == joint && poseSteps_[r].priority == poseSteps_[s].priority &&
                 poseSteps_[r].precedence == poseSteps_[s].precedence);
        if (blend) applyBlend(joint, *blend, blended, frame);
        s = r;
    }
}

void qx_Model::applyBlend(qx_Joint* joint, ScaledJointPose& blend, int32_t blended, uint32_t frame) {
    if (blended <= 0 || !joint) return;
    if (blended > 1) {
        const double length = std::sqrt(blend.q.dot(blend.q));
        if (length > 0) {
            blend.q.x = float(blend.q.x / length);
            blend.q.y = float(blend.q.y / length);
            blend.q.z = float(blend.q.z / length);
            blend.q.w = float(blend.q.w / length);
        }
    }
    joint->setFramePose(blend, this, frame);
}

void qx_Model::applyJointControls(const u_Time& time) {
    wire_World* world = getWorld();
    if (!world) world = qx_Game::getGame();
    applyJointControls(time, world && world->engine ? wire_World_getFrameCount(world->world()) : 0);
}

// The owning controller moves the model once, when the walk first reaches a
// control whose priority is at or above the controller's own, or after the
// last control when every control's priority lies below it; a priority
// between two controls' is met on the way.
void qx_Model::applyJointControls(const u_Time& time, uint32_t frame) {
    rootPlaced_ = false;
    if (controlsChanged_) rebuildJointControls();
    size_t i = 0;
    while (i < jointControls_.size() && !jointControls_[i]) ++i;
    if (i == jointControls_.size()) {
        if (qx_ModelController* mover = liveOwningController()) mover->updateMotion();
        if (isDead()) return;
        updateRootJoint();
        return;
    }

    bool moved = false;
    int32_t motionPriority = -1;
    auto move = [&]() {
        moved = true;
        if (qx_ModelController* mover = liveOwningController()) mover->updateMotion();
        if (isDead()) return false;
        updateRootJoint();
        return true;
    };
    if (qx_ModelController* mover = liveOwningController()) {
        motionPriority = mover->getState();
        if (jointControls_[i]->priority() >= motionPriority) {
            if (!move()) return;
            if (visibility_ == 0) return;
        }
    } else if (!wire_Object_isLocal(object())) {
        updateRootJoint();
        if (visibility_ == 0) return;
        moved = true;
    } else {
        moved = true;
    }

    qx_ModelVersion* version = state();
    // Zeroed but for the scale: a control that writes no scale poses
    // unscaled rather than collapsing its joint. The first pose that counts
    // becomes the blend where it lies (the two swap) rather than copied.
    ScaledJointPose poses[2];
    ScaledJointPose* current = &poses[0];
    ScaledJointPose* blend = &poses[1];
    int32_t blended = 0;
    int32_t lastPriority = jointControls_[i]->priority();
    const size_t count = jointControls_.size();
    // Until a control changes the list, the walk reads the steps built with
    // it: no entry is null there and the controls themselves stay unvisited.
    const bool stepsBuilt = poseSteps_.size() == count;
    while (i < count) {
        const bool planned = stepsBuilt && !controlsChanged_;
        // Once the model has moved, a stretch of whole runs of animation
        // controls off the root joint goes in passes: every track sampled,
        // then each run blended and set. A sample reads no joint's pose and
        // no pose write touches what a sample reads, so the order of the
        // passes changes nothing, while each pass is a loop short enough
        // for the processor to overlap one joint's arithmetic with the next.
        if (planned && moved && blended == 0) {
            const size_t end = animationStretch(i);
            if (end > i) {
                applyAnimationStretch(i, end, frame);
                lastPriority = poseSteps_[end - 1].priority;
                i = end;
                continue;
            }
        }
        // The joints lie all over memory: those a few steps ahead are
        // fetched while this one is worked out (and, off the steps, their
        // controls).
        if (planned) {
            if (i + 4 < count) poseSteps_[i + 4].joint->prefetchPose();
        } else {
            if (i + 8 < count)
                if (const char* ahead = reinterpret_cast<const char*>(jointControls_[i + 8])) {
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(ahead + 63);
                }
            if (i + 4 < count)
                if (const qx_JointControl* ahead = jointControls_[i + 4])
                    if (const qx_Joint* j = ahead->joint()) j->prefetchPose();
        }
        PoseStep* step = planned ? &poseSteps_[i] : nullptr;
        qx_JointControl* control = jointControls_[i];
        qx_Joint* joint = planned ? step->joint : control->joint();
        const int32_t priority = planned ? step->priority : control->priority();
        const int32_t precedence = planned ? step->precedence : control->precedence();
        lastPriority = priority;
        // Animation controls, by far the most, sample inline (and cannot
        // end the model); any other may. A sample writes the whole pose, or
        // a weight of 0 that does not count.
        if (step && step->track) {
            qx_AnimJointController::sampleTrack(step->owner, step->track, joint, step->lastKey, *current);
        } else if (typeid(*control) == typeid(qx_AnimJointController)) {
            static_cast<qx_AnimJointController*>(control)->sample(joint, *current);
        } else {
            *current = ScaledJointPose();
            control->apply(joint, version, time, *current);
            if (isDead()) return;
        }
        if (current->weight >= kLeastWeight) {
            if (blended == 0)
                std::swap(current, blend);
            else
                jointpose::accumulate(*blend, *current);
            ++blended;
        }
        // The next control, what it shares with this one.
        size_t j = i + 1;
        bool hasNext, samePriority, sameRun;
        int32_t nextPriority = 0;
        if (stepsBuilt && !controlsChanged_) {
            hasNext = j < count;
            if (hasNext) {
                const PoseStep& next = poseSteps_[j];
                nextPriority = next.priority;
                samePriority = nextPriority == priority;
                sameRun = samePriority && next.joint == joint && next.precedence == precedence;
            }
        } else {
            while (j < jointControls_.size() && !jointControls_[j]) ++j;
            qx_JointControl* next = j < jointControls_.size() ? jointControls_[j] : nullptr;
            hasNext = next != nullptr;
            if (hasNext) {
                nextPriority = next->priority();
                samePriority = nextPriority == priority;
                sameRun = samePriority && next->joint() == joint && next->precedence() == precedence;
            }
        }
        if (!hasNext) samePriority = sameRun = false;
        bool stop = false;
        if (hasNext && !moved && !samePriority && nextPriority >= motionPriority) {
            if (!move()) return;
            version = state();
            stop = visibility_ == 0;
        }
        if (!sameRun) {
            applyBlend(joint, *blend, blended, frame);
            blended = 0;
        }
        if (joint == rootJoint_) {
            updateRootJoint();
            if (visibility_ == 0) return;
        }
        if (stop) return;
        i = j;
    }
    if (!moved && lastPriority < motionPriority) {
        move();
    } else if (!rootPlaced_) {
        updateRootJoint();
    }
}

void qx_Model::updateRootJoint() {
    qx_ModelVersion* main = state();
    if (rootJoint_ && main) {
        placeRootJoint(main->orientation.quaternion, main->position);
        return;
    }
    rootPlaced_ = true;
    updateVisibility();
}

void qx_Model::placeRootJoint(const Quaternion& q, const vec3& position) {
    if (rootJoint_) {
        Transform local;
        mat3& r = local.rotation;
        r.m[0] = 1 - 2 * (q.y * q.y + q.z * q.z);
        r.m[1] = 2 * (q.x * q.y - q.w * q.z);
        r.m[2] = 2 * (q.x * q.z + q.w * q.y);
        r.m[3] = 2 * (q.x * q.y + q.w * q.z);
        r.m[4] = 1 - 2 * (q.x * q.x + q.z * q.z);
        r.m[5] = 2 * (q.y * q.z - q.w * q.x);
        r.m[6] = 2 * (q.x * q.z - q.w * q.y);
        r.m[7] = 2 * (q.y * q.z + q.w * q.x);
        r.m[8] = 1 - 2 * (q.x * q.x + q.y * q.y);
        local.position = position;
        rootJoint_->setLocal(local, true);
    }
    rootPlaced_ = true;
    updateVisibility();
}

void qx_Model::updateVisibility() {
    if (!hasScene()) {
        visibility_ = 0;
        return;
    }
    if (!visibilityTestsOn_ || !rootJoint_) {
        visibility_ = kVisibilityUnknown;
        return;
    }
    const Transform& root = rootJoint_->world().forward;
    float transform[12];
    for (int i = 0; i < 9; ++i) transform[i] = root.rotation.m[i];
    transform[9] = root.position.x, transform[10] = root.position.y, transform[11] = root.position.z;
    const int32_t seen = gSceneHooks.isPotentiallyVisible ? gSceneHooks.isPotentiallyVisible(this, transform) : -1;
    visibility_ = seen < 0 ? kVisibilityUnknown : seen ? 1 : 0;
}

namespace {

void collectDriven(ModelJoint* joint, std::vector<ModelJoint*>& out) {
    if (joint->jointFlags() & ModelJoint::kDriven) out.push_back(joint);
    const CSystemList& children = joint->children();
    for (int32_t i = 0; i < children.count(); ++i) collectDriven(static_cast<ModelJoint*>(children.at(i)), out);
}

}  // namespace

void qx_Model::rebuildDrivenJoints() {
    meshJoints_.clear();
    otherDrivenJoints_.clear();
    lights_.clear();
    if (rootJoint_) {
        std::vector<ModelJoint*> driven;
        driven.reserve(64);
        collectDriven(rootJoint_, driven);
        qx_Game* game = qx_Game::getGame();
        const bool server = game && game->isServer();
        for (ModelJoint* joint : driven) {
            if (server) {
                otherDrivenJoints_.push_back(joint);
            } else if (joint->isJointType(qx_Joint::kLight)) {
                otherDrivenJoints_.push_back(joint);
                if (auto* light = dynamic_cast<qx_LightJoint*>(joint); light && light->light())
                    lights_.push_back(light->light());
            } else if (joint->isJointType(qx_Joint::kMesh)) {
                meshJoints_.push_back(joint);
            } else {
                otherDrivenJoints_.push_back(joint);
            }
        }
    }
    jointsChanged_ = false;
}

void qx_Model::applyJointTransforms() {
    for (ModelJoint* joint : meshJoints_) joint->applyTransform();
}
