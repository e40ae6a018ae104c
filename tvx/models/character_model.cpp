#include "tvx/models/character_model.h"

#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/effects/effect_type.h"
#include "tvx/models/character_model_type.h"
#include "vorn2/refcount.h"

qx_CharacterModel::qx_CharacterModel(qx_CharacterModelType* type, const TransformRecord* at, bool makeVersion)
    : qx_Model(type, type && type->isAutoface(), at, false) {
    if (!makeVersion || !isBound()) return;
    constructObject();
    installMainVersion(new qx_CharacterModelVersion(this, at));
}

qx_CharacterModel::qx_CharacterModel(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_Model(cursor, end, fromSave, false) {
    if (!makeVersion || !isBound()) return;
    if (!streamRead()) {
        constructReceivedVersion(this, nullptr);
    } else if (fromSave) {
        constructSavedVersion(this, new qx_CharacterModelVersion(this, cursor, end));
    } else {
        constructObject();
        // A version that did not read is the engine's to release, as every
        // bound version is.
        auto* v = new qx_CharacterModelVersion(this, 0.0f, cursor, end);
        if (v->readOk) installMainVersion(v);
        else constructReceivedVersion(this, nullptr);
    }
}

int qx_CharacterModel::getTypeId() { return kClassCharacterModel; }

void qx_CharacterModel::installMainVersion(qx_CharacterModelVersion* version) {
    constructReceivedVersion(this, version);
    qx_ModelVersion* main = state();
    if (!main) return;
    u_Refcount_createLock(engine);
    main->position = main->basePosition;
    main->orientation = main->baseOrientation;
    main->velocity = main->baseVelocity;
    if (auto* type = dynamic_cast<qx_ModelType*>(this->type()))
        type->initModel(this, type->getMaterialMap(materialMapIndex()));
    u_Refcount_createUnlock(engine);
}

void qx_CharacterModel::spawnAttachedEffects() {
    qx_Game* game = qx_Game::getGame();
    auto* type = dynamic_cast<qx_CharacterModelType*>(modelType());
    if (!game || !game->isClient() || !type) return;
    for (const qx_CharacterModelType::AttachedEffect& a : type->attachedEffects())
        if (auto* effect = dynamic_cast<qx_EffectType*>(a.effect.isDead() ? nullptr : a.effect.get()))
            effect->spawnAtJoint(this, a.joint, true, nullptr, false);
}

wire_Object* createCharacterModelObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_CharacterModel>(cursor, end, fromSave);
}
