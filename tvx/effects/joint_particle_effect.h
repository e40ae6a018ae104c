#pragma once
// The joint-spawned model particle system: a model effect whose model breaks
// apart into its joints. Every joint below the model's root gets one
// particle, and a joint control keeps the joint at its particle for the rest
// of the effect's life, so the model flies apart as the particles scatter.
// The model's view bounds grow with the particles' spread, so it is not
// culled while its parts fly away. Nothing of this exists on a server.
#include <cstdint>

#include "tvx/effects/model_particle_effect.h"

class qx_ParticleEffectController;

class qx_JSModelPSystemType : public qx_ModelParticleEffectType {
public:
    qx_JSModelPSystemType(const char* name, wire_Object* scene, qx_EffectType* templateType, bool makeVersion);
    qx_JSModelPSystemType(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    int getTypeId() override;
    const char* getTypeName() override { return "qx_JSModelPSystemType"; }
    qx_Effect* newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) override;
    // The shared keys and "psystem_advance".
    void setProperty(const char* name, const v_GODValue* value, std::int32_t kind) override;

    // Seconds the new system is stepped at once.
    float systemAdvance() const { return advance_; }

protected:
    int kindFieldsLength() override;
    void writeKindFields(char** cursor, char*** fixups) override;
    bool readKindFields(const char** cursor, const char* end) override;

private:
    float advance_ = 0.0f;
};

class qx_JSModelPSystem : public qx_ModelParticleEffect {
public:
    // Bytes and fixups the saved record adds to the model particle effect's.
    static constexpr int kSavedBytes = 29;
    static constexpr int kSavedFixups = 1;

    qx_JSModelPSystem(qx_JSModelPSystemType* type, const JointPose& frame, qx_Model* parent, std::int32_t joint,
                      bool makeVersion);
    qx_JSModelPSystem(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    void destroy() override;
    void ageTo(const u_Time& time) override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_JSModelPSystem"; }
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    // The model effect's start, then a particle for each joint below the
    // model's root.
    bool start() override;

    qx_ParticleEffectController* particleController() const { return controller_.get(); }
    const float* modelBounds() const { return bounds_; }

protected:
    bool readSave(const char** cursor, const char* end) override;

private:
    static void reachCallback(Particle* particle, qx_PSysFuncParms* context);
    qx_JSModelPSystemType* jointType();
    void createJointParticles();

    float bounds_[6] = {};
    std::uint8_t reserved_ = 0;
    u_RefPtr<qx_ParticleEffectController> controller_;
};

wire_Object* createJSModelPSystemTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createJSModelPSystemObject(const char** cursor, const char* end, bool fromSave);
