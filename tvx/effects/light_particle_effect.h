#pragma once
// The light particle-system effect: each light of its type's light list
// rides a particle of its own, so that sparks and embers light the level as
// they fly, fall and bounce. The effect exists on every machine; its lights
// and particles only where the game shows the scene. Stopped, it lets its
// particles run out and ends once all have died.
#include <cstdint>
#include <list>
#include <vector>

#include "tvx/effects/dyn_light_descriptor.h"
#include "tvx/effects/effect.h"
#include "tvx/effects/effect_type.h"
#include "tvx/effects/particle_system.h"

class Light;
class qx_ParticleSystemType;
class qx_EffectScene;

class qx_LightParticleSystemEffectType : public qx_EffectType {
public:
    qx_LightParticleSystemEffectType(const char* name, wire_Object* scene, qx_EffectType* templateType,
                                     bool makeVersion);
    qx_LightParticleSystemEffectType(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_LightParticleSystemEffectType() override;

    void destroy() override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_LightParticleSystemEffectType"; }
    qx_Effect* newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) override;
    // "particle_system": the scene's particle-system type of that name.
    void setProperty(const char* name, const v_GODValue* value, std::int32_t kind) override;

    // The particles' rules, or null.
    qx_ParticleSystemType* particleSystemType() const { return particleType_.get(); }

protected:
    int kindFieldsLength() override;
    int kindFieldsFixups() override;
    void writeKindFields(char** cursor, char*** fixups) override;
    bool readKindFields(const char** cursor, const char* end) override;

private:
    u_RefPtr<qx_ParticleSystemType> particleType_;
};

class qx_LightParticleSystemEffect : public qx_Effect {
public:
    // One light: its place in the scene's light list, its record and the
    // descriptor it was made from.
    struct ParticleLight {
        std::list<Light*>::iterator slot;
        Light* light;
        qx_DynLightDescriptor descriptor;
    };

    qx_LightParticleSystemEffect(qx_LightParticleSystemEffectType* type, const JointPose& frame, qx_Model* parent,
                                 std::int32_t joint, bool makeVersion);
    qx_LightParticleSystemEffect(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_LightParticleSystemEffect() override;

    void destroy() override;
    void ageTo(const u_Time& time) override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_LightParticleSystemEffect"; }
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    // Lets the particles run out; the effect ends when all have died.
    void stop() override;
    // On a client: lights and their particles; false without particles.
    bool start() override;

    qx_ParticleSystem* particleSystem() const { return system_.get(); }
    const std::vector<ParticleLight>& particleLights() const { return lights_; }
    void setLightOn(std::int32_t index, bool on);
    // After a load: takes back the system of the serial from the particle
    // rules and lights again the lights of its living particles.
    void restoreParticles(std::int32_t serial);

protected:
    bool readSave(const char** cursor, const char* end) override;

private:
    static void placeLight(Particle* particle, qx_PSysFuncParms* context);
    qx_LightParticleSystemEffectType* lightType();
    // The scene the lights are in: the type's, kept from the first light on.
    qx_EffectScene* lightScene();
    void createParticles();
    void rebuildLights();
    void addParticleLight(const qx_DynLightDescriptor& descriptor);
    void removeLights();

    ParticleSystemRef system_;
    std::vector<ParticleLight> lights_;
    u_WeakPtr<wire_Object> lightScene_;
    std::int32_t spare_ = 0;
    bool destroyed_ = false;
};

wire_Object* createLightParticleSystemEffectTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createLightParticleSystemEffectObject(const char** cursor, const char* end, bool fromSave);
