#pragma once
// A projectile in flight: the model controller that moves one model of a
// projectile type, collects the touches of its box with other bounds and
// turns them into impacts. An impact, its expiry, being shot down or a
// remote detonation plays its explosions, deals its direct damage, starts
// damage over time on a hit player and leaves damage areas, as its type
// says. Replicated (class id 0x4a); the fire step makes it on a server and
// marks it replicated to nobody.
#include <cstdint>
#include <memory>
#include <vector>

#include "tvx/models/model_controller.h"
#include "tvx/scene/ray_cast.h"

class qx_ModelBound;
class qx_ScenePS;
class tvx_ProjectileModelType;

class tvx_ProjectileController;
using tvx_ProjectileControllerVersion = qx_OwnControllerVersion<tvx_ProjectileController>;

class tvx_ProjectileController : public qx_ModelController {
public:
    static constexpr int32_t kClassId = 0x4a;
    static constexpr uint32_t kCategory = 16;

    // One touch of the current step.
    struct ImpactRecord {
        RayCastResult ray;
        int32_t face = -1;
        u_RefPtr<qx_BoundedController> touched;
        vec3 touchPosition{0, 0, 0};
        // The hit bound while the touched controller lives.
        qx_ModelBound* getHitBound() const;
    };

    tvx_ProjectileController(wire_Object* shooter, wire_Object* source, bool makeVersion);
    tvx_ProjectileController(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    // ---- the replicated object
    void destroy() override;
    int getTypeId() override { return kClassId; }
    const char* getTypeName() override { return "tvx_ProjectileController"; }
    wire_Version* cloneMainVersion() override;
    void constructObject() override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    void finalize() override;

    // ---- the controller
    bool setModel(qx_Model* model) override;
    void updateMotion() override;
    bool resolveMove(JointPose& frame, double span) override;
    void onInteraction(qx_ModelInteraction* interaction) override;
    void onTouch(qx_ModelInteraction* interaction) override;
    void processInteractions() override;
    void takeDamage(const DamageRecord* damage) override;
    void kill(wire_Object* killer) override;

    bool isRemoteDetonation();
    // Plays the expire explosion at the frame (none: where it is) and ends
    // the projectile.
    void expire(const JointPose* frame);
    void handleImpact(ImpactRecord& record);
    // The squared distance from the touch to its hit point along the
    // projectile's way, -1 when no point is found.
    float impactDistance(ImpactRecord& record);
    // The type of the live model, or null.
    tvx_ProjectileModelType* liveType();
    qx_ScenePS* sceneCollision();

    // The quarter turn about x a bouncing projectile at rest expires in.
    static const Quaternion kRestOrientation;

    double age = 0.0;
    double lifetime = 5.0;
    float bounciness = 0.0f;
    bool launching = true;
    bool stopped = false;
    float launchTime = 0.5f;
    float hitPoints = 0.0f;
    float continuousTimer = 0.0f;
    float healthScale = 1.0f;
    float staminaScale = 1.0f;
    int32_t bounceCount = 0;
    u_WeakPtr<wire_Object> source;
    uint32_t creationFrame = 0;
    u_WeakPtr<tvx_ProjectileModelType> type;
    u_WeakPtr<wire_Object> shooter;
    std::vector<std::unique_ptr<ImpactRecord>> impacts;

private:
    bool buildBound();
    bool readSaveFields(const char** cursor, const char* end);
    void addImpact(qx_ModelBound* bound, qx_BoundedController* touched);
    void stepContinuousExplosion(double dt);
    // The live shooter, or null (a dead one is let go).
    wire_Object* liveShooter();
    uint32_t frameCount();
    bool destroying_ = false;
};
