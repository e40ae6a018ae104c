#pragma once
// What the joint- and vertex-spawned model particle systems share: a model
// effect whose model's parts ride the particles of one particle system.
// The type names the particle rules; the effect steps its system every
// frame, lets the particles run out when stopped and ends once all have
// died, and in a saved game claims its system back from the rules.
#include <cstdint>

#include "tvx/effects/model_effect.h"
#include "tvx/effects/particle_system.h"

class qx_ParticleSystemType;
class SaveChunkReader;
class SaveChunkWriter;

class qx_ModelParticleEffectType : public qx_ModelEffectType {
public:
    void destroy() override;
    // "particle_system", the particle rules of that name from the type's
    // scene (a name not found clears them; without a scene nothing
    // happens), and "start_model_pos", whether the particles start where the
    // model's parts are.
    void setProperty(const char* name, const v_GODValue* value, std::int32_t kind) override;

    qx_ParticleSystemType* particleSystemType() const { return particleType_.get(); }

protected:
    qx_ModelParticleEffectType(NoVersion, const char* name, wire_Object* scene, qx_EffectType* templateType);
    qx_ModelParticleEffectType(NoVersion, const char** cursor, const char* end, bool fromSave);

    // The model effect's fields, then the particle rules.
    int kindFieldsLength() override;
    int kindFieldsFixups() override;
    void writeKindFields(char** cursor, char*** fixups) override;
    bool readKindFields(const char** cursor, const char* end) override;

private:
    u_RefPtr<qx_ParticleSystemType> particleType_;
};

class qx_ModelParticleEffect : public qx_ModelEffect {
public:
    void destroy() override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    // Lets the particles run out; the effect ends once all have died.
    void stop() override;

    // The system's serial in the saved game; and back, the system claimed
    // from the type's rules.
    void saveSystem(SaveChunkWriter& out);
    void restoreSystem(SaveChunkReader& in);
    // All that follows the effect's record in the saved game: the system,
    // then what a kind's model keeps; false when that is cut.
    virtual void saveState(SaveChunkWriter& out) { saveSystem(out); }
    virtual bool restoreState(SaveChunkReader& in);

    qx_ParticleSystem* particleSystem() const { return system_.get(); }
    // The largest squared distance of a particle from the emitter in the
    // last step.
    float particleReach() const { return reach_; }

protected:
    qx_ModelParticleEffect(NoVersion, qx_ModelParticleEffectType* type, const JointPose& frame, qx_Model* parent,
                           std::int32_t joint);
    qx_ModelParticleEffect(NoVersion, const char** cursor, const char* end, bool fromSave);
    bool readSave(const char** cursor, const char* end) override;
    qx_ModelParticleEffectType* particleType();

    float reach_ = 0.0f;
    ParticleSystemRef system_;
};

// Most particles one model's joints or points get; the rest stay as they are.
constexpr std::int32_t kMaxModelParticles = 4096;
// The count cut to that bound, with a log line naming the effect type.
std::int32_t boundedModelParticles(std::int32_t count, const qx_EffectType& type, const char* what);
