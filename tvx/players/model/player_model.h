#pragma once
// The visible, animated character of one player. The server owns every
// player model and decides the gameplay facts (weapon, shots, jumps, acts,
// the chosen gib and death); its version carries them as twenty one-byte
// groups over the model's motion groups, and every client's replica turns
// their changes into presentation and smooths the motion it receives.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tvx/effects/effect.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/quaternion.h"
#include "tvx/framework/vec3.h"
#include "tvx/models/anim_controller.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/models/character_model.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/puppet_controller.h"
#include "tvx/models/track_controller.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/rules/replication/replicated_state.h"

class qx_AnimController;
class qx_BoundedController;
class qx_CharacterModelType;
class qx_ModelController;
class qx_MultiTrackController;
class qx_PuppetController;
class qx_TrackController;
class qx_TrackingController;
class tvx_PlayerAct;
class tvx_PlayerMod;
class tvx_WeaponModelType;
class tvx_fireMode;
struct qx_SoundInstanceRef;
struct qx_SoundRef;

// A sound instance a model holds: one strong reference of the thread-safe
// kind the sound thread shares. A dead instance reads as none.
class tvx_HeldSound {
public:
    tvx_HeldSound() = default;
    tvx_HeldSound(const tvx_HeldSound&) = delete;
    tvx_HeldSound& operator=(const tvx_HeldSound&) = delete;
    tvx_HeldSound(tvx_HeldSound&& o) noexcept : instance_(o.instance_) { o.instance_ = nullptr; }
    tvx_HeldSound& operator=(tvx_HeldSound&& o) noexcept {
        if (this != &o) adopt(std::exchange(o.instance_, nullptr));
        return *this;
    }
    ~tvx_HeldSound() { release(); }
    // Takes over the caller's reference.
    void adopt(qx_SoundInstanceRef* instance) {
        release();
        instance_ = instance;
    }
    // Another reference to an instance held elsewhere.
    void share(qx_SoundInstanceRef* instance);
    // A new instance of the sound, not yet playing.
    void makeFrom(qx_SoundRef* sound);
    void release();
    void stop();
    qx_SoundInstanceRef* get();
    bool playing();
    // True without an instance, or once that much of it has played.
    bool finishedWithin(float fraction);

private:
    qx_SoundInstanceRef* instance_ = nullptr;
};
class qx_EffectType;
class tvx_Player;
class tvx_PlayerController;
class tvx_PlayerModel;
class tvx_PlayerModelType;

class tvx_PlayerModelVersion : public replica::Version<tvx_PlayerModelVersion, qx_CharacterModelVersion> {
public:
    tvx_PlayerModelVersion(tvx_PlayerModel* model, const TransformRecord* at);
    // From creation data: every group applied with the reactions that start
    // presentation held back.
    tvx_PlayerModelVersion(tvx_PlayerModel* model, float time, const char** cursor, const char* end);
    // From a saved record: a short record keeps what it read.
    tvx_PlayerModelVersion(tvx_PlayerModel* model, const char** cursor, const char* end);
    tvx_PlayerModelVersion(const tvx_PlayerModelVersion& other) = default;

    struct Fields;
    using Object = tvx_PlayerModel;
    struct Creation;

    enum MoveFlag : uint8_t { kCrouched = 1, kOnGround = 2, kClimbing = 4, kStill = 8 };
    static constexpr uint8_t kNoWeapon = 255;

    // A replica's motion is extrapolated from the last update for at most
    // half the mean update interval, then integrated as every model's is.
    void ageTo(const u_Time& time) override;
    void setBasePosition(const vec3& p) override;
    // On a replica what hangs on the model follows its hidden bit, and
    // hiding ends the effects attached to it.
    void setHidden(bool hidden) override;

    tvx_PlayerModel* playerModel() const;
    bool isRemote() const;
    // The reactions that start sounds, animations or model changes are held
    // back while the version is built from creation data.
    bool suppressed() const { return effectsSuppressed; }

    // Change handlers: each stores the value first.
    void changeLookAngle(const uint8_t& v);
    void changeFireCount0(const uint8_t& v);
    void changeFireCount1(const uint8_t& v);
    void changeJumpCount(const uint8_t& v);
    void changeActCount(const uint8_t& v);
    void changeWeaponSlot(const uint8_t& v);
    void changeRelaxedHold(const uint8_t& v);
    void changeReleaseByte(const int8_t& v);
    void changeTriggerFlags0(const int8_t& v);
    void changeTriggerFlags1(const int8_t& v);
    void changeReloadCount0(const uint8_t& v);
    void changeReloadCount1(const uint8_t& v);
    void changeDryFireCount0(const uint8_t& v);
    void changeDryFireCount1(const uint8_t& v);
    void changePreFireCount0(const uint8_t& v);
    void changePreFireCount1(const uint8_t& v);
    // The selected slot as the model numbers it: -1 for none.
    int8_t shownSlot() const { return weaponSlot == kNoWeapon ? int8_t(-1) : int8_t(weaponSlot); }

    int8_t moveFlags = 0;
    uint8_t lookAngle = 0;  // angle / 2π as an 8-bit unit float
    uint8_t fireCount0 = 0, fireCount1 = 0;
    uint8_t jumpCount = 0;
    int8_t triggerFlags0 = 0, triggerFlags1 = 0;
    uint8_t actCount = 0;
    int8_t actIndex = -1;
    uint8_t reloadCount0 = 0, reloadCount1 = 0;
    uint8_t weaponSlot = kNoWeapon;
    uint8_t dryFireCount0 = 0, dryFireCount1 = 0;
    uint8_t preFireCount0 = 0, preFireCount1 = 0;
    uint8_t relaxedHold = 0;
    int8_t releaseByte = 0;
    int8_t gibIndex = -1;
    int8_t deathAct = -1;

private:
    void initFields();
};

struct tvx_PlayerModelVersion::Fields
    : replica::Table<
          replica::Field<&tvx_PlayerModelVersion::moveFlags, replica::rawByte(5, replica::Measure::ChangedBits)>,
          replica::Field<&tvx_PlayerModelVersion::lookAngle, replica::packedUnit(6, 8, 10.0f, replica::Encoding::RawByte),
                         &tvx_PlayerModelVersion::changeLookAngle>,
          replica::Field<&tvx_PlayerModelVersion::fireCount0, replica::counter(7), &tvx_PlayerModelVersion::changeFireCount0>,
          replica::Field<&tvx_PlayerModelVersion::fireCount1, replica::counter(8), &tvx_PlayerModelVersion::changeFireCount1>,
          replica::Field<&tvx_PlayerModelVersion::jumpCount, replica::counter(9), &tvx_PlayerModelVersion::changeJumpCount>,
          replica::Field<&tvx_PlayerModelVersion::triggerFlags0, replica::rawByte(10, replica::Measure::ChangedBits),
                         &tvx_PlayerModelVersion::changeTriggerFlags0>,
          replica::Field<&tvx_PlayerModelVersion::triggerFlags1, replica::rawByte(11, replica::Measure::ChangedBits),
                         &tvx_PlayerModelVersion::changeTriggerFlags1>,
          replica::Field<&tvx_PlayerModelVersion::actCount, replica::rawByte(12), &tvx_PlayerModelVersion::changeActCount>,
          replica::Field<&tvx_PlayerModelVersion::actIndex, replica::rawByte(13)>,
          replica::Field<&tvx_PlayerModelVersion::reloadCount0, replica::counter(14), &tvx_PlayerModelVersion::changeReloadCount0>,
          replica::Field<&tvx_PlayerModelVersion::reloadCount1, replica::counter(15), &tvx_PlayerModelVersion::changeReloadCount1>,
          replica::Field<&tvx_PlayerModelVersion::weaponSlot, replica::rawByte(16), &tvx_PlayerModelVersion::changeWeaponSlot>,
          replica::Field<&tvx_PlayerModelVersion::dryFireCount0, replica::counter(17), &tvx_PlayerModelVersion::changeDryFireCount0>,
          replica::Field<&tvx_PlayerModelVersion::dryFireCount1, replica::counter(18), &tvx_PlayerModelVersion::changeDryFireCount1>,
          replica::Field<&tvx_PlayerModelVersion::preFireCount0, replica::counter(19), &tvx_PlayerModelVersion::changePreFireCount0>,
          replica::Field<&tvx_PlayerModelVersion::preFireCount1, replica::counter(20), &tvx_PlayerModelVersion::changePreFireCount1>,
          replica::Field<&tvx_PlayerModelVersion::relaxedHold, replica::rawByte(21), &tvx_PlayerModelVersion::changeRelaxedHold>,
          replica::Field<&tvx_PlayerModelVersion::releaseByte, replica::rawByte(22, replica::Measure::Magnitude), &tvx_PlayerModelVersion::changeReleaseByte>,
          replica::Field<&tvx_PlayerModelVersion::gibIndex, replica::rawByte(23)>,
          replica::Field<&tvx_PlayerModelVersion::deathAct, replica::rawByte(24)>> {};

class tvx_PlayerModel : public qx_CharacterModel {
public:
    static constexpr int kClassId = 0x45;
    enum StateFlag : uint32_t { kDead = 1, kGibbed = 2, kPassedOut = 4, kActReplay = 8 };
    // Direction bits of the last hit; this before the first one.
    static constexpr uint32_t kNoHitYet = 255;
    // However late an update comes, the interval estimate stays below this.
    static constexpr double kMaxMeanInterval = 0.25;
    // The orientation encoding of a turn about the vertical.
    static constexpr int kYawOnly = 2;
    // Direction bits of a hit relative to the model.
    enum HitDirection : uint32_t { kHitFront = 1, kHitLeft = 2, kHitRight = 4, kHitUp = 8, kHitDown = 16,
                                   kHitBack = 32, kHitNone = 64 };
    enum WeaponSwitch : uint8_t { kShown = 1, kShownRelaxed = 2, kHolstering = 6 };
    // The fire mode's sound table, by place.
    enum ModeSound : int { kIdlePhaseSound = 4, kDownPhaseSound = 5, kActivePhaseSound = 6, kUpPhaseSound = 7 };
    static constexpr int32_t kArmourSlots = 6;
    static constexpr int32_t kModSlots = 16;
    // The game commands of acts, addressed to the model.
    static constexpr int32_t kPlayActCommand = 28, kStopActCommand = 29;

    tvx_PlayerModel(qx_CharacterModelType* type, const TransformRecord* at, bool makeVersion);
    // From a peer's creation data or a saved record.
    tvx_PlayerModel(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    int getTypeId() override { return kClassId; }
    const char* getTypeName() override { return "tvx_PlayerModel"; }
    double diffNew() override { return 400.0; }
    bool hasGroups() override { return true; }
    bool isNetStatic() override { return false; }
    wire_Version* cloneMainVersion() override { return state() ? state()->clone() : nullptr; }
    void constructObject() override;
    // Once: the collision proxy, the followers, the weapon in hand and the
    // attached effects' references go before the model does.
    void destroy() override;
    void finalize() override;
    // A replica not seen in first person turns its root joint towards the
    // received orientation by a blend; the root stands at the received
    // position.
    void updateRootJoint() override;
    // After the replicated state in a saved game: what the model has
    // attached, its sounds, effect lists and direction tables; the launch
    // joints once the weapon model is whole (pass 2).
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int pass) override;
    // The model's own state in a saved game, between its character model's
    // data and its version's: what a loaded replica or owner shows next.
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    // A replica made from the network records the death or gib it arrives
    // with, so that it does not play them again.
    void createdFrom(wire_Observer* observer) override;
    // A look controller made before the model had a world joins with it, so
    // that it is saved and loaded with the model.
    void setWorld(wire_World* world) override;
    void ageTo(const u_Time& time) override;

    tvx_PlayerModelVersion* state() const { return static_cast<tvx_PlayerModelVersion*>(getMainVersion()); }
    tvx_PlayerModelType* playerType() const;
    tvx_Player* livePlayer();
    bool isRemote() const;

    // A base position arrived: the mean interval between arrivals takes in
    // the new one and the next is expected that much later.
    void sampleUpdateInterval(u_Time now);
    // Lets go of the weapon in hand and the models that hang on it.
    void releaseWeapon();
    // On a server, at its player's death: the weapon in hand, when its type
    // names a model file, thrown out as a one-shot pickup
    // (tvx/combat/items/dropped_weapon.cpp).
    void dropWeapon();
    void setHitDamageTypes(uint32_t mask) { hitDamageTypes = mask; }

    // ---- operations other code calls
    // A new instance of `type` at joint id `joint` (posed by `pose`
    // relative to it), or with no joint at the model's joint nearest the
    // pose's position. With a cap of n, at most n - 1 older instances of a
    // type of that name stay (0: no cap). The new effect, or null.
    qx_Effect* attachEffect(qx_EffectType* type, const JointPose* pose, int32_t joint, int32_t maxCount);
    // The model's controller when it is a player's, else null.
    tvx_PlayerController* getPlayerController();
    // A replica's body in the collision system: a bounded controller of
    // its own with the type's box as nine points. Nothing on the owner.
    void buildCollisionProxy();
    void removeCollisionProxy();
    qx_BoundedController* collisionProxy() const;
    // Models whose hidden bit follows the hide-attachments flag.
    void setHideAttachments(uint8_t flag);
    void addFollower(qx_Model* model);
    void syncFollowers();
    void syncFollowerHidden(qx_Model* model);
    // Whether an act's animation is kept from playing on this model: on a
    // client, a model seen through its own first-person view.
    bool suppressActAnimation() const;
    // False when `controller` moves the held weapon: the player's shots
    // and contacts pass through its own weapon.
    bool notHeldWeapon(const qx_ModelController* controller);
    // The smoothed orientation moved towards `target` by the fraction for
    // dt seconds; renormalised, since many blends drift off unit length.
    static Quaternion blendOrientation(const Quaternion& shown, const Quaternion& target, double dt);

    struct Record;

    // ---- posing
    struct SavedPose {
        ModelJoint* joint;
        JointPose pose;
    };
    // Every joint a track of the named animation drives goes to the
    // track's last key; the poses it had are kept when asked. Nothing for
    // a name the type's table lacks.
    void poseAtAnimEnd(const char* name, std::vector<SavedPose>* saved);
    static void restoreJointPoses(const std::vector<SavedPose>& saved);

    // ---- acts and the voice slot (levels: 1 stamina loop, 2 falling pain
    // or pain seen in first person, 3 other pain, 4 act, 5 death)
    // The owner sends act n to every client; a replica performs it.
    void playAct(int32_t n);
    void playActByName(const char* name);
    void stopAct();
    void stopVoice();
    void playVoice(qx_SoundRef* sound, int32_t level);
    void playVoiceInstance(tvx_HeldSound& instance, int32_t level);
    void runAct(const tvx_PlayerAct& act, int32_t level, bool playAnim);
    void actEndCheck();
    void chooseStaminaLoop();
    void updateStaminaLoop();

    // ---- hits, pain, death, gibs and passing out
    void setHitPoint(const vec3& point);
    uint32_t hitDirectionOf(const vec3& point) const;
    // Indices into the type's pain acts, death acts and gibs; -1 none.
    int32_t choosePainAct(uint32_t damageTypes, int32_t health, int32_t stamina, uint32_t directions, int32_t joint);
    int32_t chooseDeathAct(uint32_t damageTypes, uint32_t directions, int32_t joint);
    int32_t chooseGib(uint32_t damageTypes, uint32_t directions, int32_t joint, bool fallback);
    void chooseDeath();
    // The animation a dead body poses with, null before a death act.
    const char* getDeathAnimation();
    void fallPain(float healthDamage, float staminaDamage);
    bool spawnGibs();
    void painStep();
    void twitch();
    void deathCheck();
    void startDeath();
    void updateGibs();
    void updatePassOut();
    void clearPresentation();

    // ---- the weapon in hand
    tvx_WeaponModelType* weaponTypeOf(int32_t slot);
    tvx_WeaponModelType* shownWeaponType();
    tvx_fireMode* shownMode(int32_t mode);
    // Seconds, for the controller's timing of reloads and switches.
    float getReloadTime(int32_t slot, int32_t mode);
    float getHolsterTime(int32_t slot);
    float getUnholsterTime(int32_t slot);
    void presentWeapon(bool withUnholster);
    bool startHolster();
    void weaponSwitchStep(const u_Time& time);
    void removeWeaponModel();
    void makeModeSounds(int32_t mode);
    void releaseModeSounds();
    void releaseFireModeSounds(int32_t mode);
    void attachWeaponAccessories();
    void attachPlayerAccessories();
    void removeWeaponAccessories();
    void buildWeaponController();
    void buildWeaponBound();
    void applyWeaponVisibility();

    // ---- fire-mode events (replicas)
    void firePresentation(int32_t mode);
    void dryFire(int32_t mode);
    void preFire(int32_t mode);
    void reloadPresentation(int32_t mode);
    void setTriggerFlags(int32_t mode, int8_t value);
    int32_t mapPhase(int32_t mode, int32_t phase);
    void phaseTransition(int8_t old, int8_t now, int32_t mode);
    void phaseReset(int32_t mode, int8_t flags);
    void phaseStep(int32_t mode);
    void releasePhaseSounds(int32_t mode);
    void playAccessorySounds();
    void showTriggerMuzzleEffect(bool show, int32_t mode);
    void showTriggerPlayerEffect(bool show, int32_t mode);
    void showIdleMuzzleEffect(int32_t mode);

    // ---- armour, power-ups, the look angle and the first-person view
    void playSpawnSound();
    // Whether the model is seen from its own first-person camera: the
    // followers are synced and a replica's collision proxy goes.
    void setFirstPerson(bool flag);
    void createLookController();
    void setLookAngle(float angle);
    float getLookAngle() const { return lookAngle; }
    void startModEffects(tvx_PlayerMod* mod);
    void stopModEffects(tvx_PlayerMod* mod);
    void playModExpireSound(tvx_PlayerMod* mod);
    void updateModSounds();
    void destroyModEffects(int32_t index);
    void destroyAllModEffects();
    void updateArmour();
    // The live controller that carries the piece of armour slot i.
    qx_TrackingController* armourTracker(int32_t slot);

    // The steps of one frame that this model runs itself, by dt seconds.
    void smoothMotion(float dt);
    void smoothLookAngle(float dt);
    // After a base position arrived: the straight line to it, or the jump.
    void followArrival(u_Time now);

    // ---- movement animations
    // The sector of a motion with forward speed f and rightward speed r:
    // 0 forward, then counter-clockwise by eighths (2 left, 4 back, 6 right).
    static int directionSector(float f, float r);
    // The indices of every movement animation name in the type's table.
    void resolveAnimations();
    // What the legs and, with a relaxed hold, the upper body play this frame.
    void updateMovementAnimation(float dt);

    // ---- the first-person camera that follows this model (its head bob
    // and lean come from the movement animation)
    u_WeakPtr<tvx_FPCamera> fpCamera;

    u_WeakPtr<tvx_Player> player;
    u_WeakPtr<qx_Model> weaponModel;
    std::vector<u_WeakPtr<qx_Effect>> attachedEffects;
    std::vector<u_WeakPtr<qx_Model>> followers;
    uint32_t hideAttachments = 0;
    u_Time orientationTime = 0;
    u_WeakPtr<qx_TrackController> weaponTrackController;
    u_WeakPtr<qx_ModelController> weaponController;
    u_WeakPtr<qx_AnimController> holsterAnimController;
    ModelJoint* launchJoint[2] = {nullptr, nullptr};  // joints of the weapon model
    u_WeakPtr<qx_TrackController> armourTrackers[kArmourSlots];
    u_WeakPtr<qx_MultiTrackController> armourMultiTrackers[kArmourSlots];
    u_WeakPtr<qx_PuppetController> lookController;
    u_WeakPtr<qx_Effect> triggerMuzzleEffects[2], idleMuzzleEffects[2], triggerPlayerEffects[2];
    tvx_HeldSound fireSound[2], dryFireSound[2], preFireSound[2], reloadSound[2];
    tvx_HeldSound selectSound, holsterSoundInstance, unholsterSoundInstance;
    tvx_HeldSound idlePhaseSound[2], downPhaseSound[2], activePhaseSound[2], upPhaseSound[2];
    tvx_HeldSound staminaLoopInstance, voiceSound, modLoopSound;
    std::vector<tvx_HeldSound> accessorySounds;
    int32_t voiceLevel = 0;
    u_WeakPtr<qx_AnimController> actAnimController;
    SoundRef currentStaminaLoop, wantedStaminaLoop;
    int32_t phase[2] = {0, 0}, requestedPhase[2] = {0, 0};
    std::vector<u_WeakPtr<qx_Effect>> modEffects[kModSlots];
    std::vector<u_WeakPtr<qx_Model>> weaponAccessories, playerAccessories;
    int32_t weaponFireAnim[2] = {-1, -1}, upperBodyFireAnim[2] = {-1, -1}, upperBodyPreFireAnim[2] = {-1, -1};
    vec3 smoothedVelocity{0, 0, 0};
    uint32_t hitDamageTypes = 0;
    float hitHealthDamage = 0, hitStaminaDamage = 0;
    int32_t hitJoint = -1;
    bool forceGib = false;
    uint32_t stateFlags = 0;
    int8_t shownWeaponSlot = -1;
    uint8_t weaponSwitchState = 0;
    bool firstPerson = false;
    vec3 smoothedPosition{0, 0, 0};
    Quaternion smoothedOrientation{0, 0, 0, 1};
    uint32_t hitDirection = kNoHitYet;
    bool jumpPending = false;
    vec3 hitPoint{0, 0, 0};
    float airTime = 0;
    float targetLookAngle = 0, lookAngle = 0;
    bool firePending[2] = {false, false};
    float painTimer = 0;
    bool passedOutDeath = false;
    bool arrivalSampled = false;
    u_Time lastArrival = 0, expectedArrival = 0;
    double meanInterval = 0.1;
    // Animation indices in the type's table, -1 none; the tables by sector.
    using Sectors = std::array<int32_t, 8>;
    static constexpr Sectors kNoSectors{-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t climbAnim = -1, crouchClimbAnim = -1, idleAnim = -1, crouchIdleAnim = -1, fallAnim = -1, jumpAnim = -1;
    int32_t ubClimbAnim = -1, ubCrouchClimbAnim = -1, ubIdleAnim = -1, ubCrouchIdleAnim = -1, ubFallAnim = -1,
            ubJumpAnim = -1;
    Sectors runAnims = kNoSectors, walkAnims = kNoSectors, crouchRunAnims = kNoSectors,
            crouchWalkAnims = kNoSectors, jumpDirAnims = kNoSectors;
    Sectors ubRunAnims = kNoSectors, ubWalkAnims = kNoSectors, ubCrouchRunAnims = kNoSectors,
            ubCrouchWalkAnims = kNoSectors, ubJumpDirAnims = kNoSectors;
    int32_t upperBodyWeaponAnim = -1;
    double footstepPhase = 0;

private:
    void clearAnimations();
    std::string jointNameOf(int32_t joint);
    qx_Model* attachAccessory(wire_Object* type, const std::string& joint);
    void setLookControllerAngle(float angle);
    void finishActAnimation();
    bool voiceTaken(int32_t level);
    // The saved record's sound instances and direction tables, in order.
    std::vector<tvx_HeldSound*> savedSounds();
    std::vector<Sectors*> savedTables();
    // Each field of the saved state, in its order, through one of the
    // record's sizer, writer and reader; false once a read ran short.
    template <class Io>
    bool savedState(Io& io);
    bool readSavedState(const char** cursor, const char* end);
    int32_t savedLaunchJoint_[2] = {-1, -1};
    void updateLegs(float f, float r, float u);
    void updateIdle();
    void footstep();
    void resetPresentation();
    u_WeakPtr<qx_BoundedController> boundController;
    bool destroyed_ = false;
    // The frame clock's stamp of the last ageing; dt is measured from it.
    u_Time agedAt_ = 0;
    bool aged_ = false;
};

struct tvx_PlayerModel::Record
    : replica::Table<replica::Field<&tvx_PlayerModel::stateFlags, replica::signedVarint(replica::kRecord)>> {};

struct tvx_PlayerModelVersion::Creation : tvx_PlayerModel::Record {};
