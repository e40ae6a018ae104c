#pragma once
// The vertex-spawned model particle system: a model effect whose model
// dissolves into its vertices. Every point of the model's mesh gets one
// particle, and each step writes the particle's place back into its point
// (in the model's own frame), so that the mesh itself scatters; the view
// bounds are a cube around the model that holds the farthest particle.
// Types come only from creation data or a saved game (no description
// keyword makes one). Nothing of this exists on a server.
#include <cstdint>

#include "tvx/effects/model_particle_effect.h"

class qx_VSModelPSystemType : public qx_ModelParticleEffectType {
public:
    qx_VSModelPSystemType(const char* name, wire_Object* scene, qx_EffectType* templateType, bool makeVersion);
    qx_VSModelPSystemType(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    int getTypeId() override;
    const char* getTypeName() override { return "qx_VSModelPSystemType"; }
    qx_Effect* newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) override;
};

class qx_VSModelPSystem : public qx_ModelParticleEffect {
public:
    qx_VSModelPSystem(qx_VSModelPSystemType* type, const JointPose& frame, qx_Model* parent, std::int32_t joint,
                      bool makeVersion);
    qx_VSModelPSystem(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    void ageTo(const u_Time& time) override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_VSModelPSystem"; }
    // The model effect's start, then a particle for each point of the
    // model's mesh, which becomes the instance's own.
    bool start() override;

    // After the system's serial, the mesh's points; back, the points into
    // the mesh. False for a cut list.
    void saveState(SaveChunkWriter& out) override;
    bool restoreState(SaveChunkReader& in) override;

private:
    static void pointCallback(Particle* particle, qx_PSysFuncParms* context);
    void createPointParticles();
};

wire_Object* createVSModelPSystemTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createVSModelPSystemObject(const char** cursor, const char* end, bool fromSave);
