#include "tvx/effects/effect_kinds.h"

#include <cstring>

#include "tvx/effects/effect_launcher.h"
#include "tvx/effects/effect_type.h"
#include "tvx/effects/explosion.h"
#include "tvx/effects/joint_particle_effect.h"
#include "tvx/effects/light_particle_effect.h"
#include "tvx/effects/mm_particle_effect.h"
#include "tvx/effects/model_effect.h"

qx_EffectType* createEffectTypeOfKind(const char* keyword, const char* name, wire_Object* scene,
                                      qx_EffectType* templateType) {
    if (!keyword) return nullptr;
    if (std::strcmp(keyword, "Effect") == 0) return new qx_EffectType(name, scene, templateType, true);
    if (std::strcmp(keyword, "EffectLauncher") == 0) return new qx_EffectLauncherType(name, scene, templateType, true);
    if (std::strcmp(keyword, "LightParticleSystemEffect") == 0)
        return new qx_LightParticleSystemEffectType(name, scene, templateType, true);
    if (std::strcmp(keyword, "JSMParticleEffect") == 0) return new qx_JSModelPSystemType(name, scene, templateType, true);
    if (std::strcmp(keyword, "MMParticleEffect") == 0) return new qx_MMParticleEffectType(name, scene, templateType, true);
    if (std::strcmp(keyword, "ModelEffect") == 0) return new qx_ModelEffectType(name, scene, templateType, true);
    if (std::strcmp(keyword, "ExplosionEffect") == 0) return new qx_ExplosionType(name, scene, templateType, true);
    return nullptr;
}
