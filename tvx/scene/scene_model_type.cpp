#include "tvx/scene/scene_model_type.h"

#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/engine.h"
#include "vorn2/scene.h"

qx_SceneModelType::qx_SceneModelType(const char* name, wire_Object* owner, bool makeVersion)
    : qx_ModelType(name, owner, false) {
    if (!makeVersion || !isBound()) return;
    constructObject();
    setDescribedDefaults();
    constructReceivedVersion(this, new qx_SceneModelTypeVersion(this));
}

qx_SceneModelType::qx_SceneModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelType(cursor, end, fromSave, makeVersion, kFieldsOnly) {
    if (!makeVersion || !isBound()) return;
    if (!streamRead_) {
        constructReceivedVersion(this, nullptr);
    } else if (fromSave) {
        constructSavedVersion(this, new qx_SceneModelTypeVersion(this, cursor, end));
    } else {
        constructObject();
        constructReceivedVersion(this, new qx_SceneModelTypeVersion(this, 0.0f, cursor, end));
    }
}

int qx_SceneModelType::getTypeId() { return kClassSceneModelType; }

wire_Version* qx_SceneModelType::cloneMainVersion() {
    auto* main = dynamic_cast<qx_SceneModelTypeVersion*>(getMainVersion());
    return main ? main->clone() : nullptr;
}

u_RefPtr<qx_Model> qx_SceneModelType::allocateModel(const TransformRecord*) {
    return holdNew(new qx_SceneModel(this, true));
}

bool qx_SceneModelType::buildModelAtOrigin(qx_Model* model, const char* materialMap) {
    auto* level = dynamic_cast<qx_SceneModel*>(model);
    if (!level) return false;
    level->setPackPath(filename().c_str());
    qx_Game* game = qx_Game::getGame();
    if (game && game->isServer() && !level->loadSubMeshes(filename().c_str())) return false;
    return qx_ModelType::buildModelAtOrigin(model, materialMap);
}

void* qx_SceneModelType::createMesh(const char*) {
    qx_Game* game = qx_Game::getGame();
    if (!game || game->isServer()) return nullptr;
    EngineRef* engine = Engine_GetEngine();
    SceneRef* scene = engine ? Engine_NewScene(engine) : nullptr;
    if (!scene) return nullptr;
    if (!BaseScene_read(scene, filename().c_str())) {
        Engine_DeleteScene(engine, scene);
        return nullptr;
    }
    if (game->isClient()) game->keepAlive();
    return scene;
}

void qx_SceneModelType::releaseMesh(void* mesh) {
    qx_Game* game = qx_Game::getGame();
    if (mesh && game && !game->isServer()) Engine_DeleteScene(Engine_GetEngine(), static_cast<SceneRef*>(mesh));
}

wire_Object* createSceneModelTypeObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_SceneModelType>(cursor, end, fromSave);
}
