#pragma once
// A pickup lying in the level: the controller of a model whose type gives
// weapons, armour, ammunition, a power-up, health or stamina. Where it is
// owned (the server) it lets the rules give what it names when a player
// walks into it, hides its model once taken and shows it again after the
// type's respawn time, can be hurt and go off with the type's explosion,
// and removes a weapon a dying player dropped once taken or after 30 s.
// Replicated (class id 0x48) only for blocking types, so that clients
// collide with them; the model itself carries what clients see.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/models/model_controller.h"

class qx_ModelType;
class tvx_ExplosionType;

class tvx_ItemController;
using tvx_ItemControllerVersion = qx_OwnControllerVersion<tvx_ItemController>;

class tvx_ItemController : public qx_ModelController {
public:
    static constexpr int32_t kClassId = 0x48;
    // Bound categories: an item players take by touch, and one they collide
    // with.
    static constexpr uint32_t kTouchCategory = 8;
    static constexpr uint32_t kSolidCategory = 4;
    static constexpr uint32_t kInteractsWith = 2;
    // A floor with a normal at least this upright stops a thrown item.
    static constexpr float kFloorNormalZ = 0.7071f;
    static constexpr double kDroppedLifetime = 30.0;
    static constexpr float kDroppedImmunity = 1.0f;
    // Names read back from a saved game are cut to this.
    static constexpr size_t kMaxSavedName = 255;

    explicit tvx_ItemController(bool makeVersion);
    tvx_ItemController(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    // ---- the object
    void destroy() override;
    int getTypeId() override { return kClassId; }
    const char* getTypeName() override { return "tvx_ItemController"; }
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
    void takeDamage(const DamageRecord* damage) override;
    void kill(wire_Object* killer) override;
    void setPaused(bool on) override;
    void onInteraction(qx_ModelInteraction*) override {}
    void onTouch(qx_ModelInteraction* interaction) override;
    void onHiddenChanged(bool hidden) override;

    // Taken: hidden (its respawn starts) or, one-shot, removed two steps on.
    void onPickedUp();
    void respawn();
    void setDamageImmunity(float seconds) { damageImmunity = seconds; }
    // The type of the live model, or null.
    qx_ModelType* liveType();
    bool isBlocking();

    float hitPoints = -1.0f;
    // The level's explosion the type names; held weakly.
    u_WeakPtr<tvx_ExplosionType> expireExplosion;
    std::string giveWeapon;
    std::vector<std::string> giveArmour;
    int32_t giveAmmoType = -1;
    int32_t giveAmmoCount = 0;
    int32_t giveAmmoType2 = -1;
    int32_t giveAmmoCount2 = 0;
    std::string giveMod;
    int32_t healthCount = 0;
    int32_t healthMax = 0;
    int32_t staminaCount = 0;
    int32_t staminaMax = 0;
    int32_t jointId = 0;
    std::string jointName;
    int32_t reportMask = 0;
    bool available = true;
    bool respawnPending = false;
    bool respawns = false;
    bool oneShot = false;
    double respawnTime = 10.0;
    double respawnTimer = 0.0;
    double fuse = -1.0;
    double damageImmunity = 0.0;
    double expiryTimer = 0.0;
    int32_t removeCountdown = 0;
    // The player controller that last hurt it; held weakly.
    u_WeakPtr<wire_Object> attacker;
    float spawnHeight = 0.0f;

private:
    bool buildBound();
    void burnFuse(double dt);
    bool readRecord(const char** cursor, const char* end);
    bool destroyed_ = false;
};
