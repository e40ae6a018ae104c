#include "tvx/scene/scene_controller.h"

#include <vector>

#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/map_entity.h"
#include "tvx/scene/map_object_type.h"
#include "tvx/scene/map_objects_file.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/scene_collision.h"
#include "tvx/effects/effect_type.h"
#include "tvx/models/collision_material.h"
#include "tvx/scene/model_interaction.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/geometry.h"
#include "vorn2/multifile.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/scene.h"
#include "vorn2/streams.h"
#include "vorn2/wire_object.h"

namespace {

bool isServerGame() {
    qx_Game* game = qx_Game::getGame();
    return game && game->isServer();
}

bool isClientGame() {
    qx_Game* game = qx_Game::getGame();
    return game && game->isClient();
}

}  // namespace

// ---- version

bool qx_SceneControllerVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups,
                                                 wire_Version* second) {
    if (!qx_ModelControllerVersion::_serializeObject(source, cursor, fixups, second)) return false;
    if (auto* controller = dynamic_cast<qx_SceneController*>(getObject())) controller->writeFields(cursor, fixups);
    return true;
}

int qx_SceneControllerVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    int n = qx_ModelControllerVersion::serializeLength(source, forcedGroups);
    if (!wire_Version_isPrimary(version())) return n;
    auto* controller = dynamic_cast<qx_SceneController*>(getObject());
    return n + (controller ? controller->fieldsLength() : 0);
}

int qx_SceneControllerVersion::fixupCount(wire_Version* source, unsigned forcedGroups) {
    return qx_ModelControllerVersion::fixupCount(source, forcedGroups) + (wire_Version_isPrimary(version()) ? 1 : 0);
}

// ---- construction

qx_SceneController::qx_SceneController(qx_Scene* scene, uint32_t requiredGroups, bool makeVersion)
    : qx_ModelController(false), requiredGroups_(requiredGroups) {
    if (scene) scene_ = u_WeakPtr<wire_Object>(scene);
    if (makeVersion && isBound()) finishConstruction(new qx_SceneControllerVersion(this), false);
}

qx_SceneController::qx_SceneController(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelController(cursor, end, fromSave, false) {
    if (!streamRead() || !readFields(cursor, end)) return;
    fieldsRead_ = true;
    if (!makeVersion) return;
    finishConstruction(fromSave ? new qx_SceneControllerVersion(this, cursor, end)
                                : new qx_SceneControllerVersion(this, 0.0f, cursor, end),
                       fromSave);
}

qx_SceneController::~qx_SceneController() { stopObjectSounds(nullptr, true); }

int qx_SceneController::fieldsLength() const {
    return kObjectRefBytes + stateBits_.serializedLength() + varUintSize(requiredGroups_) +
           varUintSize(expectedSectionCount_);
}

void qx_SceneController::writeFields(char** cursor, char*** fixups) const {
    writeObjectRef(cursor, fixups, scene_.isDead() ? nullptr : scene_.get());
    auto* bytes = reinterpret_cast<uint8_t*>(*cursor);
    stateBits_.serialize(&bytes);
    *cursor = reinterpret_cast<char*>(bytes);
    writeVarUint(cursor, requiredGroups_);
    writeVarUint(cursor, expectedSectionCount_);
}

bool qx_SceneController::readFields(const char** cursor, const char* end) {
    wire_Object* scene = nullptr;
    if (!readObjectRef(cursor, end, scene)) return false;
    scene_ = u_WeakPtr<wire_Object>(dynamic_cast<qx_Scene*>(scene));
    auto* bytes = reinterpret_cast<const uint8_t*>(*cursor);
    if (!stateBits_.unserialize(&bytes, reinterpret_cast<const uint8_t*>(end))) return false;
    *cursor = reinterpret_cast<const char*>(bytes);
    return readVarUint(cursor, end, requiredGroups_) && readVarUint(cursor, end, expectedSectionCount_);
}

int qx_SceneController::_saveFixupCount() { return qx_ModelController::_saveFixupCount() + 1; }

int qx_SceneController::_saveSerializeLength() { return qx_ModelController::_saveSerializeLength() + fieldsLength(); }

bool qx_SceneController::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_ModelController::_saveSerialize(cursor, fixups)) return false;
    writeFields(cursor, fixups);
    return true;
}

qx_Scene* qx_SceneController::scene() {
    if (scene_ && scene_.isDead()) scene_.reset();
    return dynamic_cast<qx_Scene*>(scene_.get());
}

// ---- life

void qx_SceneController::destroy() {
    if (isDead() || wire_Object_isDestroyed_const(object())) return;
    stopObjectSounds(nullptr, true);
    mapObjects_.clear();
    releaseMapSections();
    scene_.reset();
    // Not the model controller's: the level's model outlives its
    // controller (a scene activated again keeps its level).
    qx_BoundedController::destroy();
}

void qx_SceneController::releaseMapSections() {
    // Destroying a section may reach back here: empty the set first.
    std::map<unsigned, u_RefPtr<qx_MapEntityController>> sections;
    sections.swap(mapSections_);
    for (auto& [key, section] : sections)
        if (section && !section->isDead()) section->destroy();
}

void qx_SceneController::ageTo(const u_Time& time) {
    qx_ModelController::ageTo(time);
    std::vector<qx_MapEntityController*> sections;
    for (auto& [key, section] : mapSections_) sections.push_back(section.get());
    for (qx_MapEntityController* section : sections)
        if (!section->isDead() && section->isDynamic()) section->ageTo(time);
}

void qx_SceneController::updateMotion() {
    std::vector<qx_MapEntityController*> sections;
    for (auto& [key, section] : mapSections_) sections.push_back(section.get());
    for (qx_MapEntityController* section : sections)
        if (!section->isDead()) section->updateMotion();
}

void qx_SceneController::postSave(wire_SavedGame* saver) {
    qx_ModelController::postSave(saver);
    if (!saver) return;
    wire_GameSaver writer(*saver);
    writeSavedVarUint(saver, uint32_t(mapSections_.size()));
    for (auto& [key, section] : mapSections_) writer.writePointer(section.get());
}

bool qx_SceneController::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_ModelController::postLoad(loader, phase)) return false;
    if (phase != 1 || !loader) return true;
    mapSections_.clear();
    wire_GameLoader reader(*loader);
    // Each section is a pointer: a byte at least.
    uint32_t count = 0;
    if (!readSavedCount(loader, 1, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        u_RefPtr<wire_Object> object = reader.readObjectPointer();
        auto* section = dynamic_cast<qx_MapEntityController*>(object.get());
        if (section) mapSections_.emplace(wire_Object_getKey(section->object()), u_RefPtr<qx_MapEntityController>(section));
    }
    return true;
}

void qx_SceneController::createdFrom(wire_Observer* observer) {
    qx_ModelController::createdFrom(observer);
    if (qx_Scene* level = scene()) {
        level->activate(requiredGroups_, this);
        return;
    }
    scene_.reset();
    destroy();
}

void qx_SceneController::finalize() {
    if (!isDead() && !wire_Object_isDestroyed_const(object())) destroy();
    if (qx_Scene* level = scene(); level && level->sceneController() == this) level->deactivate();
    scene_.reset();
    qx_ModelController::finalize();
}

// ---- the scene model

bool qx_SceneController::setModel(qx_Model* model) {
    stopObjectSounds(nullptr, true);
    mapObjects_.clear();
    releaseMapSections();
    if (!qx_ModelController::setModel(model)) return false;
    createMapSections();
    if (qx_Model* live = getModel()) {
        live->resetMeshJoints();
        if (ModelJoint* root = live->rootJoint()) {
            std::vector<ModelJoint*> triggers;
            root->collectByType(triggers, qx_Joint::kTrigger);
            for (ModelJoint* trigger : triggers) trigger->setDisabled(false);
        }
    }
    return true;
}

void qx_SceneController::createMapSections() {
    qx_Model* model = getModel();
    ModelJoint* root = model ? model->rootJoint() : nullptr;
    if (!isServerGame() || !root) return;
    std::vector<ModelJoint*> joints;
    root->collectByType(joints, qx_Joint::kMapEntity);
    for (ModelJoint* found : joints) {
        auto* joint = dynamic_cast<qx_MapEntityJoint*>(found);
        if (!joint) continue;
        // A joint's 16-bit value is its group bits.
        const bool qualifies =
            joint->meshIndex() >= 0 && (uint32_t(joint->userValue()) & requiredGroups_) == requiredGroups_;
        auto* current = dynamic_cast<qx_MapEntityController*>(qx_Controller::fromScriptObject(joint->mapEntityScript()));
        if (current && !qualifies) {
            mapSections_.erase(wire_Object_getKey(current->object()));
            current->destroy();
            joint->setMapEntity(nullptr, nullptr);
            current = nullptr;
        }
        if (!qualifies || current) continue;
        qx_MapEntityController* made = (joint->jointFlags() & ModelJoint::kDynamic)
                                           ? new qx_DynamicMapEntityController(joint->meshIndex(), true)
                                           : new qx_MapEntityController(joint->meshIndex(), true);
        auto section = u_RefPtr<qx_MapEntityController>::adopt(made);
        section->setModel(model);
        mapSections_.emplace(wire_Object_getKey(section->object()), section);
        if (qx_Game* game = qx_Game::getGame()) game->giveObject(u_RefPtr<wire_Object>(section.get()));
    }
    expectedSectionCount_ = uint32_t(mapSections_.size());
    readMapObjects();
}

void qx_SceneController::onInteraction(qx_ModelInteraction* interaction) {
    // Contacts with the level's own bounds are with their hit meshes, never
    // solid.
    if (interaction && interaction->a) {
        const bool mineA = interaction->a->owner() == this && interaction->a->hitMesh;
        const bool mineB = interaction->b->owner() == this && interaction->b->hitMesh;
        if ((mineA && interaction->useHitMeshA()) || (!mineA && mineB && interaction->useHitMeshB()))
            interaction->setSolid(false);
    }
    qx_ModelController::onInteraction(interaction);
}

void qx_SceneController::findStartJoints(std::vector<qx_StartJoint*>&, bool, uint32_t, uint32_t, const char*) {}

void qx_SceneController::addMapSection(qx_MapEntityController* section) {
    if (!section || section->isDead()) return;
    mapSections_.emplace(wire_Object_getKey(section->object()), u_RefPtr<qx_MapEntityController>(section));
    if (mapSections_.size() == expectedSectionCount_) readMapObjects();
}

// ---- map objects

void qx_SceneController::readMapObjects() {
    mapObjects_.clear();
    auto* model = dynamic_cast<qx_SceneModel*>(getModel());
    qx_Scene* level = scene();
    if (!model || !model->rootJoint() || !level || !level->collisionSystem()) return;
    GenericIORef* file = new_FileIO(model->packPath().c_str(), 0);
    if (!file || GenericOI_Status(file) != 0) {
        slog("^1Could not load map file for map object collision info.");
        if (file) delete_GenericIO(file);
        return;
    }
    MultiFileRef* archive = new_MultiFile_GenericIO(file, 0);
    GenericIORef* entry = archive ? MultiFile_ReadFile(archive, "MAPOBJECTS.BIN") : nullptr;
    std::vector<MapObjectPlacement> placements;
    if (entry && readMapObjectPlacements(entry, placements)) {
        const bool server = isServerGame();
        for (size_t at = 0; at < placements.size(); ++at) {
            const MapObjectPlacement& placement = placements[at];
            auto* joint = dynamic_cast<qx_StartJoint*>(model->findJointById(placement.joint));
            qx_MapObjectModelType* type = nullptr;
            if (joint)
                type = dynamic_cast<qx_MapObjectModelType*>(
                    level->getModelType(joint->spawnTypeName().c_str(), false).get());
            if (type && type->filename().empty()) continue;
            const int32_t index = int32_t(mapObjects_.size());
            mapObjects_.emplace_back();
            mapObjects_.back().mesh = int32_t(at);
            mapObjects_.back().start = joint;
            if (server) stateBits_.append(true);
            if (placement.groups.empty()) continue;
            if (!joint || !type) {
                slog("^1Could not locate map object type for joint #%i.", placement.joint);
                continue;
            }
            MapObjectEntry& object = mapObjects_.back();
            object.joint = joint;
            object.type = u_WeakPtr<wire_Object>(type);
            object.health = float(type->healthMax);
            for (const MapObjectGroup& group : placement.groups) registerGroup(index, group);
        }
    }
    if (stateBits_.size() != mapObjects_.size()) {
        slog("^1Error - Scene map object count mis-match.");
        stateBits_.resize(uint32_t(mapObjects_.size()));
    }
    // A client that joins late hides the meshes of objects destroyed before,
    // those without collision too.
    if (isClientGame())
        for (size_t i = 0; i < mapObjects_.size(); ++i) setMapObjectState(int32_t(i), stateBits_.test(uint32_t(i)));
    if (entry) MultiFile_CloseFile(archive, entry);
    if (archive) delete_MultiFile(archive);
    delete_GenericIO(file);
}

void qx_SceneController::registerGroup(int32_t index, const MapObjectGroup& group) {
    MapObjectEntry& object = mapObjects_[size_t(index)];
    auto* type = dynamic_cast<qx_MapObjectModelType*>(object.type.get());
    auto* system = dynamic_cast<qx_ScenePS*>(scene() ? scene()->collisionSystem() : nullptr);
    if (!type || type->hitMeshBytes().empty() || !system || !object.joint) return;
    const std::vector<uint8_t>& bytes = type->hitMeshBytes();
    GenericIORef* stream = new_ArrayIO(true, int32_t(bytes.size()));
    if (!stream) return;
    GenericOI_write(stream, bytes.data(), int32_t(bytes.size()));
    GenericOI_Seek(stream, 0, 0);
    const TransformPair& w = object.joint->world();
    BoundTransform placement;
    placement.setRotation(w.forward.rotation.m);
    const float position[3] = {w.forward.position.x, w.forward.position.y, w.forward.position.z};
    placement.setPosition(position);
    auto* map = new qx_CollisionMap;
    map->ref();
    if (map->read(stream, nullptr, false, nullptr, 0, &placement) && group.section >= 0 &&
        size_t(group.section) < system->records().size()) {
        qx_CollisionMap* sectionMap = system->records()[size_t(group.section)].map;
        if (auto* section = sectionMap ? dynamic_cast<qx_MapEntityController*>(sectionMap->owner()) : nullptr) {
            object.sections.emplace_back(section);
            section->addMapObject(index, type, map, group.bound, group.hulls);
            setMapObjectState(index, stateBits_.test(uint32_t(index)));
        }
    }
    map->deref();
    delete_GenericIO(stream);
}

void qx_SceneController::damageMapObject(int32_t index, const DamageRecord* damage,
                                         qx_MapEntityController* section) {
    if (!damage || index < 0 || size_t(index) >= mapObjects_.size()) return;
    MapObjectEntry& object = mapObjects_[size_t(index)];
    if (object.type.isDead()) object.type.reset();
    auto* type = dynamic_cast<qx_MapObjectModelType*>(object.type.get());
    if (!type) return;
    if (type->healthMax > 0) {
        object.health -= damage->amounts[0];
        if (object.health <= 0.0f) {
            destroyMapObject(index, damage);
            return;
        }
    }
    qx_CollisionMat* material =
        section && damage->part >= 0 ? section->getBoundMaterial(damage->hitBound, damage->part) : nullptr;
    if (!damage->hasHitPose || (material && material->absorbsProjectiles()) || !material || !object.joint) return;
    auto* effect = dynamic_cast<qx_EffectType*>(material->getEventEffect(damage->typeMask));
    qx_Model* model = getModel();
    if (!effect || !model) return;
    JointPose local;
    object.joint->worldToLocalPose(local, damage->hitRotation, damage->hitPosition);
    effect->spawn(model, object.joint->id(), local, true, nullptr, false);
}

void qx_SceneController::destroyMapObject(int32_t index, const DamageRecord*) { setMapObjectState(index, false); }

void qx_SceneController::setMapObjectState(int32_t index, bool state) {
    if (index < 0 || size_t(index) >= mapObjects_.size() || !getModel()) return;
    MapObjectEntry& object = mapObjects_[size_t(index)];
    if (isClientGame()) {
        qx_Scene* level = scene();
        if (SceneRef* engine = level ? level->engineScene() : nullptr)
            if (MeshInstanceRef* mesh = BaseScene_getMapObject(engine, object.mesh)) v_Mesh_enable(mesh, 0, state);
    } else if (stateBits_.test(uint32_t(index)) != state) {
        if (qx_Game* game = qx_Game::getGame()) {
            std::vector<u_RefPtr<wire_Observer>> observers;
            game->getObservers(observers);
            std::vector<wire_Observer*> recipients;
            for (auto& o : observers) recipients.push_back(o.get());
            auto message = u_RefPtr<qx_SceneControllerMessage>::adopt(
                new qx_SceneControllerMessage(recipients, this, state ? 1 : 0, index, true));
            game->giveObject(u_RefPtr<wire_Object>(message.get()));
        }
    }
    if (object.joint) {
        object.joint->setHidden(!state);
        const CSystemList& parts = object.joint->children();
        for (int32_t i = 0; i < parts.count(); ++i)
            if (auto* part = dynamic_cast<ModelJoint*>(parts.at(i))) part->setHidden(!state);
    }
    if (!state && object.start) stopObjectSounds(object.start, false);
    for (const u_WeakPtr<wire_Object>& held : object.sections)
        if (!held.isDead())
            if (auto* section = dynamic_cast<qx_MapEntityController*>(held.get())) section->setMapObjectState(index, state);
    if (state)
        stateBits_.set(uint32_t(index));
    else
        stateBits_.clear(uint32_t(index));
}

// ---- sounds of map objects

void qx_SceneController::keepObjectSound(const ModelJoint* joint, qx_SoundInstanceRef* playing) {
    if (!playing) return;
    bool fallen = false;
    for (size_t i = 0; joint && i < mapObjects_.size(); ++i)
        if (mapObjects_[i].start == joint && !stateBits_.test(uint32_t(i))) fallen = true;
    // Without the level's model nothing would stop it; an object already
    // destroyed makes no sound.
    if (!getModel() || fallen) {
        u_MTRefcount_deref(playing);
        return;
    }
    objectSounds_.emplace_back(joint, playing);
}

void qx_SceneController::stopObjectSounds(const ModelJoint* joint, bool all) {
    std::vector<qx_SoundInstanceRef*> stopped;
    std::erase_if(objectSounds_, [&](const auto& entry) {
        if (!all && entry.first != joint) return false;
        stopped.push_back(entry.second);
        return true;
    });
    for (qx_SoundInstanceRef* sound : stopped) u_MTRefcount_deref(sound);
}

// ---- the message

qx_SceneControllerMessage::qx_SceneControllerMessage(const std::vector<wire_Observer*>& recipients,
                                                     qx_SceneController* controller, int32_t state, int32_t index,
                                                     bool makeVersion)
    : wire_Command(recipients, false), state_(state), index_(index) {
    if (controller) controller_ = u_WeakPtr<wire_Object>(controller);
    if (!makeVersion || !engine) return;
    constructObject();
    new qx_SceneControllerMessageVersion(this);
    u_Refcount_createUnlock(engine);
}

qx_SceneControllerMessage::qx_SceneControllerMessage(const char** cursor, const char* end, bool fromSave,
                                                     bool makeVersion)
    : wire_Command(cursor, end, fromSave, false) {
    wire_Object* controller = nullptr;
    readOk_ = readOk_ && readSignedVarint32(cursor, end, state_) && readSignedVarint32(cursor, end, index_) &&
              readObjectRef(cursor, end, controller);
    if (!readOk_) return;
    controller_ = u_WeakPtr<wire_Object>(dynamic_cast<qx_SceneController*>(controller));
    if (!makeVersion || !engine) return;
    if (fromSave) {
        constructSavedVersion(this, new qx_SceneControllerMessageVersion(this, cursor, end));
    } else {
        constructObject();
        constructReceivedVersion(this, new qx_SceneControllerMessageVersion(this, 0.0f, cursor, end));
    }
}

int qx_SceneControllerMessage::getTypeId() { return kClassSceneControllerMessage; }

void qx_SceneControllerMessage::createdFrom(wire_Observer* observer) {
    wire_Command::createdFrom(observer);
    auto* controller = controller_.isDead() ? nullptr : dynamic_cast<qx_SceneController*>(controller_.get());
    if (controller && (state_ == 0 || state_ == 1)) controller->setMapObjectState(index_, state_ != 0);
    controller_.reset();
    destroy();
}

void qx_SceneControllerMessage::finalize() {
    controller_.reset();
    wire_Command::finalize();
}

int qx_SceneControllerMessage::fieldsLength() const {
    return signedVarint32Size(state_) + signedVarint32Size(index_) + kObjectRefBytes;
}

void qx_SceneControllerMessage::writeFields(char** cursor, char*** fixups) const {
    writeSignedVarint32(cursor, state_);
    writeSignedVarint32(cursor, index_);
    writeObjectRef(cursor, fixups, controller_.isDead() ? nullptr : controller_.get());
}

int qx_SceneControllerMessage::_saveFixupCount() { return wire_Command::_saveFixupCount() + 1; }
int qx_SceneControllerMessage::_saveSerializeLength() { return wire_Command::_saveSerializeLength() + fieldsLength(); }
bool qx_SceneControllerMessage::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Command::_saveSerialize(cursor, fixups)) return false;
    writeFields(cursor, fixups);
    return true;
}

int qx_SceneControllerMessageVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    int n = wire_CommandVersion::serializeLength(source, forcedGroups);
    if (wire_Version_isPrimary(version())) n += static_cast<qx_SceneControllerMessage*>(getObject())->fieldsLength();
    return n;
}

int qx_SceneControllerMessageVersion::fixupCount(wire_Version* source, unsigned forcedGroups) {
    return wire_CommandVersion::fixupCount(source, forcedGroups) + (wire_Version_isPrimary(version()) ? 1 : 0);
}

bool qx_SceneControllerMessageVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups,
                                                        wire_Version* second) {
    if (!wire_CommandVersion::_serializeObject(source, cursor, fixups, second)) return false;
    static_cast<qx_SceneControllerMessage*>(getObject())->writeFields(cursor, fixups);
    return true;
}

wire_Object* createSceneControllerMessageObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_SceneControllerMessage>(cursor, end, fromSave);
}
