#pragma once
// The controller a dead player's model passes to: the corpse falls under
// the level's gravity inside a small bound, comes to rest in a box round
// its death pose, takes fall damage and further hits, turns into gibs once
// its health is down to the player type's least, and goes after the
// level's lifetime for bodies. It runs only where it was made (never
// replicated); the level keeps the newest few.
#include <cstdint>

#include "tvx/models/model_controller.h"

class tvx_Player;
class qx_ModelBound;

class tvx_DeadBodyController;
using tvx_DeadBodyControllerVersion = qx_OwnControllerVersion<tvx_DeadBodyController>;

class tvx_DeadBodyController : public qx_ModelController {
public:
    static constexpr int32_t kClassId = 0x47;
    static constexpr uint32_t kCategory = 0x20;
    static constexpr uint32_t kInteractsWith = 3;
    // A corpse that starts this close to another bound rests at once.
    static constexpr float kSettleDistance = 0.125f;
    // Floors with a normal at least this upright hold a corpse.
    static constexpr float kSupportNormalZ = 0.766f;
    // Bytes the saved record adds to the controller's.
    static constexpr int kRecordBytes = 21;
    // Saved bounds hold at most this many vertices.
    static constexpr uint32_t kMaxBoundVertices = 255;

    tvx_DeadBodyController(double lifetime, float healthAtDeath, bool makeVersion);
    tvx_DeadBodyController(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    // ---- the object
    void destroy() override;
    int getTypeId() override { return kClassId; }
    const char* getTypeName() override { return "tvx_DeadBodyController"; }
    void constructObject() override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    void finalize() override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    // ---- the controller
    // Takes the model over in the falling bound; a corpse that starts
    // inside something or on a floor rests at once.
    bool setModel(qx_Model* model) override;
    void updateMotion() override;
    void takeDamage(const DamageRecord* damage) override;
    void kill(wire_Object* killer) override;
    void onInteraction(qx_ModelInteraction*) override {}
    void setAcceleration(const vec3& acceleration) override;
    double getTransform(JointPose& frame, double span) override;
    bool resolveMove(JointPose& frame, double span) override;

    // A floor holds the body and it does not move up.
    bool isSupported();
    // At rest in the box round its death pose.
    void settle();
    void setPlayer(tvx_Player* dead);
    tvx_Player* livePlayer();

    double lifetime = 30.0;
    double elapsed = 0.0;
    u_WeakPtr<tvx_Player> player;
    float healthAtDeath = 0.0f;
    bool gibCheckPending = true;

private:
    bool buildFallingBound(qx_Model* model);
    bool readRecord(const char** cursor, const char* end);
    bool destroyed_ = false;
};
