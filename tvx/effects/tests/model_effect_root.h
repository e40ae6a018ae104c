#pragma once
// A description root that makes effect and particle-system blocks into a
// level scene of the game's, as the game's object-description part does
// into the current one.
#include "engine/runtime/shared/god_reader.h"
#include "tvx/effects/effect_kinds.h"
#include "tvx/effects/effect_type.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/effects/tests/effect_world.h"
#include "tvx/scene/level_scene.h"

class ModelEffectRoot : public v_GODFileObject {
public:
    ModelEffectRoot(qx_Game* game, qx_Scene* scene) : game_(game), scene_(scene) {}
    v_GODFileObject* createChild(const char* typeName, const char* label) override {
        if (qx_EffectType* type = createEffectTypeOfKind(typeName, label, scene_, nullptr)) {
            auto held = u_RefPtr<qx_EffectType>::adopt(type);
            game_->giveObject(u_RefPtr<wire_Object>(type));
            scene_->registerEffectType(type);
            return type;
        }
        qx_ParticleSystemType* p = createParticleSystemType(typeName, label, scene_);
        if (!p) return nullptr;
        game_->giveObject(u_RefPtr<wire_Object>(p));
        return p;
    }

private:
    qx_Game* game_;
    qx_Scene* scene_;
};

