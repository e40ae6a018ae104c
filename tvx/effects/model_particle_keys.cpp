#include "tvx/effects/model_particle_keys.h"

#include <cstring>

#include "tvx/effects/effect_scene.h"
#include "tvx/effects/effect_type.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/framework/game/qx_game.h"
#include "vorn2/runtime.h"

bool setModelParticleKey(qx_EffectType& type, u_RefPtr<qx_ParticleSystemType>& rules, const char* name,
                         const v_GODValue* value, std::int32_t kind) {
    if (!name) return false;
    if (std::strcmp(name, "particle_system") == 0) {
        if (kind == kGodString && value && value->text)
            // A dead scene is let go of by scene() itself.
            if (qx_EffectScene* s = effectSceneOf(type.scene()))
                rules = u_RefPtr<qx_ParticleSystemType>(
                    dynamic_cast<qx_ParticleSystemType*>(s->getParticleSystemType(value->text)));
    } else if (std::strcmp(name, "start_model_pos") == 0) {
        if (kind == kGodNumber && value)
            type.setFlags(value->number != 0 ? type.flags() | qx_EffectType::kStartModelPos
                                             : type.flags() & ~std::uint32_t(qx_EffectType::kStartModelPos));
    } else {
        return false;
    }
    if (qx_Game* game = qx_Game::getGame()) game->digestProperty(name, value, kind);
    return true;
}

std::int32_t boundedModelParticles(std::int32_t count, const qx_EffectType& type, const char* what) {
    if (count <= kMaxModelParticles) return count;
    slog("^1Effect %s: %d %s, particles for the first %d", type.name().c_str(), count, what, kMaxModelParticles);
    return kMaxModelParticles;
}
