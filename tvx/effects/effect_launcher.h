#pragma once
// Effects thrown about: a launcher drives one particle system, each emitted
// particle carrying a follow effect and launching a further effect where its
// life runs out. Particles go in a burst at the start and then, when the
// type gives intervals, one at a time until an end time. The particles and
// what they launch exist only where the game is shown.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/effects/effect.h"
#include "tvx/effects/effect_type.h"
#include "tvx/effects/particle_system.h"

class qx_ParticleSystemType;

class qx_EffectLauncherType : public qx_EffectType {
public:
    // The most particles a launcher keeps at once, however long its
    // particles live and however short its intervals.
    static constexpr std::int32_t kMaxCapacity = 4096;

    qx_EffectLauncherType(const char* name, wire_Object* scene, qx_EffectType* templateType, bool makeVersion);
    qx_EffectLauncherType(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    void destroy() override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_EffectLauncherType"; }
    void resolveReferences() override;
    qx_Effect* newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) override;
    void forEachLinkedType(const std::function<void(qx_EffectType*)>& visit) override;
    void setProperty(const char* name, const v_GODValue* value, std::int32_t kind) override;

    // The live particle-system type, null without one (a dead one is
    // dropped).
    qx_ParticleSystemType* particleSystemType();
    qx_EffectType* launchedEffect();
    qx_EffectType* followEffect();
    std::int32_t particleCount() const { return particleCount_; }
    std::int32_t intervalMin() const { return intervalMin_; }
    std::int32_t intervalMax() const { return intervalMax_; }
    std::int32_t endTime() const { return endTime_; }
    const std::string& launchedName() const { return launchedName_; }
    const std::string& followName() const { return followName_; }

protected:
    void leaveOutLinksLeadingBack() override;
    int kindFieldsLength() override;
    int kindFieldsFixups() override;
    void writeKindFields(char** cursor, char*** fixups) override;
    bool readKindFields(const char** cursor, const char* end) override;

private:
    u_RefPtr<wire_Object> particleSystemType_;
    u_WeakPtr<qx_EffectType> launched_;
    u_WeakPtr<qx_EffectType> follow_;
    std::int32_t particleCount_ = 1;
    std::int32_t intervalMin_ = -1;
    std::int32_t intervalMax_ = -1;
    std::int32_t endTime_ = -1;
    std::string launchedName_;
    std::string followName_;
};

class qx_EffectLauncher : public qx_Effect {
public:
    qx_EffectLauncher(qx_EffectLauncherType* type, const JointPose& frame, qx_Model* parent, std::int32_t joint,
                      bool makeVersion);
    qx_EffectLauncher(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_EffectLauncher() override;

    void destroy() override;
    void ageTo(const u_Time& time) override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_EffectLauncher"; }
    void constructObject() override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    // No further launches; the launcher goes once its last particle has.
    void stop() override;
    bool start() override;

    qx_EffectLauncherType* launcherType();
    qx_ParticleSystem* particleSystem() const { return system_.get(); }
    float launchTimer() const { return launchTimer_; }
    float launchingTime() const { return launchingTime_; }
    float nextInterval() const { return nextInterval_; }
    const std::vector<u_WeakPtr<qx_Effect>>& followers() const { return followers_; }
    // The capacity a start gives the particle system.
    std::int32_t startCapacity();

private:
    struct LaunchParms;
    bool readSave(const char** cursor, const char* end) override;
    void drawInterval();
    void launchOne();
    void runLaunchTiming(float dt);
    void placeSystem();
    void sweepFollowers();
    static void onParticle(Particle* particle, qx_PSysFuncParms* context);

    ParticleSystemRef system_;
    float launchTimer_ = 0;
    float launchingTime_ = 0;
    std::vector<u_WeakPtr<qx_Effect>> followers_;
    float nextInterval_ = 0;
};

wire_Object* createEffectLauncherTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createEffectLauncherObject(const char** cursor, const char* end, bool fromSave);
