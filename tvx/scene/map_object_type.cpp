#include "tvx/scene/map_object_type.h"

#include <algorithm>
#include <cstring>

#include "tvx/effects/effect.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/text_case.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_controller.h"
#include "vorn2/refcount.h"
#include "vorn2/sound.h"
#include "vorn2/multifile.h"
#include "vorn2/streams.h"
#include "vorn2/wire_object.h"

qx_MapObjectModelType::qx_MapObjectModelType(const char* name, wire_Object* owner, bool makeVersion)
    : qx_ModelType(name, owner, false) {
    if (!makeVersion || !isBound()) return;
    constructObject();
    setDescribedDefaults();
    constructReceivedVersion(this, new qx_MapObjectModelTypeVersion(this));
}

qx_MapObjectModelType::qx_MapObjectModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelType(cursor, end, fromSave, makeVersion, kFieldsOnly) {
    if (!makeVersion || !isBound()) return;
    if (!streamRead_) {
        constructReceivedVersion(this, nullptr);
    } else if (fromSave) {
        constructSavedVersion(this, new qx_MapObjectModelTypeVersion(this, cursor, end));
    } else {
        constructObject();
        constructReceivedVersion(this, new qx_MapObjectModelTypeVersion(this, 0.0f, cursor, end));
    }
}

int qx_MapObjectModelType::getTypeId() { return kClassMapObjectModelType; }

wire_Version* qx_MapObjectModelType::cloneMainVersion() {
    auto* main = dynamic_cast<qx_MapObjectModelTypeVersion*>(getMainVersion());
    return main ? main->clone() : nullptr;
}

bool qx_MapObjectModelType::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_ModelType::postLoad(loader, phase)) return false;
    if (phase == 1) loadHitMesh();
    return true;
}

void qx_MapObjectModelType::createdFrom(wire_Observer* observer) {
    qx_ModelType::createdFrom(observer);
    if (owner()) loadHitMesh();
}

void qx_MapObjectModelType::load() {
    qx_ModelType::load();
    loadHitMesh();
}

void qx_MapObjectModelType::end() {
    qx_ModelType::end();
    if (!isFolderLoading()) loadHitMesh();
}

void qx_MapObjectModelType::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (name && textcase::compare(name, "expire_explosion") == 0 && kind == kGodString && value && value->text) {
        expireExplosion_ = value->text;
        return;
    }
    qx_ModelType::setProperty(name, value, kind);
}

void qx_MapObjectModelType::loadHitMesh() {
    if (!hitMeshBytes_.empty()) return;
    GenericIORef* file = new_FileIO(filename().c_str(), 0);
    if (!file) return;
    if (GenericOI_Status(file) != 0) {
        delete_GenericIO(file);
        return;
    }
    MultiFileRef* archive = new_MultiFile_GenericIO(file, 0);
    if (GenericIORef* entry = archive ? MultiFile_ReadFile(archive, "HITMESH.CM") : nullptr) {
        char block[2048];
        std::vector<uint8_t> bytes;
        for (;;) {
            // A short read ends the entry, its bytes kept.
            int32_t got = 0;
            const bool ok = GenericOI_read(entry, block, int32_t(sizeof block), &got);
            if (got > 0) bytes.insert(bytes.end(), block, block + std::min<int32_t>(got, int32_t(sizeof block)));
            if (!ok || got < int32_t(sizeof block)) break;
        }
        hitMeshBytes_ = std::move(bytes);
        MultiFile_CloseFile(archive, entry);
    }
    if (archive) delete_MultiFile(archive);
    delete_GenericIO(file);
}

u_RefPtr<qx_Model> qx_MapObjectModelType::allocateModel(const TransformRecord* at) {
    u_RefPtr<qx_Model> model = holdNew(new qx_Model(this, isAutoface(), at, true));
    if (!model) return model;
    initModel(model.get(), nullptr);
    attachEffects(model.get());
    return model;
}

u_RefPtr<qx_Model> qx_MapObjectModelType::spawnModelAtJoint(const TransformRecord& at, const ModelJoint* joint) {
    placing_ = joint;
    u_RefPtr<qx_Model> model = spawnModel(&at);
    placing_ = nullptr;
    return model;
}

bool qx_MapObjectModelType::initModel(qx_Model* model, const char* materialMap) {
    if (!model || model->isDead()) return false;
    const bool ok = buildModelAtOrigin(model, materialMap);
    if (ok) startCreateSound(model);
    return ok;
}

void qx_MapObjectModelType::startCreateSound(qx_Model* model) {
    qx_SoundRef* sound = this->sound(ModelTypeRecord::kSoundCreate);
    auto* level = dynamic_cast<qx_Scene*>(owner());
    qx_Game* game = qx_Game::getGame();
    if (!sound || !level || (game && game->isServer())) return;
    auto* controller = dynamic_cast<qx_SceneController*>(level->sceneController());
    qx_SoundSystemRef** system = qx_SoundSystem_getSystem();
    qx_ModelVersion* main = model->state();
    if (!controller || !system || !*system || !main) return;
    qx_SoundInstanceRef** made = qx_SoundSystem_newInstance_rSAPI(*system, sound);
    qx_SoundInstanceRef* instance = made ? *made : nullptr;
    if (!instance) return;
    const float at[3] = {main->position.x, main->position.y, main->position.z};
    qx_SoundRef** parent = qx_SoundInstance_getParent(instance);
    if (parent && *parent && qx_Sound_looping(*parent)) {
        // Playing, the instance's reference becomes the controller's.
        qx_SoundInstanceRef** playing = qx_SoundSystem_play_rSIAPI_rP3(*system, instance, at);
        if (playing && *playing == instance) {
            controller->keepObjectSound(placing_, instance);
            return;
        }
    } else {
        qx_SoundSystem_givePlay_psndinst_rP3(*system, instance, at);
    }
    u_MTRefcount_deref(instance);
}

void qx_MapObjectModelType::attachEffects(qx_Model* model) {
    ModelScene* level = scene();
    if (!model || !level) return;
    for (const std::string& entry : effects()) {
        std::vector<std::string> tokens;
        size_t from = 0;
        while (from <= entry.size()) {
            const size_t comma = entry.find(',', from);
            std::string token = entry.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            while (!token.empty() && token.front() == ' ') token.erase(token.begin());
            while (!token.empty() && token.back() == ' ') token.pop_back();
            if (!token.empty()) tokens.push_back(token);
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        if (tokens.empty()) continue;
        auto* type = dynamic_cast<qx_EffectType*>(level->findEffectType(tokens[0].c_str()));
        if (!type) continue;
        ModelJoint* joint = model->findJoint(tokens.size() > 1 ? tokens[1].c_str() : "Root");
        JointPose at = model->getFrame();
        if (joint) {
            const TransformPair& world = joint->world();
            Quaternion q;
            q.fromMatrix(world.forward.rotation);
            at = JointPose(q, world.forward.position, 0, 0, 0);
        }
        if (qx_Effect* effect = type->spawnAt(at, false, nullptr, false))
            wire_Object_setNonSynchronized(effect->object());
    }
}

wire_Object* createMapObjectModelTypeObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_MapObjectModelType>(cursor, end, fromSave);
}
