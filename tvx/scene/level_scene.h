#pragma once
// The level scene: the replicated object a loaded level becomes. It keeps
// the level's registries (model, effect and particle-system types by name,
// the models of the level, the scene objects that take part in the
// interaction step), builds the level's structures from its scene model
// (room graph, collision system, game modes), draws through the engine's
// scene, and is the script object "BaseScene". One scene is current in the
// game at a time; the game object holds it.
//
// Types are held as replicated objects under their names: each kind of type
// registers itself with its owning scene when it is made.
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/shared/script_value.h"
#include "engine/scene/shared/light.h"
#include "tvx/effects/effect_scene.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/script_dispatch.h"
#include "tvx/framework/vec3.h"
#include "tvx/models/controller_scene.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/model_type.h"
#include "tvx/scene/damage_types.h"
#include "tvx/scene/game_modes.h"
#include "tvx/scene/scene_collision.h"
#include "vorn2/god.h"
#include "vorn2/scene.h"
#include "vorn2/sound.h"

// An entry of the scene's type registries: the registry's count and a weak
// count that keeps the type's memory while it is listed. The count is the
// one a type takes from its scene as it is made; a maker that adopts that
// same count and lets it go finalizes the type under the registry, which
// then reads it as absent and does not give its count back a second time.
template <class T>
class qx_ListedType {
public:
    qx_ListedType() = default;
    explicit qx_ListedType(T* type) : type_(type && type->engine ? type : nullptr) {
        if (!type_) return;
        u_Refcount_weakRef(type_->engine);
        u_Refcount_ref(type_->engine);
    }
    qx_ListedType(qx_ListedType&& other) noexcept : type_(std::exchange(other.type_, nullptr)) {}
    qx_ListedType& operator=(qx_ListedType&& other) noexcept {
        qx_ListedType(std::move(other)).swap(*this);
        return *this;
    }
    qx_ListedType(const qx_ListedType&) = delete;
    qx_ListedType& operator=(const qx_ListedType&) = delete;
    ~qx_ListedType() {
        T* type = std::exchange(type_, nullptr);
        if (!type) return;
        // The weak count goes last: the deref may finalize the type.
        if (!finalized(type)) u_Refcount_deref(type->engine);
        u_Refcount_weakDeref(type->engine);
    }

    // Null once the type is finalized.
    T* get() const { return type_ && !finalized(type_) ? type_ : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    operator u_RefPtr<T>() const { return u_RefPtr<T>(get()); }
    void swap(qx_ListedType& other) noexcept { std::swap(type_, other.type_); }

private:
    // Its strong count is gone (a destroyed object that is still counted
    // is not finalized).
    static bool finalized(T* type) {
        const char* state = u_Refcount_stateName(type->engine);
        return std::strcmp(state, "undead") == 0 || std::strcmp(state, "dead") == 0;
    }

    T* type_ = nullptr;
};

class BoundOwner;
class CameraView;
class qx_BoundedController;
class qx_ModelController;
class qx_WaypointJoint;
class qx_Game;
class qx_Model;
class qx_SceneModel;
class qx_SceneVersion;
class NavMap;
class ModelJoint;

class qx_Scene : public wire_Object,
                 public v_GODFileObject,
                 public v_ScriptObject,
                 public ControllerScene,
                 public ModelScene,
                 public qx_EffectScene {
public:
    static constexpr double kCreationWeight = 430.0;
    static constexpr float kDefaultGravity = -800.0f;
    // The level's map-object types, in the game folder.
    static constexpr const char* kMapObjectsFile = "mapobjects.god";

    // `name` names the level pack; the scene itself does not keep it.
    qx_Scene(qx_Game* game, const char* name, bool makeVersion);
    // From a peer's creation record or a saved record (level_scene_version.cpp).
    qx_Scene(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_Scene() override;
    using wire_Object::isDead;

    // ---- the replicated object
    void destroy() override;
    double diffNew() override { return kCreationWeight; }
    int getTypeId() override;
    const char* getTypeName() override { return "qx_Scene"; }
    wire_Version* cloneMainVersion() override;
    void constructObject() override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    void createdFrom(wire_Observer* observer) override;
    void finalize() override;
    // The damage-type list changes on the wire after the creation.
    bool hasGroups() override { return true; }
    bool isNetStatic() override { return false; }
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    // ---- the description block
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    // Only "MapObject" blocks while "mapobjects.god" is read, and only for
    // the types the level's monster starts name: a map-object type of this
    // scene's, local to this peer.
    v_GODFileObject* createChild(const char* typeName, const char* label) override;

    // ---- the script object "BaseScene"
    virtual bool callScriptMethod(const char* name, int count, v_ScriptValue* args, v_ScriptThread** thread);
    virtual bool getScriptValue(const char* name, v_ScriptValue* value);
    virtual bool setScriptValue(const char* name, v_ScriptValue* value);
    virtual bool isKindOf(const char* className);
    // Compiles the level script beside the pack and calls its entry, the
    // function named like the pack, in a new thread of the scene's.
    virtual void startScripts();
    // The native methods of "BaseScene", once at game start.
    static void registerScriptMethods();

    // ---- registries. Each takes the type's name as its key; an entry of
    // the same name is released and replaced.
    void registerModelType(qx_ModelType* type) override;
    void registerEffectType(wire_Object* type) override;
    void registerParticleSystemType(wire_Object* type);
    // Null for an empty or unknown name.
    qx_ModelType* findModelType(const char* name) override;
    // Null, with "Could not find effect NAME" on the error stream, for an
    // unknown name.
    wire_Object* getEffectType(const char* name) const override;
    wire_Object* findEffectType(const char* name) override { return getEffectType(name); }
    wire_Object* getParticleSystemType(const char* name) const override;
    // Name order.
    using ModelTypes = std::map<std::string, qx_ListedType<qx_ModelType>>;
    using Types = std::map<std::string, qx_ListedType<wire_Object>>;
    const ModelTypes& modelTypes() const { return modelTypes_; }
    const Types& effectTypes() const { return effectTypes_; }
    const Types& particleSystemTypes() const { return particleTypes_; }

    // A replicated object that takes part in the interaction step, once.
    void registerObject(wire_Object* object);
    // Drops dead scene objects.
    void pruneObjects();
    // Dead scene objects dropped, every other bounded controller told the
    // scene was reset.
    void resetObjects();
    // One frame's interaction step: the scene controller's, then every live
    // scene object's in key order (dead ones dropped).
    void updateObjects();
    // Each frame: controllers whose trigger events have all ended leave the
    // queue.
    void processPendingTouches();
    void addPendingTouch(qx_BoundedController* controller) override;
    size_t pendingTouchCount() const { return pendingTouches_.size(); }
    const std::map<unsigned, u_WeakPtr<wire_Object>>& sceneObjects() const { return sceneObjects_; }
    // A model of the scene's types joins the scene: the scene model brings
    // the level's navigation map, any other model joins the level's models
    // and is in this scene until it leaves it or the scene ends.
    void addModel(qx_Model* model) override;
    // Takes the model or scene object out of the registries; the scene model
    // itself clears the scene model.
    void removeModel(qx_Model* model) override;
    void removeObject(wire_Object* object);
    // ---- the scene's model types and models
    // The type of the name; a missing one made when asked (a level pack:
    // the scene model's type, or a character type for a pack that holds a
    // character's model info) and given to the world, with a log line.
    // Null for an empty name or a name that names no file.
    u_RefPtr<qx_ModelType> getModelType(const char* name, bool autoCreate);
    virtual u_RefPtr<qx_ModelType> newModelType(const char* name);
    // A model of the type, not given to the world.
    virtual u_RefPtr<qx_Model> spawnModelByName(const char* name);
    virtual u_RefPtr<qx_Model> spawnModelOfType(qx_ModelType* type);
    // A model of the type given to the world: its motion reset, at a frame
    // (position and orientation kept), or at a joint's world frame (its
    // position on the 1/8 grid). Null for a null type or joint.
    u_RefPtr<qx_Model> newModel(qx_ModelType* type);
    u_RefPtr<qx_Model> newModelAt(qx_ModelType* type, const JointPose& frame);
    u_RefPtr<qx_Model> newModelAtJoint(qx_ModelType* type, ModelJoint* joint);
    u_RefPtr<qx_Model> newModelByName(const char* name);
    u_RefPtr<qx_Model> newModelAtByName(const char* name, const JointPose& frame) override;
    u_RefPtr<qx_Model> newModelAtJointByName(const char* name, ModelJoint* joint);
    // A client's copy: the map-object types that monster starts name are
    // made ready once (a model made and ended at each enabled start).
    virtual void populate();

    // The level's navigation map, or null.
    NavMap* navigationMap() const { return navigation_; }
    size_t modelCount() const { return models_.size(); }

    // ---- dynamic lights: the records stay the caller's.
    using LightSlot = std::list<Light*>::iterator;
    LightSlot addLight(Light* light) override;
    void removeLight(LightSlot slot) override;
    const std::list<Light*>& lights() const { return lights_; }

    // ---- the level's structures
    // The scene model: nothing when one or a controller is set already. A
    // live model gives the engine scene (a client's), the collision system
    // and the game modes.
    virtual void setSceneModel(qx_SceneModel* model);
    qx_SceneModel* sceneModel();
    qx_Model* sceneModel() const override;
    // The room graph (the engine scene's, else the scene's own from the
    // scene model's sub-meshes) and the collision system from the pack;
    // false without a live scene model or when the pack cannot be opened.
    bool buildSceneStructures();
    // After a load the level's structures are not in the saved game: the
    // loaded scene model, its pack read again, has them built anew (engine
    // scene, room graph, collision system, navigation map, waypoints), so
    // that the level still collides and can be walked.
    void rebuildStructures(qx_SceneModel* model);
    // The live scene controller, or null.
    qx_ModelController* sceneController() override;
    qx_ScenePS* collisionSystem() override { return collision_; }
    // Starts the level: on the authoritative copy the game makes the scene
    // controller (without one the level does not start, with a log line);
    // a peer's copy keeps the controller it was given. Then the collision
    // system's required groups and the level script.
    virtual void activate(uint32_t requiredGroups, qx_ModelController* controller);
    virtual void deactivate();
    // The server's waypoints of the name whose squared distance d² from the
    // point lies strictly between min² and max², in the scene model's tree
    // order; none without a collision system.
    void findWaypoints(std::vector<qx_WaypointJoint*>& out, const char* name, const vec3& point, float minDistance,
                       float maxDistance);
    const std::vector<qx_WaypointJoint*>& waypoints() const { return waypoints_; }
    // The model's potential visibility this frame: 1 for the scene model,
    // -1 before the frame's rendering began, 0 without a mesh, an engine
    // scene or a scene model; else the engine's answer for the transform.
    int32_t isPotentiallyVisible(qx_Model* model, const float* transform);
    // What models ask of the scene they are in, while a game runs.
    static void installModelHooks();
    static void removeModelHooks();
    v_RoomGraphRef* roomGraph() const;
    SceneRef* engineScene() const { return engineScene_; }
    const std::string& packPath() const { return packPath_; }
    // The ray test of "BaseScene::castRay": true when the segment is clear;
    // true without a collision system.
    bool castRay(const float start[3], const float end[3], uint32_t flags, const BoundOwner* ignore);

    // ---- rendering hooks of the game's frame
    void beginRender(CameraView* view);
    void render();
    bool renderBegun() const { return renderBegun_; }
    void clearRenderMark() { renderBegun_ = false; }

    // ---- ambient sounds of the level: playing instances, one reference each
    // A client's: the sound each sound joint of the scene model names,
    // playing at the joint, tree order.
    virtual void startSceneSounds();
    void addSceneSound(qx_SoundInstanceRef* instance);
    virtual void stopSceneSounds();
    const std::vector<qx_SoundInstanceRef*>& sceneSounds() const { return sceneSounds_; }

    // ---- damage types and game modes
    // Names met for the first time are added; a server's additions reach
    // its peers' copies.
    uint32_t damageTypeMask(const char* names) override;
    uint32_t damageTypeBit(const char* name);
    uint32_t addDamageType(const char* name);
    bool hasDamageType(const char* names, uint32_t mask);
    // A peer's list: the server's names first, then those only this copy
    // met.
    void adoptDamageTypes(const std::vector<std::string>& names);
    void damageTypeNames(uint32_t mask, std::string& text) const { damageTypes_.names(mask, text); }
    DamageTypes& damageTypes() { return damageTypes_; }
    uint32_t gameModeMask(const char* names) const { return gameModes_.mask(names); }
    uint32_t gameModeBit(const char* name) const { return gameModes_.bit(name); }
    void addGameMode(const char* name, uint32_t bit) { gameModes_.add(name, bit); }
    // The modes of the pack's "GAME.CFG"; an empty table without a live
    // scene model.
    void readGameModes();
    const GameModes& gameModes() const { return gameModes_; }

    // ---- fields
    qx_Game* game() const { return game_; }
    bool isServer() const { return server_; }
    const float* gravity() const { return gravity_; }
    float gravityZ() const { return gravity_[2]; }
    float verticalGravity() const override { return gravity_[2]; }
    void setGravityZ(float z) { gravity_[2] = z; }
    v_ScriptThread* scriptThread() const { return scriptThread_; }
    bool isLocal() const;
    // The replicated type counts (the scene's own on a server, the
    // creation record's on a client).
    int32_t effectTypeCount() const { return effectTypeCount_; }
    int32_t modelTypeCount() const { return modelTypeCount_; }
    int32_t particleSystemTypeCount() const { return particleTypeCount_; }

    // The creation record: gravity, the three counts, the damage types.
    int creationRecordLength() const;
    void writeCreationRecord(char** cursor) const;
    // False when the record runs past the end; the fields read until then
    // keep their values.
    bool readCreationRecord(const char** cursor, const char* end);

protected:
    // The empty state every constructor starts from.
    void clearFields();
    qx_SceneVersion* newVersion();
    void collectWaypoints();
    void readNavigationMap(const std::string& pack);
    // The map-object types of "mapobjects.god" that the scene model's
    // monster starts name, with the game-data digest suspended.
    void readMapObjectTypes(qx_SceneModel* model);
    u_RefPtr<qx_Model> giveNew(u_RefPtr<qx_Model> model, bool resetMotion);
    void letModelsGo();
    void enterType(Types& map, int32_t& count, wire_Object* type);
    // The main version's copy of the damage types, for the peers.
    void noteDamageTypes();
    void releaseScriptThread(bool terminate);

    qx_Game* game_ = nullptr;
    SceneRef* engineScene_ = nullptr;
    qx_ScenePS* collision_ = nullptr;
    std::list<Light*> lights_;
    u_WeakPtr<qx_SceneModel> sceneModel_;
    u_WeakPtr<qx_ModelController> sceneController_;
    std::list<u_WeakPtr<qx_BoundedController>> pendingTouches_;
    std::vector<qx_WaypointJoint*> waypoints_;
    ModelTypes modelTypes_;
    Types effectTypes_;
    Types particleTypes_;
    bool server_ = false;
    bool renderBegun_ = false;
    float gravity_[3] = {0, 0, 0};
    int32_t effectTypeCount_ = 0;
    int32_t modelTypeCount_ = 0;
    int32_t particleTypeCount_ = 0;
    std::map<const qx_Model*, u_WeakPtr<qx_Model>> models_;
    std::map<unsigned, u_WeakPtr<wire_Object>> sceneObjects_;
    DamageTypes damageTypes_;
    GameModes gameModes_;
    v_RoomGraphRef* ownRoomGraph_ = nullptr;
    NavMap* navigation_ = nullptr;
    v_ScriptThread* scriptThread_ = nullptr;
    std::vector<qx_SoundInstanceRef*> sceneSounds_;
    // Filled only while "mapobjects.god" is read.
    std::set<std::string> mapObjectNames_;
    std::string packPath_;
    ScriptMethodNames scriptNames_{"BaseScene"};

    static const v_ScriptObjectTable kScriptTable;
};
