#pragma once
// The multi-model particle effect: a set of whole models thrown as
// particles (debris, shards, casings). At start it places so many models of
// each listed model type at the effect, gives each one particle, and every
// frame moves each model to its particle; each model fades with the effect's
// age and goes on its own once it is out of view after a set age. The models
// are local to each machine; a server makes none.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/effects/effect.h"
#include "tvx/effects/effect_type.h"
#include "tvx/effects/particle_system.h"

class qx_ModelType;
class qx_ParticleSystemType;
class SaveChunkReader;
class SaveChunkWriter;

class qx_MMParticleEffectType : public qx_EffectType {
public:
    // Most models one effect places, all entries together; a larger
    // "add_model" count (or one from the network) is cut to it.
    static constexpr std::int32_t kMaxModels = 4096;

    struct PendingModel {
        std::string name;
        std::int32_t count;
    };

    qx_MMParticleEffectType(const char* name, wire_Object* scene, qx_EffectType* templateType, bool makeVersion);
    qx_MMParticleEffectType(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_MMParticleEffectType() override;

    void destroy() override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_MMParticleEffectType"; }
    // The base's names, then the pending models looked up in the scene.
    void resolveReferences() override;
    qx_Effect* newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) override;
    void setProperty(const char* name, const v_GODValue* value, std::int32_t kind) override;

    qx_ParticleSystemType* particleSystemType() const { return particleType_.get(); }
    const std::vector<PendingModel>& pendingModels() const { return pending_; }
    // Side by side: a model type (dead or none where it did not resolve
    // on a peer) and how many of it are placed.
    const std::vector<u_WeakPtr<qx_ModelType>>& modelTypes() const { return modelTypes_; }
    const std::vector<std::int32_t>& modelCounts() const { return modelCounts_; }
    std::uint8_t fadeFunction() const { return fade_; }
    std::int32_t cullHiddenTime() const { return cullHiddenTime_; }

protected:
    int kindFieldsLength() override;
    int kindFieldsFixups() override;
    void writeKindFields(char** cursor, char*** fixups) override;
    bool readKindFields(const char** cursor, const char* end) override;

private:
    u_RefPtr<qx_ParticleSystemType> particleType_;
    std::vector<PendingModel> pending_;
    std::vector<u_WeakPtr<qx_ModelType>> modelTypes_;
    std::vector<std::int32_t> modelCounts_;
    std::uint8_t fade_ = 0;
    std::int32_t cullHiddenTime_ = 0;
};

class qx_MMParticleEffect : public qx_Effect {
public:
    // One placed model and the particle it rides, held while the entry
    // keeps it.
    struct Entry {
        u_WeakPtr<qx_Model> model;
        Particle* particle = nullptr;
    };

    qx_MMParticleEffect(qx_MMParticleEffectType* type, const JointPose& frame, qx_Model* parent, std::int32_t joint,
                        bool makeVersion);
    qx_MMParticleEffect(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_MMParticleEffect() override;

    void destroy() override;
    void ageTo(const u_Time& time) override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_MMParticleEffect"; }
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    // Lets the particles run out; the effect ends once all have died.
    void stop() override;
    // On a client: the models and their particles.
    bool start() override;

    // The model at its particle's orientation and position (facing the
    // camera for a type that says so); nothing unless both exist.
    void placeModel(qx_Model* model, Particle* particle);

    // The saved form after the effect's record: the system's serial, then
    // each entry's model and particle; and back, the system claimed from
    // the type's particle rules. False for a list the data cannot hold.
    void saveModels(SaveChunkWriter& out);
    bool restoreModels(SaveChunkReader& in);

    qx_ParticleSystem* particleSystem() const { return system_.get(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    qx_MMParticleEffectType* modelsType();
    void createParticles();
    void fadeModel(qx_Model* model, double elapsed);
    static void clearEntry(Entry& entry);
    void clearEntries();

    ParticleSystemRef system_;
    std::vector<Entry> entries_;
    bool destroyed_ = false;
};

wire_Object* createMMParticleEffectTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createMMParticleEffectObject(const char** cursor, const char* end, bool fromSave);
