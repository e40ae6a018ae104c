#pragma once
// The joint-spawned model particle system: a model effect whose model breaks
// apart into its joints. Every joint below the model's root gets one
// particle, and a joint control keeps the joint at its particle for the rest
// of the effect's life, so the model flies apart as the particles scatter.
// The model's view bounds grow with the particles' spread, so it is not
// culled while its parts fly away. Nothing of this exists on a server.
#include <cstdint>

#include "tvx/effects/model_effect.h"
#include "tvx/effects/particle_system.h"

class qx_ParticleEffectController;
class qx_ParticleSystemType;
class SaveChunkReader;
class SaveChunkWriter;

class qx_JSModelPSystemType : public qx_ModelEffectType {
public:
    qx_JSModelPSystemType(const char* name, wire_Object* scene, qx_EffectType* templateType, bool makeVersion);
    qx_JSModelPSystemType(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_JSModelPSystemType() override;

    void destroy() override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_JSModelPSystemType"; }
    qx_Effect* newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) override;
    int creationLength() override;
    int creationFixups() override;
    void writeCreation(char** cursor, char*** fixups) override;
    bool readCreation(const char** cursor, const char* end) override;
    int saveLength() override;
    int saveFixups() override;
    void writeSave(char** cursor, char*** fixups) override;
    bool readSave(const char** cursor, const char* end) override;
    // "particle_system", "start_model_pos" and "psystem_advance".
    void setProperty(const char* name, const v_GODValue* value, std::int32_t kind) override;

    qx_ParticleSystemType* particleSystemType() const { return particleType_.get(); }
    // Seconds the new system is stepped at once.
    float systemAdvance() const { return advance_; }

private:
    void writeFields(char** cursor, char*** fixups);
    bool readFields(const char** cursor, const char* end);

    u_RefPtr<qx_ParticleSystemType> particleType_;
    float advance_ = 0.0f;
};

class qx_JSModelPSystem : public qx_ModelEffect {
public:
    // Bytes and fixups the saved record adds to the model effect's.
    static constexpr int kSavedBytes = 33;
    static constexpr int kSavedFixups = 1;

    qx_JSModelPSystem(qx_JSModelPSystemType* type, const JointPose& frame, qx_Model* parent, std::int32_t joint,
                      bool makeVersion);
    qx_JSModelPSystem(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_JSModelPSystem() override;

    void destroy() override;
    void ageTo(const u_Time& time) override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_JSModelPSystem"; }
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    // Lets the particles run out; the effect ends once all have died.
    void stop() override;
    // The model effect's start, then a particle for each joint below the
    // model's root.
    bool start() override;

    // What follows the effect's record in the saved game: its system's
    // serial; and back, the system claimed from the type's rules.
    void saveSystem(SaveChunkWriter& out);
    void restoreSystem(SaveChunkReader& in);

    qx_ParticleSystem* particleSystem() const { return system_.get(); }
    qx_ParticleEffectController* particleController() const { return controller_.get(); }
    // The largest squared distance of a particle from the emitter in the
    // last step.
    float particleReach() const { return reach_; }
    const float* modelBounds() const { return bounds_; }

protected:
    bool readSave(const char** cursor, const char* end) override;

private:
    static void reachCallback(Particle* particle, qx_PSysFuncParms* context);
    qx_JSModelPSystemType* jointType();
    void createJointParticles();

    float reach_ = 0.0f;
    float bounds_[6] = {};
    std::uint8_t reserved_ = 0;
    u_RefPtr<qx_ParticleEffectController> controller_;
    ParticleSystemRef system_;
};

wire_Object* createJSModelPSystemTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createJSModelPSystemObject(const char** cursor, const char* end, bool fromSave);
