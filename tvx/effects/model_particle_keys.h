#pragma once
// The description keys the joint- and vertex-spawned particle effects share:
// "particle_system", the particle rules of that name from the type's scene
// (a name not found clears them; without a scene nothing happens), and
// "start_model_pos", whether the particles start where the model's parts
// are. Each key read goes to the game-data digest.
#include <cstdint>

#include "tvx/framework/object_binding.h"
#include "vorn2/god.h"

class qx_EffectType;
class qx_ParticleSystemType;

// True when the key is one of the two (it is then read and digested).
bool setModelParticleKey(qx_EffectType& type, u_RefPtr<qx_ParticleSystemType>& rules, const char* name,
                         const v_GODValue* value, std::int32_t kind);

// Most particles one model's joints or points get; the rest stay as they are.
constexpr std::int32_t kMaxModelParticles = 4096;
// The count cut to that bound, with a log line naming the effect type.
std::int32_t boundedModelParticles(std::int32_t count, const qx_EffectType& type, const char* what);
