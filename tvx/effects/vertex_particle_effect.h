#pragma once
// The vertex-spawned model particle system: a model effect whose model
// dissolves into its vertices. Every point of the model's mesh gets one
// particle, and each step writes the particle's place back into its point
// (in the model's own frame), so that the mesh itself scatters; the view
// bounds are a cube around the model that holds the farthest particle.
// Types come only from creation data or a saved game (no description
// keyword makes one). Nothing of this exists on a server.
#include <cstdint>

#include "tvx/effects/model_effect.h"
#include "tvx/effects/particle_system.h"

class qx_ParticleSystemType;
class SaveChunkReader;
class SaveChunkWriter;

class qx_VSModelPSystemType : public qx_ModelEffectType {
public:
    qx_VSModelPSystemType(const char* name, wire_Object* scene, qx_EffectType* templateType, bool makeVersion);
    qx_VSModelPSystemType(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_VSModelPSystemType() override;

    void destroy() override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_VSModelPSystemType"; }
    qx_Effect* newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) override;
    int creationLength() override;
    int creationFixups() override;
    void writeCreation(char** cursor, char*** fixups) override;
    bool readCreation(const char** cursor, const char* end) override;
    int saveLength() override;
    int saveFixups() override;
    void writeSave(char** cursor, char*** fixups) override;
    bool readSave(const char** cursor, const char* end) override;
    // "particle_system" and "start_model_pos".
    void setProperty(const char* name, const v_GODValue* value, std::int32_t kind) override;

    qx_ParticleSystemType* particleSystemType() const { return particleType_.get(); }

private:
    bool readRules(const char** cursor, const char* end);

    u_RefPtr<qx_ParticleSystemType> particleType_;
};

class qx_VSModelPSystem : public qx_ModelEffect {
public:
    qx_VSModelPSystem(qx_VSModelPSystemType* type, const JointPose& frame, qx_Model* parent, std::int32_t joint,
                      bool makeVersion);
    qx_VSModelPSystem(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_VSModelPSystem() override;

    void destroy() override;
    void ageTo(const u_Time& time) override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_VSModelPSystem"; }
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    // Lets the particles run out; the effect ends once all have died.
    void stop() override;
    // The model effect's start, then a particle for each point of the
    // model's mesh, which becomes the instance's own.
    bool start() override;

    // What follows the effect's record in the saved game: its system's
    // serial and the mesh's points; and back, the system claimed from the
    // type's rules and the points into the mesh. False for a cut list.
    void saveState(SaveChunkWriter& out);
    bool restoreState(SaveChunkReader& in);

    qx_ParticleSystem* particleSystem() const { return system_.get(); }
    float particleReach() const { return reach_; }

protected:
    bool readSave(const char** cursor, const char* end) override;

private:
    static void pointCallback(Particle* particle, qx_PSysFuncParms* context);
    qx_VSModelPSystemType* pointType();
    void createPointParticles();

    float reach_ = 0.0f;
    ParticleSystemRef system_;
};

wire_Object* createVSModelPSystemTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createVSModelPSystemObject(const char** cursor, const char* end, bool fromSave);
