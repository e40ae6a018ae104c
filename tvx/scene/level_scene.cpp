/*
 * Holds the parts of a running level and ties them to one lifetime. setSceneModel() takes the
 * level's model and builds the collision system, the game modes and, on the server, the waypoints
 * from it; activate() then installs the scene controller and starts the scripts. Types are held by
 * reference in registries, while models and scene objects are held weakly, so walks over those
 * check for dead entries. Damage type names learned by a local scene are copied into its main
 * version. destroy() takes the parts down in a fixed order, and the destructor frees what is left
 * if destroy() did not run.
 */
#include "tvx/scene/level_scene.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <utility>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/game/monster_starts.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/effects/effect_type.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/models/camera_view.h"
#include "tvx/models/model.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/level_scene_version.h"
#include "tvx/scene/map_object_type.h"
#include "tvx/scene/navigation_map.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/engine.h"
#include "vorn2/geometry.h"
#include "vorn2/multifile.h"
#include "vorn2/runtime.h"
#include "vorn2/script.h"
#include "vorn2/sound.h"
#include "vorn2/streams.h"
#include "vorn2/wire_object.h"

qx_Scene::qx_Scene(qx_Game* game, const char*, bool makeVersion) {
    clearFields();
    game_ = game;
    server_ = game && game->isServer();
    // Without makeVersion, or unbound, the scene stops at cleared fields and makes no version.
    // Otherwise the new version gets the damage type names before it is passed on.
    if (!makeVersion || !isBound()) return;
    constructObject();
    qx_SceneVersion* version = newVersion();
    version->damageTypes = damageTypes_.entries();
    constructReceivedVersion(this, static_cast<wire_Version*>(version));
}

qx_Scene::~qx_Scene() {
    // With false a running thread isn't terminated, just dereferenced; destroy() passes true.
    releaseScriptThread(false);
    letModelsGo();
    stopSceneSounds();
    // A scene that was never destroyed (its world went first) still owns
    // what it built.
    delete collision_;
    collision_ = nullptr;
    delete navigation_;
    navigation_ = nullptr;
    if (ownRoomGraph_) delete_v_RoomGraph(ownRoomGraph_);
    ownRoomGraph_ = nullptr;
}

void qx_Scene::clearFields() {
    table = &kScriptTable;
    game_ = qx_Game::getGame();
    server_ = game_ && game_->isServer();
    engineScene_ = nullptr;
    collision_ = nullptr;
    ownRoomGraph_ = nullptr;
    renderBegun_ = false;
    gravity_[0] = gravity_[1] = gravity_[2] = 0;
    effectTypeCount_ = modelTypeCount_ = particleTypeCount_ = 0;
}

int qx_Scene::getTypeId() { return kClassScene; }

bool qx_Scene::isLocal() const { return isBound() && wire_Object_isLocal(object()); }

void qx_Scene::constructObject() {
    releaseScriptThread(false);
    renderBegun_ = false;
    wire_Object_shouldAge_bool(object(), true);
    gravity_[0] = gravity_[1] = 0;
    gravity_[2] = kDefaultGravity;
    // Freed: every constructor clears them first, and an abandoned load
    // makes the scene afresh after its post-load steps built them.
    delete collision_;
    collision_ = nullptr;
    if (ownRoomGraph_) delete_v_RoomGraph(ownRoomGraph_);
    ownRoomGraph_ = nullptr;
    engineScene_ = nullptr;
    wire_Object::constructObject();
}

void qx_Scene::finalize() {
    // destroy() does nothing on an unbound object, so it has to run before the base class
    // finalizes.
    if (isBound() && !wire_Object_isDestroyed_const(object())) destroy();
    wire_Object::finalize();
}

void qx_Scene::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    // Replaces the third component alone; the other two keep the 0 that constructObject() gave
    // them.
    if (name && value && kind == kGodNumber && std::string_view(name) == "gravity") gravity_[2] = value->number;
}

// ---- registries

namespace {

// The type's own name is its key.
std::string typeName(wire_Object* type) {
    const char* name = type ? type->getName() : nullptr;
    return name ? name : "";
}

wire_Object* found(const qx_Scene::Types& map, const char* name) {
    if (!name || !*name) return nullptr;
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second.get();
}

}  // namespace

// A second type of the same name replaces the first, so the count is taken from the map's size and
// not raised by one. A scene that isn't local leaves the count as it is.
void qx_Scene::enterType(Types& map, int32_t& count, wire_Object* type) {
    if (!type) return;
    map[typeName(type)] = qx_ListedType<wire_Object>(type);
    if (isLocal()) count = int32_t(map.size());
    // Told once the type counts among those received.
    if (game_) game_->onSceneObjectAdded(type);
}

void qx_Scene::registerModelType(qx_ModelType* type) {
    if (!type) return;
    modelTypes_[type->name()] = qx_ListedType<qx_ModelType>(type);
    if (isLocal()) modelTypeCount_ = int32_t(modelTypes_.size());
    if (game_) game_->onSceneObjectAdded(type);
}
void qx_Scene::registerEffectType(wire_Object* type) { enterType(effectTypes_, effectTypeCount_, type); }
void qx_Scene::registerParticleSystemType(wire_Object* type) { enterType(particleTypes_, particleTypeCount_, type); }

qx_ModelType* qx_Scene::findModelType(const char* name) {
    if (!name || !*name) return nullptr;
    auto it = modelTypes_.find(name);
    return it == modelTypes_.end() ? nullptr : it->second.get();
}

// ---- damage types

void qx_Scene::noteDamageTypes() {
    if (!isLocal()) return;
    // The calls that end here can append names but not remove or reorder them, so a different size
    // is enough to show that the version's copy is out of date. A lookup of known names copies
    // nothing.
    if (auto* main = dynamic_cast<qx_SceneVersion*>(getMainVersion());
        main && main->damageTypes.size() != damageTypes_.entries().size())
        main->damageTypes = damageTypes_.entries();
}

uint32_t qx_Scene::damageTypeMask(const char* names) {
    const uint32_t mask = damageTypes_.mask(names);
    noteDamageTypes();
    return mask;
}

uint32_t qx_Scene::damageTypeBit(const char* name) {
    const uint32_t bit = damageTypes_.bit(name);
    noteDamageTypes();
    return bit;
}

uint32_t qx_Scene::addDamageType(const char* name) {
    const uint32_t bit = damageTypes_.add(name);
    noteDamageTypes();
    return bit;
}

bool qx_Scene::hasDamageType(const char* names, uint32_t mask) {
    const bool has = damageTypes_.has(names, mask);
    noteDamageTypes();
    return has;
}

// The given names go first, so each gets the bit of its position in that list; names known only
// here move behind them and may change bits. With fire, ice given and ice, acid held, the result
// is fire 1, ice 2, acid 4, where ice had been 1. Masks worked out before the call still carry the
// old bits.
void qx_Scene::adoptDamageTypes(const std::vector<std::string>& names) {
    const std::vector<std::string> mine = damageTypes_.entries();
    DamageTypes merged;
    for (const std::string& n : names) merged.add(n.c_str());
    for (const std::string& n : mine)
        if (std::find(names.begin(), names.end(), n) == names.end()) merged.add(n.c_str());
    damageTypes_ = merged;
}

wire_Object* qx_Scene::getEffectType(const char* name) const {
    wire_Object* type = found(effectTypes_, name);
    if (!type) std::cerr << "Could not find effect " << (name ? name : "") << std::endl;
    return type;
}

wire_Object* qx_Scene::getParticleSystemType(const char* name) const { return found(particleTypes_, name); }

void qx_Scene::registerObject(wire_Object* object) {
    if (!object || !object->isBound()) return;
    sceneObjects_.try_emplace(wire_Object_getKey(object->object()), object);
}

void qx_Scene::pruneObjects() {
    std::erase_if(sceneObjects_, [](const auto& entry) { return entry.second.isDead(); });
}

void qx_Scene::addModel(qx_Model* model) {
    if (!model) return;
    // The level's own model is not entered in models_: it has its map object types and navigation
    // map read here and becomes the scene model through setSceneModel(). That is why letModelsGo()
    // and destroy() treat it separately.
    if (auto* level = dynamic_cast<qx_SceneModel*>(model)) {
        readMapObjectTypes(level);
        readNavigationMap(level->packPath());
        return;
    }
    models_.try_emplace(model, model);
    model->setScene(this);
}

void qx_Scene::readMapObjectTypes(qx_SceneModel* model) {
    // Paired with resumeDigest() at the end, so no path in between may return early.
    if (game_) game_->suspendDigest();
    if (ModelJoint* root = model->rootJoint()) {
        std::vector<qx_MonsterStartJoint*> starts;
        collectMonsterStartJoints(root, starts);
        // These names are the filter that createChild() applies while the file is read: of the
        // descriptions in it, only those the level's monster starts ask for become types.
        for (qx_MonsterStartJoint* start : starts) mapObjectNames_.insert(start->spawnTypeName().c_str());
    }
    // A start without a type name would otherwise keep the set from being empty, and createChild()
    // would accept an empty label.
    mapObjectNames_.erase("");
    if (!mapObjectNames_.empty()) {
        GodFileReader reader;
        reader.readFile(this, kMapObjectsFile, 0);
    }
    // With the set empty, createChild() refuses every label until the next read.
    mapObjectNames_.clear();
    if (game_) game_->resumeDigest();
}

v_GODFileObject* qx_Scene::createChild(const char* typeName, const char* label) {
    if (!typeName || std::string_view(typeName) != "MapObject" || !label || !mapObjectNames_.count(label))
        return nullptr;
    // The type registers itself with this scene as it is made: the registry
    // keeps it.
    u_RefPtr<qx_MapObjectModelType> type(new qx_MapObjectModelType(label, this, true));
    // A plain pointer may be returned only if the registry holds this very type, because the local
    // reference ends with the function. An unbound type, or a label that leads to another type,
    // gives null.
    if (!type->isBound() || findModelType(label) != type.get()) return nullptr;
    wire_Object_setNonSynchronized(type->object());
    return type.get();
}

void qx_Scene::readNavigationMap(const std::string& pack) {
    // The old map goes before the pack is opened, so a pack that fails to open, lacks the entry or
    // holds an unreadable one leaves the scene with no navigation map instead of the previous
    // level's.
    delete navigation_;
    navigation_ = nullptr;
    GenericIORef* file = new_FileIO(pack.c_str(), 0);
    if (!file) return;
    MultiFileRef* archive = GenericOI_Status(file) == 0 ? new_MultiFile_GenericIO(file, 0) : nullptr;
    if (GenericIORef* entry = archive ? MultiFile_ReadFile(archive, "000.RAW") : nullptr) {
        auto* map = new NavMap(this);
        if (map->read(entry))
            navigation_ = map;
        else
            delete map;
        MultiFile_CloseFile(archive, entry);
    }
    if (archive) delete_MultiFile(archive);
    delete_GenericIO(file);
}

// Models keep a plain pointer to their scene: it goes before the scene does,
// also from a dead model (the weak reference keeps its memory).
void qx_Scene::letModelsGo() {
    for (auto& [key, model] : models_)
        if (model) model->setScene(nullptr);
    if (sceneModel_) sceneModel_->setScene(nullptr);
}

void qx_Scene::resetObjects() {
    pruneObjects();
    for (auto& [key, object] : sceneObjects_)
        if (auto* controller = dynamic_cast<qx_BoundedController*>(object.get())) controller->onSceneReset();
}

void qx_Scene::updateObjects() {
    qx_ModelController* controller = sceneController();
    // The scene controller steps before the other objects and is kept out of the snapshot below,
    // so it isn't stepped a second time.
    if (controller) controller->processInteractions();
    // An interaction step may add or end scene objects: walk a snapshot.
    std::vector<wire_Object*> objects;
    for (auto it = sceneObjects_.begin(); it != sceneObjects_.end();) {
        if (it->second.isDead()) {
            it = sceneObjects_.erase(it);
            continue;
        }
        if (it->second.get() != controller) objects.push_back(it->second.get());
        ++it;
    }
    for (wire_Object* object : objects) {
        auto found = sceneObjects_.find(wire_Object_getKey(object->object()));
        if (found == sceneObjects_.end() || found->second.get() != object || found->second.isDead()) continue;
        if (auto* bounded = dynamic_cast<qx_BoundedController*>(object)) bounded->processInteractions();
    }
    // Copied as references, the types stay valid even if a flush changes the registry. Flushing
    // after the interaction steps lets spawn requests made during them go out in the same update.
    std::vector<u_RefPtr<wire_Object>> types;
    for (const auto& [name, type] : effectTypes_) types.push_back(type);
    for (auto& type : types)
        if (auto* effect = dynamic_cast<qx_EffectType*>(type.get()); effect && !effect->isDead())
            effect->flushSpawnRequests();
}

void qx_Scene::addPendingTouch(qx_BoundedController* controller) {
    if (!controller) return;
    // Taking out an earlier entry first keeps a controller in the list at most once and moves it
    // to the end.
    pendingTouches_.remove_if([controller](const auto& entry) { return entry.get() == controller; });
    pendingTouches_.emplace_back(controller);
}

void qx_Scene::processPendingTouches() {
    for (auto it = pendingTouches_.begin(); it != pendingTouches_.end();) {
        // An entry stays while removeFinishedTouches() returns true. The test for a dead
        // controller comes first, so the call isn't made on one.
        if (it->isDead() || !(*it)->removeFinishedTouches())
            it = pendingTouches_.erase(it);
        else
            ++it;
    }
}

void qx_Scene::removeModel(qx_Model* model) { removeObject(model); }

void qx_Scene::removeObject(wire_Object* object) {
    if (!object) return;
    if (object == sceneModel_.get()) {
        // The room graph and the collision system were built on the scene
        // model's geometry, which goes with it.
        sceneModel_->setScene(nullptr);
        sceneModel_.reset();
        delete collision_;
        collision_ = nullptr;
        if (ownRoomGraph_) delete_v_RoomGraph(ownRoomGraph_);
        ownRoomGraph_ = nullptr;
        waypoints_.clear();
        return;
    }
    if (auto* model = dynamic_cast<qx_Model*>(object)) {
        // A model this scene doesn't list keeps its scene pointer, which may belong to another
        // scene.
        if (models_.erase(model) > 0) model->setScene(nullptr);
        return;
    }
    if (object->isBound()) {
        auto it = sceneObjects_.find(wire_Object_getKey(object->object()));
        // The key alone is not enough: registerObject() keeps the first object entered under a
        // key, so the entry may belong to a different object and must then stay.
        if (it != sceneObjects_.end() && it->second.get() == object) sceneObjects_.erase(it);
    }
}

// The slot is the iterator of the new entry, which lets removeLight() erase it without a search. A
// slot can be given back once; after that it is no longer valid.
qx_Scene::LightSlot qx_Scene::addLight(Light* light) { return lights_.insert(lights_.end(), light); }

void qx_Scene::removeLight(LightSlot slot) { lights_.erase(slot); }

// ---- the level's structures

qx_Model* qx_Scene::sceneModel() const { return sceneModel_.isDead() ? nullptr : sceneModel_.get(); }

qx_SceneModel* qx_Scene::sceneModel() {
    // The const overload just answers null for a dead model; this one also drops the weak
    // reference, which would otherwise hold on to the model's memory.
    if (sceneModel_ && sceneModel_.isDead()) sceneModel_.reset();
    return sceneModel_.get();
}

qx_ModelController* qx_Scene::sceneController() {
    if (sceneController_ && sceneController_.isDead()) sceneController_.reset();
    return sceneController_.get();
}

void qx_Scene::setSceneModel(qx_SceneModel* model) {
    // While a scene model or scene controller is alive a further call does nothing, so the model
    // has to be set before activate(), which passes it to the new controller.
    if (sceneModel() || sceneController()) return;
    sceneModel_ = u_WeakPtr<qx_SceneModel>(model);
    if (!model) return;
    if (game_) game_->onSceneObjectAdded(model);
    // Tested after the game has been told, so that nothing is built on a model that ended during
    // that call.
    if (model->isDead()) return;
    model->setScene(this);
    // The engine scene and the pack path must be in place before the next steps:
    // buildSceneStructures() reads both, and readGameModes() opens the pack by its path.
    engineScene_ = model->engineScene();
    packPath_ = model->packPath();
    buildSceneStructures();
    readGameModes();
    if (server_) collectWaypoints();
}

void qx_Scene::collectWaypoints() {
    // The list holds plain pointers to joints of the scene model, which is why removeObject()
    // empties it when that model goes.
    waypoints_.clear();
    qx_SceneModel* model = sceneModel();
    ModelJoint* root = model ? model->rootJoint() : nullptr;
    if (!root) return;
    std::vector<ModelJoint*> joints;
    root->collectByType(joints, qx_Joint::kWaypoint);
    // Joints without a name are left out, since findWaypoints() selects by name.
    for (ModelJoint* joint : joints)
        if (auto* waypoint = dynamic_cast<qx_WaypointJoint*>(joint); waypoint && waypoint->waypointName().length() > 0)
            waypoints_.push_back(waypoint);
}

void qx_Scene::findWaypoints(std::vector<qx_WaypointJoint*>& out, const char* name, const vec3& point,
                             float minDistance, float maxDistance) {
    out.clear();
    if (!collision_ || !name || !sceneModel()) return;
    // Squared distances are compared, which saves the root, and both limits are open. With limits
    // 2 and 5 a waypoint 3 away has 9, between 4 and 25, and is taken; one exactly 5 away is not.
    // A minimum of 0 leaves out a waypoint at the point itself.
    const double low = double(minDistance) * minDistance, high = double(maxDistance) * maxDistance;
    for (qx_WaypointJoint* waypoint : waypoints_) {
        if (std::strcmp(waypoint->waypointName().c_str(), name) != 0) continue;
        const vec3& p = waypoint->world().forward.position;
        const double dx = double(p.x) - point.x, dy = double(p.y) - point.y, dz = double(p.z) - point.z;
        const double d2 = dx * dx + dy * dy + dz * dz;
        if (low < d2 && d2 < high) out.push_back(waypoint);
    }
}

void qx_Scene::deactivate() {
    qx_ModelController* controller = sceneController();
    // A scene that isn't local has no say over the controller's life and just lets go of its
    // reference.
    if (controller && isLocal()) controller->destroy();
    sceneController_.reset();
}

void qx_Scene::activate(uint32_t requiredGroups, qx_ModelController* given) {
    deactivate();
    // A local scene asks the game for a controller and ignores the one given; any other scene
    // adopts the given one, which may be null. If the game makes none, the old controller is
    // already gone and the scripts aren't started.
    if (isLocal()) {
        // A plain reference: the controller may have been referenced while
        // it was made, and then its construction count is gone.
        u_RefPtr<qx_ModelController> controller(game_ ? game_->createSceneController(this, requiredGroups) : nullptr);
        if (!controller) {
            slog("^1qx_Scene::activate - the game made no scene controller: the level does not start");
            return;
        }
        sceneController_ = u_WeakPtr<qx_ModelController>(controller.get());
        controller->setModel(sceneModel());
        // The scene holds the controller weakly and the local reference ends with this block, so a
        // reference is handed to the game here.
        if (game_) game_->giveObject(u_RefPtr<wire_Object>(controller.get()));
        registerObject(controller.get());
    } else {
        sceneController_ = u_WeakPtr<qx_ModelController>(given);
    }
    if (collision_) collision_->setRequiredGroups(requiredGroups);
    startScripts();
}

int32_t qx_Scene::isPotentiallyVisible(qx_Model* model, const float* transform) {
    qx_SceneModel* level = sceneModel();
    if (!model || !level || !engineScene_) return 0;
    if (model == level) return 1;
    // -1 means not known: between render() and the next beginRender() there is no view to test
    // against. The scene model counts as visible even then, and a null model, or a scene without
    // its level, gives 0 before this point.
    if (!renderBegun_) return -1;
    if (!model->mesh()) return 0;
    return BaseScene_isPotentiallyVisible(engineScene_, static_cast<MeshInstanceRef*>(model->mesh()), transform) ? 1
                                                                                                                 : 0;
}

void qx_Scene::installModelHooks() {
    // The hooks capture nothing and reach the scene through the model they are given, so one set
    // serves all scenes. A model whose scene pointer has been cleared gets -1, the same answer as
    // outside rendering.
    qx_Model::SceneHooks hooks;
    // A model lives while its type does and the type's owner, the scene.
    hooks.hasScene = [](const qx_Model* model) {
        auto* type = dynamic_cast<qx_ModelType*>(model->type());
        return type && type->owner() != nullptr;
    };
    hooks.isPotentiallyVisible = [](qx_Model* model, const float* transform) -> int32_t {
        auto* scene = dynamic_cast<qx_Scene*>(model->scene());
        return scene ? scene->isPotentiallyVisible(model, transform) : -1;
    };
    qx_Model::setSceneHooks(hooks);
}

void qx_Scene::removeModelHooks() { qx_Model::setSceneHooks(qx_Model::SceneHooks{}); }

v_RoomGraphRef* qx_Scene::roomGraph() const {
    if (engineScene_)
        if (v_RoomGraphRef* graph = BaseScene_getRoomGraph(engineScene_)) return graph;
    return ownRoomGraph_;
}

bool qx_Scene::buildSceneStructures() {
    qx_SceneModel* model = sceneModel();
    if (!model) return false;
    v_RoomGraphRef* graph = engineScene_ ? BaseScene_getRoomGraph(engineScene_) : nullptr;
    // The engine scene's graph is preferred and stays the engine's. One read from the pack goes
    // into ownRoomGraph_, which this scene must delete; roomGraph() chooses in the same order.
    if (!graph) {
        if (ownRoomGraph_) delete_v_RoomGraph(ownRoomGraph_);
        ownRoomGraph_ = new_v_RoomGraph();
        std::vector<GeometryRef*> subMeshes;
        for (int32_t i = 0; i < model->numSubMeshes(); ++i) subMeshes.push_back(model->getSubMesh(i));
        if (ownRoomGraph_)
            v_RoomGraph_readRoomGraph_pccahr(ownRoomGraph_, packPath_.c_str(), subMeshes.data(),
                                             int32_t(subMeshes.size()));
        graph = ownRoomGraph_;
    }
    GenericIORef* file = new_FileIO(packPath_.c_str(), 0);
    if (!file) return false;
    if (GenericOI_Status(file) != 0) {
        delete_GenericIO(file);
        return false;
    }
    MultiFileRef* archive = new_MultiFile_GenericIO(file, 0);
    // The old collision system is replaced only once the pack has opened; the failed returns above
    // leave it in place.
    delete collision_;
    collision_ = new qx_ScenePS(graph);
    // A file that opens but yields no archive still gives a collision system, with nothing loaded
    // into it, and the result is true.
    if (archive) {
        collision_->load(archive);
        delete_MultiFile(archive);
    }
    delete_GenericIO(file);
    return true;
}

void qx_Scene::readGameModes() {
    gameModes_.clear();
    if (!sceneModel()) return;
    gameModes_.readPack(packPath_.c_str());
}

bool qx_Scene::castRay(const float start[3], const float end[3], uint32_t flags, const BoundOwner* ignore) {
    // True stands for a clear ray, as in qx_CollisionMap::castRay(), so with no collision system
    // or in a dead scene nothing blocks it.
    if (!collision_ || isDead()) return true;
    RayCastResult result;
    return collision_->castRay(result, start, end, flags, false, ignore, nullptr, nullptr);
}

// ---- rendering

void qx_Scene::beginRender(CameraView* view) {
    // Cleared first, so that a call that returns early doesn't leave the flag from an earlier
    // frame: render() then does nothing and isPotentiallyVisible() answers -1 for ordinary models.
    renderBegun_ = false;
    if (!sceneModel() || !engineScene_ || !view) return;
    BaseScene_beginRender(engineScene_, view->getEngineCamera());
    renderBegun_ = true;
}

void qx_Scene::render() {
    if (!renderBegun_) return;
    // One beginRender() pays for one render(); a second call without a new begin returns above.
    renderBegun_ = false;
    if (sceneModel() && engineScene_) BaseScene_render(engineScene_);
}

// ---- sounds

void qx_Scene::startSceneSounds() {
    qx_SceneModel* model = sceneModel();
    ModelJoint* root = model ? model->rootJoint() : nullptr;
    qx_SoundSystemRef** cell = qx_SoundSystem_getSystem();
    qx_SoundSystemRef* system = cell ? *cell : nullptr;
    // A server starts no scene sounds, and neither does a peer without a sound system or a scene
    // model.
    if (server_ || !root || !system) return;
    std::vector<ModelJoint*> joints;
    root->collectByType(joints, qx_Joint::kSound);
    for (ModelJoint* joint : joints) {
        // The joint's name is also the name of the sound to look up, so an unnamed joint has
        // nothing to play.
        if (joint->name().length() == 0) continue;
        qx_SoundRef** sound = qx_SoundSystem_getSound_pchar(system, joint->name().c_str());
        qx_SoundInstanceRef** made = qx_SoundSystem_newInstance_rSAPI(system, sound ? *sound : nullptr);
        qx_SoundInstanceRef* instance = made ? *made : nullptr;
        if (!instance) continue;
        if (!u_MTRefcount_isDead(instance)) {
            const vec3& p = joint->world().forward.position;
            const float at[3] = {p.x, p.y, p.z};
            qx_SoundInstance_setPosition(instance, at);
            // Playing, the instance's reference becomes the list's.
            qx_SoundInstanceRef** playing = qx_SoundSystem_play_rSIAPI(system, instance);
            if (playing && *playing == instance) {
                sceneSounds_.push_back(instance);
                continue;
            }
        }
        // Reached by an instance that was dead or that play did not hand back. Its reference did
        // not pass to the list and has to be dropped here.
        u_MTRefcount_deref(instance);
    }
}

void qx_Scene::stopSceneSounds() {
    std::vector<qx_SoundInstanceRef*> sounds;
    // Swapped out before the release, so the member list is already empty if dropping a reference
    // leads back here, and no instance is released twice.
    sounds.swap(sceneSounds_);
    for (qx_SoundInstanceRef* s : sounds)
        if (s) u_MTRefcount_deref(s);
}

// The list takes over one reference from the caller, because stopSceneSounds() drops one for each
// entry.
void qx_Scene::addSceneSound(qx_SoundInstanceRef* instance) { sceneSounds_.push_back(instance); }

// ---- life

void qx_Scene::releaseScriptThread(bool terminate) {
    // The member is null before the thread is terminated, so a nested call finds nothing and the
    // reference is dropped once.
    v_ScriptThread* thread = std::exchange(scriptThread_, nullptr);
    if (!thread) return;
    if (terminate && !u_Refcount_isDead(thread)) v_ScriptThread_terminate(thread, V_SCRIPT_THREAD_FINISHED);
    u_Refcount_deref(thread);
}

void qx_Scene::destroy() {
    // A repeated call ends here, so the steps below run once per bound object.
    if (!isBound() || wire_Object_isDestroyed_const(object())) return;
    releaseScriptThread(true);
    pruneObjects();
    // Touches are cleared while the scene's list of its objects still exists; the lists are
    // emptied right after.
    for (auto& [key, object] : sceneObjects_)
        if (auto* controller = dynamic_cast<qx_BoundedController*>(object.get())) controller->clearTouches();
    sceneObjects_.clear();
    pendingTouches_.clear();
    letModelsGo();
    mapObjectNames_.clear();
    slog("qx_Scene::destroy %d models, %d modeltypes", int(models_.size()), int(modelTypes_.size()));
    std::map<const qx_Model*, u_WeakPtr<qx_Model>> models;
    // The entries move to a local map before they are destroyed, so a model that calls back into
    // removeObject() finds an empty models_ and can't erase the entry being walked. The type
    // registries below are emptied in the same way.
    models.swap(models_);
    for (auto& [key, model] : models)
        if (!model.isDead()) model->destroy();
    models.clear();
    if (qx_SceneModel* model = sceneModel()) model->destroy();
    sceneModel_.reset();
    delete navigation_;
    navigation_ = nullptr;
    {
        // Model types go after the models, which depend on them. The block ends the local map's
        // references before the effect and particle types are destroyed.
        ModelTypes types;
        types.swap(modelTypes_);
        for (auto& [name, type] : types)
            if (type && !type->isDead()) type->destroy();
    }
    for (auto* map : {&effectTypes_, &particleTypes_}) {
        Types types;
        types.swap(*map);
        for (auto& [name, type] : types)
            if (type && !type->isDead()) type->destroy();
    }
    if (engineScene_) Engine_DeleteScene(Engine_GetEngine(), engineScene_);
    engineScene_ = nullptr;
    stopSceneSounds();
    if (qx_ModelController* controller = sceneController()) controller->destroy();
    sceneController_.reset();
    delete collision_;
    collision_ = nullptr;
    if (ownRoomGraph_) delete_v_RoomGraph(ownRoomGraph_);
    ownRoomGraph_ = nullptr;
    wire_Object::destroy();
}
