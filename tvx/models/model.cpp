/*
 * Carries a model from creation to release and keeps its joint tree, type reference and mesh
 * consistent on the way. A model starts from a type or from a byte stream, and either path can
 * attach a version, which holds its position, orientation and motion. Methods that use state()
 * check for a missing version first. Teardown has two steps: destroy() drops the controllers and
 * driven lists, then finalize() deletes the joint tree, hands the mesh back to the type and lets
 * go of the type.
 */
#include "tvx/models/model.h"

#include <bit>
#include <cstdio>

#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_client.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/framework/world_binding.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_type.h"
#include "tvx/models/model_scene.h"
#include "vorn2/geometry.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_object.h"

qx_Model::qx_Model(wire_Object* type, bool autoface, const TransformRecord* creation, bool makeVersion) {
    setType(type);
    if (qx_ModelType* t = modelType(); t && !t->record().matMap.empty()) setMaterialMap(t->record().matMap.c_str());
    // The orientation bits must be in place before constructObject(), which derives
    // behaviourFlags_ from orientationKind(). setMaterialMap() above keeps these bits and this
    // line keeps the map's, so neither undoes the other.
    modelFlags_ = std::uint8_t((modelFlags_ & ~kEncodingMask) | (autoface ? 0 : kOrientationKind));
    if (!makeVersion || !isBound()) return;
    constructObject();
    constructReceivedVersion(this, new qx_ModelVersion(this, creation));
}

qx_Model::qx_Model(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : wire_Object(cursor, end, fromSave, makeVersion) {
    if (!isBound() || !cursor || !*cursor) return;
    wire_Object* type = nullptr;
    if (!readObjectRef(cursor, end, type) || *cursor >= end) return;
    setType(type);
    modelFlags_ = std::uint8_t(*(*cursor)++);
    if (fromSave) {
        std::uint32_t value = 0;
        // One byte of behaviour flags and two four-byte values make 9. A shorter save returns here
        // without reaching streamRead_ = true.
        if (end - *cursor < 9) return;
        behaviourFlags_ = std::uint8_t(*(*cursor)++);
        for (int b = 0; b < 4; ++b) value |= std::uint32_t(std::uint8_t(*(*cursor)++)) << (8 * b);
        spareValue = std::bit_cast<float>(value);
        value = 0;
        for (int b = 0; b < 4; ++b) value |= std::uint32_t(std::uint8_t(*(*cursor)++)) << (8 * b);
        spareWord = value;
    }
    streamRead_ = true;
    if (!makeVersion) return;
    if (fromSave) {
        // A short record keeps what it read.
        constructSavedVersion(this, new qx_ModelVersion(this, cursor, end));
    } else {
        // constructObject() resets behaviourFlags_, spareValue and spareWord, so it is called here
        // only when they did not come from a save.
        constructObject();
        auto* v = new qx_ModelVersion(this, 0.0f, cursor, end);
        constructReceivedVersion(this, v->readOk ? v : nullptr);
    }
}

qx_Model::~qx_Model() {
    setOwningController(nullptr);
    releaseSounds();
    setRootJoint(nullptr);
    setType(nullptr);
}

void qx_Model::setRootJoint(ModelJoint* root) {
    // Setting the same root again must stop here, or the tree still in use would be deleted below.
    // The model owns the tree it is given.
    if (root == rootJoint_) return;
    ModelJoint* old = rootJoint_;
    rootJoint_ = root;
    jointsChanged_ = true;
    controlsChanged_ = true;
    jointControls_.clear();
    poseSteps_.clear();
    // What the old tree drove goes with it; the next ageing step rebuilds
    // the lists from the new one.
    meshJoints_.clear();
    otherDrivenJoints_.clear();
    lights_.clear();
    // Deleted last, when rootJoint_ and the lists no longer point into the old tree.
    ModelJoint::deleteTree(old);
}

// The entry is cleared, not erased: the posing walk may be running over the
// list; the next rebuild drops it.
void qx_Model::forgetJointControl(qx_JointControl* control) {
    for (qx_JointControl*& entry : jointControls_)
        if (entry == control) entry = nullptr;
    controlsChanged_ = true;
}

Light* qx_Model::getEntry(int32_t index) const {
    return index >= 0 && index < numEntries() ? lights_[size_t(index)] : nullptr;
}

int32_t qx_Model::numSubMeshes() const { return mesh_ ? v_Mesh_numSubMeshes(mesh_) : 0; }

GeometryRef* qx_Model::getSubMesh(int32_t index) const { return mesh_ ? v_Mesh_getSubMesh(mesh_, index) : nullptr; }

int qx_Model::getTypeId() { return kClassModel; }

// The weak count on the engine object keeps the game object's memory too.
void qx_Model::setType(wire_Object* type) {
    if (type && !type->engine) type = nullptr;
    if (type == type_) return;
    if (type) u_Refcount_weakRef(type->engine);
    wire_Object* old = type_;
    type_ = type;
    if (old) u_Refcount_weakDeref(old->engine);
}

// A dead type reads as null here while type_ still points to it, which finalize() relies on to
// give the mesh back.
wire_Object* qx_Model::type() const { return type_ && !type_->isDead() ? type_ : nullptr; }

bool qx_Model::isSynchronized() { return isBound() && !wire_Object_isNonSynchronized(object()); }

void qx_Model::constructObject() {
    table = &kScriptTable;
    wire_Object_shouldAge_bool(object(), true);
    // A model whose orientations are not sent faces where it moves.
    behaviourFlags_ = orientationKind() == 0 ? kAutoface : 0;
    visibility_ = kVisibilityUnknown;
    controlsChanged_ = false;
    jointsChanged_ = true;
    qx_Game* game = qx_Game::getGame();
    visibilityTestsOn_ = game && game->isClient();
    spareValue = 0.4f;
    spareWord = 0;
    lastAgedFrame_ = -1;
    wire_Object::constructObject();
}

void qx_Model::destroy() {
    if (isDead()) return;
    // Keeps the model alive to the end of this method, whatever the calls below let go of.
    u_RefPtr<qx_Model> hold(this);
    qx_Game* game = qx_Game::getGame();
    if (qx_ModelType* t = modelType(); t && !(game && game->isServer()))
        givePlaySound(t->sound(ModelTypeRecord::kSoundDestroy));
    if (ModelScene* s = getScene()) s->removeModel(this);
    std::vector<u_RefPtr<wire_Object>> controllers;
    // The swap lets the loop run over a local list, so a controller that changes controllers_
    // while being destroyed cannot upset it.
    controllers.swap(controllers_);
    for (auto& c : controllers)
        if (c && !c->isDead()) c->destroy();
    controllers.clear();
    // The owning controller takes its bound out of the collision system and
    // lets go of the joints its hit mesh follows, which go with the model.
    if (qx_ModelController* owner = liveOwningController()) {
        u_RefPtr<qx_ModelController> holdOwner(owner);
        owner->setModel(nullptr);
    }
    releaseHeld();
    wire_Object::destroy();
}

// Leaves the joint tree, mesh and type alone; finalize() releases those after this has run,
// directly or through destroy().
void qx_Model::releaseHeld() {
    controllers_.clear();
    jointControls_.clear();
    poseSteps_.clear();
    meshJoints_.clear();
    otherDrivenJoints_.clear();
    lights_.clear();
    setOwningController(nullptr);
    releaseSounds();
}

void qx_Model::finalize() {
    // A model whose construction failed is dead without having been
    // destroyed: its controllers hold it weakly, so what it holds must go
    // here or neither would.
    if (!isDead())
        destroy();
    else
        releaseHeld();
    setRootJoint(nullptr);
    // A type that died first still knows how its meshes go: the weak
    // reference keeps the object until the model lets it go.
    if (mesh_) {
        // Uses type_ and not type(), which would give null for a dead type. The mesh must go
        // before setType(nullptr) drops the weak reference.
        if (auto* t = dynamic_cast<qx_ModelType*>(type_)) t->releaseModelMesh(this);
        else std::fprintf(stderr, "***qx_Model::finalize:Error - NULL type.  Could not destroy mesh.\n");
    }
    setType(nullptr);
    wire_Object::finalize();
}

wire_Version* qx_Model::cloneMainVersion() {
    qx_ModelVersion* main = state();
    return main ? main->clone() : nullptr;
}

void qx_Model::createdFrom(wire_Observer* observer) {
    if (!type()) {
        destroy();
        return;
    }
    wire_Object::createdFrom(observer);
    if (qx_ModelVersion* main = state()) main->setPickupMode((main->state & qx_ModelVersion::kPickupDisplay) != 0);
}

void qx_Model::integrateMotion(const u_Time& time) {
    if (qx_ModelVersion* main = state()) main->integrateMotion(time);
}

void qx_Model::setOrientationKind(int kind) {
    modelFlags_ = std::uint8_t((modelFlags_ & ~kEncodingMask) | (kind & kEncodingMask));
}

void qx_Model::setHidden(bool hidden) {
    if (qx_ModelVersion* main = state()) main->setHidden(hidden);
}



qx_ModelVersion* qx_Model::getTransform(Quaternion& rotation, vec3& position) const {
    // Without a main version, rotation and position are left as they were, so callers must test
    // the result or start from usable values; getFrame() returns a default JointPose then.
    qx_ModelVersion* main = state();
    if (main) {
        rotation = main->orientation.quaternion;
        position = main->position;
    }
    return main;
}

float qx_Model::getRelevance(wire_Observer* observer, int mode) {
    if (auto* client = dynamic_cast<qx_Client*>(observer)) return client->getRelevance(this, mode);
    return wire_Object::getRelevance(observer, mode);
}

JointPose qx_Model::getFrame() const {
    JointPose pose;
    getTransform(pose.q, pose.position);
    return pose;
}

// Moves the model without calling resetMotion(); setFrame() is the variant that does.
void qx_Model::setTransform(const Quaternion& rotation, const vec3& position) {
    qx_ModelVersion* main = state();
    if (!main) return;
    main->position = position;
    main->orientation.set(rotation);
}

void qx_Model::setFrame(const JointPose& pose) {
    setTransform(pose.q, pose.position);
    if (qx_ModelVersion* main = state()) main->resetMotion();
}

void qx_Model::setAcceleration(const vec3& a) {
    qx_ModelVersion* main = state();
    if (!main) return;
    main->acceleration = a;
    main->resetMotion();
}

bool qx_Model::getAxisVelocity(vec3& out, unsigned axes) const {
    out.setZero();
    qx_ModelVersion* main = state();
    if (!main || !(axes & 56)) return false;
    // 56 is 8 + 16 + 32, one bit for each model axis. With all three set the parts would add up to
    // the whole velocity, so it is returned without building the matrix.
    if ((axes & 56) == 56) {
        out = main->velocity;
        return true;
    }
    mat3 r;
    main->orientation.quaternion.toMatrix(r);
    // Bit 16 picks column 0, bit 8 column 1 and bit 32 column 2. For an unrotated model with
    // velocity (3, 4, 0), axes 16 gives along = 3 and out = (3, 0, 0). The result stays in the
    // velocity's own coordinates, not the model's.
    const int columns[3] = {(axes & 16) ? 0 : -1, (axes & 8) ? 1 : -1, (axes & 32) ? 2 : -1};
    for (int c : columns) {
        if (c < 0) continue;
        const vec3 axis = r.column(c);
        const float along = main->velocity.dot(axis);
        out.set(out.x + axis.x * along, out.y + axis.y * along, out.z + axis.z * along);
    }
    return true;
}

void qx_Model::forceGroups(unsigned groups, wire_Observer* observer) {
    if (wire_World* world = getWorld()) world->forceGroups(this, groups, observer);
}
void qx_Model::forceTransformGroups(wire_Observer* observer) { forceGroups(3, observer); }
void qx_Model::forceRotationGroups(wire_Observer* observer) { forceGroups(12, observer); }
void qx_Model::forceMotionGroups(wire_Observer* observer) { forceGroups(15, observer); }

int qx_Model::_saveFixupCount() { return wire_Object::_saveFixupCount() + 1; }
// Ten of the 14 bytes are the two flag bytes and the two four-byte values written by
// _saveSerialize(); the other four are for the type reference, which is also the one extra fixup.
// Change these together.
int qx_Model::_saveSerializeLength() { return wire_Object::_saveSerializeLength() + 14; }

// The order must match what the stream constructor reads: type, modelFlags_, behaviourFlags_,
// spareValue, spareWord, the last two low byte first.
bool qx_Model::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Object::_saveSerialize(cursor, fixups)) return false;
    writeObjectRef(cursor, fixups, type());
    *(*cursor)++ = char(modelFlags_);
    *(*cursor)++ = char(behaviourFlags_);
    for (std::uint32_t value : {std::bit_cast<std::uint32_t>(spareValue), spareWord})
        for (int b = 0; b < 4; ++b) *(*cursor)++ = char(std::uint8_t(value >> (8 * b)));
    return true;
}

wire_Object* createModelObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_Model>(cursor, end, fromSave);
}


ModelScene* qx_Model::getScene() const {
    qx_ModelType* t = modelType();
    return t ? t->scene() : nullptr;
}

void qx_Model::setMaterialMap(const char* name) {
    qx_ModelType* t = modelType();
    const int32_t index = t ? t->findMaterialMap(name) : 0;
    // The map index sits from bit 3 up, so index 2 is stored as 16. The cast to one byte leaves
    // room for 0 to 31.
    modelFlags_ = std::uint8_t((modelFlags_ & kEncodingMask) | (index << 3));
}

void qx_Model::setRandomBounce(bool on) {
    behaviourFlags_ = std::uint8_t(on ? behaviourFlags_ | kRandomBounce : behaviourFlags_ & ~kRandomBounce);
}

void qx_Model::applyGravity(ModelScene* scene) {
    qx_ModelVersion* main = state();
    qx_ModelType* t = modelType();
    if (!main || !t || !scene || !(main->state & qx_ModelVersion::kGravity)) return;
    // Adds to what is there, so each call counts again: with gravity 0.5 and a scene value of -20,
    // one call adds -10 and two add -20.
    main->acceleration.z += t->gravity * scene->verticalGravity();
}

const float* qx_Model::getViewBounds() const { return mesh_ ? v_Mesh_getViewBounds(mesh_) : nullptr; }

void qx_Model::setViewBounds(const float bounds[6]) {
    if (!mesh_ || !bounds) return;
    v_Mesh_setViewBounds(mesh_, bounds);
    // Runs once the mesh has the new bounds, so the update does not work from the old ones.
    updateVisibility();
}
