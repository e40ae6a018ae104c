#include "tvx/models/bounded_controller.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/models/controller_scene.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_type.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/model_interaction.h"
#include "vorn2/runtime.h"
#include "vorn2/script.h"

namespace {

ScriptMethodNames& entityNames() {
    static ScriptMethodNames names("Entity");
    return names;
}

}  // namespace

qx_BoundedController::qx_BoundedController(bool makeVersion) : qx_Controller(false) {
    if (makeVersion && isBound()) finishConstruction(new qx_BoundedControllerVersion(this), false);
}

qx_BoundedController::qx_BoundedController(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_Controller(cursor, end, fromSave, false) {
    if (!makeVersion || !streamRead()) return;
    finishConstruction(fromSave ? new qx_BoundedControllerVersion(this, cursor, end)
                                : new qx_BoundedControllerVersion(this, 0.0f, cursor, end),
                       fromSave);
}

qx_BoundedController::~qx_BoundedController() {
    clearTouches();
    contacts_.clear();
    for (qx_ModelBound* b : retiredBounds_) delete b;
    // A bound leaves its systems as it goes; it tells nobody here.
    if (qx_ModelBound* bound = std::exchange(bound_, nullptr)) {
        if (bound->hitMesh) bound->hitMesh->setOwner(nullptr, false);
        bound->setOwner(nullptr, false);
        delete bound;
    }
}

int qx_BoundedController::getTypeId() { return kClassBoundedController; }

void qx_BoundedController::destroy() {
    if (isDead() || wire_Object_isDestroyed_const(object())) return;
    clearTouches();
    removeBound();
    wire_Object::destroy();
}

void qx_BoundedController::finalize() {
    clearTouches();
    contacts_.clear();
    removeBound();
    qx_Controller::finalize();
}

bool qx_BoundedController::setModel(qx_Model* model) {
    hitJoints_.clear();
    return qx_Controller::setModel(model);
}

bool qx_BoundedController::callMethod(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    const char* full = entityNames().fullName(method);
    if (full && v_ScriptKernel_callMethod(thread ? *thread : nullptr, this, full, count, args)) return true;
    return qx_Controller::callMethod(method, count, args, thread);
}

bool qx_BoundedController::isKindOf(const char* className) {
    return (className && std::string_view(className) == "Entity") || qx_Controller::isKindOf(className);
}

// ---- bounds

NBodySystem* qx_BoundedController::collisionSystem() {
    ControllerScene* scene = getScene();
    return scene ? scene->collisionSystem() : nullptr;
}

qx_ModelBound* qx_BoundedController::getBound(int32_t index) {
    if (index == -1) return bound_;
    if (!bound_ || !bound_->hitMesh) return nullptr;
    return bound_->hitMesh->findBound(index);
}

qx_ModelBound* qx_BoundedController::getSubBound(int32_t index) {
    if (!bound_) return nullptr;
    if (index < 0) return bound_->index == index ? bound_ : nullptr;
    qx_CollisionMap* mesh = bound_->hitMesh;
    if (!mesh || size_t(index) >= mesh->bounds.size()) return nullptr;
    return mesh->bounds[size_t(index)].get();
}

bool qx_BoundedController::setBound(qx_ModelBound* bound) {
    if (bound_ || !bound) return false;
    NBodySystem* system = collisionSystem();
    if (!system) {
        slog("^1setBound: %s has no model in a scene", getTypeName());
        return false;
    }
    bound_ = bound;
    system->add(bound);
    bound->update();
    if (bound->isPlacedIn(system)) {
        // A bound may not start inside another's clearance.
        bool tooClose = false;
        auto solid = bound->snapshot(true);
        for (qx_ModelInteraction* i : solid) {
            i->update(nullptr);
            if (i->a && i->distance < qx_ModelBound::kTooClose) tooClose = true;
        }
        releaseSnapshot(solid);
        if (tooClose) {
            system->remove(bound);
            bound_ = nullptr;
            return false;
        }
        auto nonSolid = bound->snapshot(false);
        for (qx_ModelInteraction* i : nonSolid) i->update(nullptr);
        releaseSnapshot(nonSolid);
        bound->reportTouches();
    }
    return true;
}

void qx_BoundedController::removeBound() {
    if (!bound_) return;
    qx_ModelBound* bound = std::exchange(bound_, nullptr);
    if (NBodySystem* system = collisionSystem()) system->remove(bound);
    // Whoever else holds the hit mesh, its bounds are nobody's now.
    if (bound->hitMesh) bound->hitMesh->setOwner(nullptr, false);
    if (boundHolds_ > 0)
        retiredBounds_.push_back(bound);
    else
        delete bound;
}

void qx_BoundedController::releaseBounds() {
    if (--boundHolds_ > 0) return;
    for (qx_ModelBound* b : retiredBounds_) delete b;
    retiredBounds_.clear();
}

void qx_BoundedController::getCurrentPos(vec3& out) {
    if (bound_ && bound_->transform()) {
        const float* p = bound_->transform()->position;
        out.set(p[0], p[1], p[2]);
        return;
    }
    qx_Model* model = getModel();
    qx_ModelVersion* main = model ? model->state() : nullptr;
    if (main)
        out = main->position;
    else
        out.setZero();
}

void qx_BoundedController::getVelocity(vec3& out) {
    qx_Model* model = getModel();
    qx_ModelVersion* main = model ? model->state() : nullptr;
    if (main)
        out = main->velocity;
    else
        out.setZero();
}

void qx_BoundedController::getVelocity(float out[3]) {
    vec3 v;
    getVelocity(v);
    out[0] = v.x, out[1] = v.y, out[2] = v.z;
}

bool qx_BoundedController::use(qx_BoundedController*, int32_t, const vec3&) { return false; }

// ---- hit-mesh joints

void qx_BoundedController::updateJoints(qx_CollisionMap* map) {
    for (const HitJoint& h : hitJoints_) {
        if (h.joint->flags() & CSystem::kOutOfDate) h.joint->updateWorld();
        // The bound of the joint stands where the joint stands.
        qx_ModelBound* b = map ? map->findBound(h.boundId) : nullptr;
        if (!b || !b->transform()) continue;
        const Transform& f = h.joint->world().forward;
        const Transform& r = h.joint->world().reverse;
        BoundTransform t;
        for (int k = 0; k < 9; ++k) t.rotation[k] = f.rotation.m[k], t.inverseRotation[k] = r.rotation.m[k];
        t.position[0] = f.position.x, t.position[1] = f.position.y, t.position[2] = f.position.z;
        t.inversePosition[0] = r.position.x, t.inversePosition[1] = r.position.y, t.inversePosition[2] = r.position.z;
        b->setTransform(&t, true, false);
    }
}

void qx_BoundedController::sortHitJoints() {
    std::sort(hitJoints_.begin(), hitJoints_.end(),
              [](const HitJoint& a, const HitJoint& b) { return a.boundId < b.boundId; });
}

ModelJoint* qx_BoundedController::findJointById(int32_t boundId) {
    if (boundId == -1) return nullptr;
    size_t low = 0, high = hitJoints_.size();
    while (low < high) {
        size_t probe = (low + high) / 2;
        if (hitJoints_[probe].boundId == boundId) return hitJoints_[probe].joint;
        if (boundId < hitJoints_[probe].boundId)
            high = probe;
        else
            low = probe + 1;
    }
    return nullptr;
}

ModelJoint* qx_BoundedController::findJointByNameIndex(const qx_ModelBound* bound) {
    if (!bound || bound->nameOffset == 0xFFFF) return nullptr;
    return findJointById(bound->nameOffset);
}

qx_CollisionMat* qx_BoundedController::getBoundMaterial(const qx_ModelBound* b, int32_t index) {
    qx_Model* model = getModel();
    if (!bound_ || !model || !b) return nullptr;
    if (b->index >= 0) {
        qx_CollisionMap* mesh = bound_->hitMesh;
        if (!mesh || size_t(b->index) >= mesh->bounds.size() || mesh->bounds[size_t(b->index)].get() != b)
            return nullptr;
    } else if (b != bound_) {
        return nullptr;
    }
    auto* type = dynamic_cast<qx_ModelType*>(model->type());
    if (!type || index < 0 || size_t(index) >= type->collisionMaterials().size()) return nullptr;
    return type->collisionMaterials()[size_t(index)];
}

bool qx_BoundedController::hitJointAt(int32_t position, int32_t& boundId, ModelJoint*& joint) const {
    if (position < 0 || size_t(position) >= hitJoints_.size()) return false;
    boundId = hitJoints_[size_t(position)].boundId;
    joint = hitJoints_[size_t(position)].joint;
    return true;
}

int32_t qx_BoundedController::boundIdOfJointNamed(const char* name) const {
    if (!name) return -1;
    for (const HitJoint& h : hitJoints_)
        if (std::string_view(h.joint->name().c_str()) == name) return h.boundId;
    return -1;
}

bool qx_BoundedController::hasHitJoint(const ModelJoint* joint) const {
    return std::any_of(hitJoints_.begin(), hitJoints_.end(), [joint](const HitJoint& h) { return h.joint == joint; });
}

// ---- contacts and touches

void qx_BoundedController::addInteraction(qx_ModelInteraction* interaction, qx_ModelBound* own) {
    if (!interaction || !interaction->a) return;
    qx_ModelBound* other = interaction->a == own ? interaction->b : interaction->a;
    Contact& c = contacts_.emplace_back();
    c.interaction.set(interaction);
    c.own = own;
    if (other && other->owner()) {
        other->owner()->getVelocity(c.velocity);
        c.hasVelocity = true;
    }
}

void qx_BoundedController::processPendingContacts(qx_BoundedController* filter) {
    // The triggers' scripts may walk the contacts again, begin new touches
    // (new contacts, which wait for the next walk), or end this controller,
    // the toucher or their bounds: the walk takes the list out, keeps both
    // controllers' memory, and keeps the bounds taken away until it ends.
    u_WeakPtr<qx_BoundedController> hold(this);
    std::list<Contact> walking, passed;
    walking.swap(contacts_);
    holdBounds();
    while (!walking.empty()) {
        Contact& c = walking.front();
        qx_ModelInteraction* i = c.interaction.get();
        if (!i || !i->a) {
            walking.pop_front();
            continue;
        }
        if (filter && i->a->owner() != filter && i->b->owner() != filter) {
            passed.splice(passed.end(), walking, walking.begin());
            continue;
        }
        // Each record is consumed once, touching or not.
        qx_ModelBound* own = c.own;
        qx_ModelBound* other = i->a == own ? i->b : i->a;
        const float velocity[3] = {c.velocity[0], c.velocity[1], c.velocity[2]};
        walking.pop_front();
        if (!own || !other || !own->owner() || !other->owner() || !i->touching) continue;
        u_WeakPtr<qx_BoundedController> toucher(dynamic_cast<qx_BoundedController*>(other->owner()));
        own->fireTriggers(other->owner(), i, velocity);
    }
    // What this walk passed over goes ahead of what its scripts added.
    contacts_.splice(contacts_.begin(), passed);
    releaseBounds();
}

void qx_BoundedController::clearTouches() {
    std::list<TriggerTouch*> touches;
    touches.swap(touches_);
    for (TriggerTouch* t : touches) t->deref();
}

void qx_BoundedController::addTouch(TriggerTouch* event) {
    qx_Model* model = getModel();
    ControllerScene* scene = model ? model->scene() : nullptr;
    if (!event || !scene) return;
    if (touches_.empty()) scene->addPendingTouch(this);
    event->ref();
    touches_.push_back(event);
}

bool qx_BoundedController::removeFinishedTouches() {
    for (auto it = touches_.begin(); it != touches_.end();) {
        TriggerTouch* t = *it;
        if (t->isFinished()) {
            it = touches_.erase(it);
            t->deref();
        } else {
            ++it;
        }
    }
    return !touches_.empty();
}

TriggerTouch* qx_BoundedController::findTouchForJoint(const ModelJoint* joint) {
    for (TriggerTouch* t : touches_)
        if (t->pruneTouchers() && t->triggerJoint() == joint) return t;
    return nullptr;
}

wire_Object* createBoundedControllerObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_BoundedController>(cursor, end, fromSave);
}
