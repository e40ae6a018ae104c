// The scene's replication and saved state: its version, its creation
// record, the constructor from a peer's or a save's bytes, and the save and
// load hooks with the ambient sounds' chunk.
#include "tvx/scene/level_scene_version.h"

#include <cstring>

#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_client.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model_controller.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_model.h"
#include "tvx/framework/sound_services.h"
#include "vorn2/refcount.h"
#include "vorn2/sound.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_saved_game.h"

namespace {

// The chunk of the ambient sounds, bookmarked by its id.
constexpr int kSoundChunk = 30;

}  // namespace

// ---- the version

qx_SceneVersion::qx_SceneVersion(qx_Scene* scene) : wire_Version(scene) {}

qx_SceneVersion::qx_SceneVersion(qx_Scene* scene, float time, const char** cursor, const char* end)
    : wire_Version(scene, time, cursor, end) {}

qx_SceneVersion::qx_SceneVersion(qx_Scene* scene, const char** cursor, const char* end)
    : wire_Version(scene, cursor, end) {}

qx_Scene* qx_SceneVersion::scene() const { return dynamic_cast<qx_Scene*>(getObject()); }

// An update carries the list; a creation (the main version's own bytes)
// has it in its record already.
bool qx_SceneVersion::carriesDamageTypes(wire_Version* source, unsigned forcedGroups) const {
    return !isMain() && dynamic_cast<qx_SceneVersion*>(source) &&
           ((groupMask() | forcedGroups) & kGroupDamageTypes);
}

double qx_SceneVersion::diff(wire_Version* other) {
    double weight = wire_Version::diff(other);
    auto* o = dynamic_cast<qx_SceneVersion*>(other);
    if (o && o->damageTypes != damageTypes) {
        setGroupMask(groupMask() | kGroupDamageTypes);
        weight += 1.0;
    }
    return weight;
}

int qx_SceneVersion::fixupCount(wire_Version* source, unsigned forcedGroups) {
    return wire_Version::fixupCount(source, forcedGroups);
}

int qx_SceneVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    int length = wire_Version::serializeLength(source, forcedGroups);
    if (wire_Version_isPrimary(version()))
        if (qx_Scene* s = scene()) length += s->creationRecordLength();
    if (carriesDamageTypes(source, forcedGroups))
        length += serializeLengthStringList(static_cast<qx_SceneVersion*>(source)->damageTypes);
    return length;
}

// The base reads the groups present; `accept` says which of them count.
bool qx_SceneVersion::unserialize(int first, const char** cursor, const char* end, unsigned accept) {
    if (!wire_Version::unserialize(first, cursor, end, accept)) return false;
    if (!(groupMask() & kGroupDamageTypes)) return true;
    std::vector<std::string> names;
    if (!unserializeStringList(cursor, end, names)) return false;
    if (!(accept & kGroupDamageTypes)) return true;
    damageTypes = names;
    if (qx_Scene* s = scene()) s->adoptDamageTypes(names);
    return true;
}

bool qx_SceneVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) {
    if (!wire_Version::_serializeObject(source, cursor, fixups, second)) return false;
    if (qx_Scene* s = scene()) s->writeCreationRecord(cursor);
    return true;
}

bool qx_SceneVersion::_serializeVersion(wire_Version* source, char** cursor, char*** fixups, wire_Version* second,
                                        unsigned forcedGroups) {
    wire_Version::_serializeVersion(source, cursor, fixups, second, forcedGroups);
    if (carriesDamageTypes(source, forcedGroups))
        serializeStringList(cursor, static_cast<qx_SceneVersion*>(source)->damageTypes);
    return true;
}

bool qx_SceneVersion::_saveSerialize(char** cursor, char*** fixups) {
    wire_Version::_saveSerialize(cursor, fixups);
    return true;
}

// ---- the creation record

int qx_Scene::creationRecordLength() const {
    int length = 12 + signedVarint32Size(effectTypeCount_) + signedVarint32Size(modelTypeCount_) +
                 signedVarint32Size(particleTypeCount_);
    const auto& names = damageTypes_.entries();
    length += varUintSize(uint32_t(names.size()));
    for (const std::string& name : names) length += varintStringSize(name);
    return length;
}

void qx_Scene::writeCreationRecord(char** cursor) const {
    for (float g : gravity_) writeFloat(cursor, g);
    writeSignedVarint32(cursor, effectTypeCount_);
    writeSignedVarint32(cursor, modelTypeCount_);
    writeSignedVarint32(cursor, particleTypeCount_);
    const auto& names = damageTypes_.entries();
    writeVarUint(cursor, uint32_t(names.size()));
    for (const std::string& name : names) writeVarintString(cursor, name);
}

bool qx_Scene::readCreationRecord(const char** cursor, const char* end) {
    if (!cursor || !*cursor || *cursor > end) return false;
    float gravity[3];
    for (float& g : gravity)
        if (!readFloat(cursor, end, g)) return false;
    std::memcpy(gravity_, gravity, sizeof gravity);
    if (!readSignedVarint32(cursor, end, effectTypeCount_) || !readSignedVarint32(cursor, end, modelTypeCount_) ||
        !readSignedVarint32(cursor, end, particleTypeCount_))
        return false;
    damageTypes_ = DamageTypes();
    uint32_t count = 0;
    if (!readVarUint(cursor, end, count)) return false;
    // Each name takes a byte at least: a count past the bytes left is damage.
    if (count > uint32_t(end - *cursor)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (!readVarintString(cursor, end, name)) return false;
        damageTypes_.add(name.c_str());
    }
    return true;
}

// ---- from bytes

qx_Scene::qx_Scene(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : wire_Object(cursor, end, fromSave, makeVersion) {
    clearFields();
    if (!isBound()) return;
    if (!readCreationRecord(cursor, end) || !makeVersion) return;
    if (fromSave) {
        auto* saved = new qx_SceneVersion(this, cursor, end);
        saved->damageTypes = damageTypes_.entries();
        constructSavedVersion(this, saved);
        return;
    }
    // constructObject sets the default gravity: the record's is kept.
    float gravity[3];
    std::memcpy(gravity, gravity_, sizeof gravity);
    constructObject();
    std::memcpy(gravity_, gravity, sizeof gravity);
    auto* received = new qx_SceneVersion(this, 0.0f, cursor, end);
    received->damageTypes = damageTypes_.entries();
    constructReceivedVersion(this, received);
}

qx_SceneVersion* qx_Scene::newVersion() { return new qx_SceneVersion(this); }

wire_Version* qx_Scene::cloneMainVersion() {
    auto* main = dynamic_cast<qx_SceneVersion*>(getMainVersion());
    return main ? main->clone() : nullptr;
}

void qx_Scene::createdFrom(wire_Observer* observer) {
    if (auto* game = dynamic_cast<qx_Game*>(observer ? observer->getWorld() : nullptr)) {
        game_ = game;
        server_ = game->isServer();
    }
    wire_Object::createdFrom(observer);
}

int qx_Scene::_saveFixupCount() { return wire_Object::_saveFixupCount(); }

int qx_Scene::_saveSerializeLength() { return wire_Object::_saveSerializeLength() + creationRecordLength(); }

bool qx_Scene::_saveSerialize(char** cursor, char*** fixups) {
    wire_Object::_saveSerialize(cursor, fixups);
    writeCreationRecord(cursor);
    return true;
}

// ---- saved games

void qx_Scene::postSave(wire_SavedGame* saver) {
    wire_Object::postSave(saver);
    if (!saver) return;
    wire_GameSaver writer(*saver);
    writer.writePointer(sceneModel());
    writer.writePointer(sceneController());
    if (!game_ || !game_->isClient()) return;
    wire_GameSaver_beginChunk(saver->saved(), kSoundChunk);
    const int32_t count = int32_t(sceneSounds_.size());
    writeSavedVarUint(saver, count >= 0 ? uint32_t(count) << 1 : ~(uint32_t(count) << 1));
    const qx_SoundSystem sounds;
    for (qx_SoundInstanceRef* sound : sceneSounds_) sounds.writeSound(saver, sound);
    wire_GameSaver_endChunk(saver->saved(), kSoundChunk);
}

bool qx_Scene::postLoad(wire_SavedGame* loader, int phase) {
    if (!wire_Object::postLoad(loader, phase)) return false;
    if (!loader) return true;
    if (phase == 1) {
        if (auto* game = dynamic_cast<qx_Game*>(loader->getWorld())) game_ = game;
        wire_GameLoader reader(*loader);
        u_RefPtr<wire_Object> model = reader.readObjectPointer();
        u_RefPtr<wire_Object> controller = reader.readObjectPointer();
        sceneModel_ = u_WeakPtr<qx_SceneModel>(dynamic_cast<qx_SceneModel*>(model.get()));
        sceneController_ = u_WeakPtr<qx_ModelController>(dynamic_cast<qx_ModelController*>(controller.get()));
        // Only a controller: any other object the file names (the scene
        // itself) would hold the scene's memory for good.
        registerObject(sceneController_.get());
        engineScene_ = nullptr;
        renderBegun_ = false;
        server_ = game_ && game_->isServer();
        if (qx_SceneModel* m = sceneModel()) packPath_ = m->packPath();
        readGameModes();
        if (game_) game_->onSceneAdded(this);
        if (game_ && game_->isClient()) wire_GameLoader_skipChunk(loader->saved(), kSoundChunk);
        return true;
    }
    if (phase == 2) {
        populate();
        if (!game_ || !game_->isClient()) return true;
        const int back = wire_GameLoader_seekBookmark(loader->saved(), kSoundChunk, true);
        // Each sound is a reference of 4 bytes at least.
        uint32_t count = 0;
        if (!readSavedSignedCount(loader, 4, count)) {
            wire_SavedGame_Seek_int_int(loader->saved(), back, 0);
            return false;
        }
        const qx_SoundSystem sounds;
        for (uint32_t i = 0; i < count; ++i) {
            qx_SoundInstanceRef* sound = sounds.readSound(loader);
            if (sound) u_MTRefcount_ref(sound);
            sceneSounds_.push_back(sound);
        }
        wire_SavedGame_Seek_int_int(loader->saved(), back, 0);
    }
    return true;
}

void qx_Scene::rebuildStructures(qx_SceneModel* model) {
    if (!model || model != sceneModel()) return;
    engineScene_ = model->engineScene();
    packPath_ = model->packPath();
    buildSceneStructures();
    readNavigationMap(packPath_);
    if (server_) collectWaypoints();
}

wire_Object* createSceneObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_Scene>(cursor, end, fromSave);
}
