#include "tvx/models/anim_controller.h"

#include <cmath>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/anim_table.h"
#include "tvx/models/animation.h"
#include "tvx/models/joint_pose_ops.h"
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_object.h"

namespace {

double secondsBetween(u_Time later, u_Time earlier) {
    return double(u_Time_diff(later, earlier)) * gameClock().secondsPerTick;
}

u_Time secondsBeforeNow(double seconds) {
    if (!std::isfinite(seconds)) return gameClock().sample();
    return gameClock().sample() - u_Time(std::llround(seconds * gameClock().ticksPerSecond));
}

}  // namespace

// ---- the joint control

qx_AnimJointController::qx_AnimJointController(qx_AnimController* owner, qx_Joint* joint, AnimTrack* track,
                                               int32_t trackIndex)
    : qx_JointControl(owner, joint), track_(track), trackIndex_(trackIndex), owner_(owner) {
    if (owner_ && owner_->engine) u_Refcount_ref(owner_->engine);
}

qx_AnimJointController::~qx_AnimJointController() {
    if (qx_AnimController* o = std::exchange(owner_, nullptr); o && o->engine) u_Refcount_deref(o->engine);
}

void qx_AnimJointController::apply(qx_Joint* joint, qx_ModelVersion*, const u_Time&, ScaledJointPose& out) {
    sample(joint, out);
}

void qx_AnimJointController::save(wire_SavedGame* saver) {
    qx_JointControl::save(saver);
    if (saver) writeSavedVarInt(saver, trackIndex_);
}

bool qx_AnimJointController::load(wire_SavedGame* loader, int phase) {
    if (!qx_JointControl::load(loader, phase)) return false;
    if (phase == 1 && loader) trackIndex_ = readSavedVarInt(loader);
    if (phase != 2) return true;
    const Animation* a = owner_ ? owner_->animation() : nullptr;
    if (!a || trackIndex_ < 0 || size_t(trackIndex_) >= a->tracks.size()) return false;
    track_ = a->tracks[size_t(trackIndex_)].get();
    // The model's walk keeps each control's track beside its run list.
    if (qx_Joint* j = joint())
        if (qx_Model* m = j->owner()) m->setControlsChanged();
    return true;
}

// ---- the controller

qx_AnimController::qx_AnimController(qx_Model* model, const char* animation, float speed, float startPhase,
                                     bool makeVersion)
    : qx_Controller(false), name_(animation ? animation : ""), speed_(speed) {
    baseTime_ = lastAgedTime_ = gameClock().sample();
    setModel(model);
    if (makeVersion && isBound()) {
        // Its joint controls hold it from construction on.
        finishConstruction(new qx_AnimControllerVersion(this), false);
        takeMakerReference(this);
    }
    playBase_ = switchInStart_ = playTime_ = float(length() * double(startPhase));
    switchOutStart_ = loops() ? kNoFadeOut : float(double(playBase_) + length() - switchOutDuration());
    weight_ = computeWeight();
}

qx_AnimController::qx_AnimController(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_Controller(cursor, end, fromSave, false) {
    table = nullptr;
    baseTime_ = lastAgedTime_ = gameClock().sample();
    if (!streamRead()) return;
    if (fromSave) {
        uint32_t nameLength = 0;
        if (!readVarUint(cursor, end, nameLength) || nameLength > uint32_t(end - *cursor)) return;
        name_.assign(*cursor, nameLength);
        *cursor += nameLength;
        double sinceBase = 0, sinceAged = 0;
        uint8_t flags[3] = {};
        if (!readDouble(cursor, end, sinceBase) || !readDouble(cursor, end, sinceAged) ||
            !readFloat(cursor, end, playBase_) || !readFloat(cursor, end, switchInStart_) ||
            !readFloat(cursor, end, switchOutStart_) || !readFloat(cursor, end, speed_) ||
            !readU8(cursor, end, flags[0]) || !readU8(cursor, end, flags[1]) ||
            !readU8(cursor, end, flags[2]) || !readSignedVarint32(cursor, end, state_) ||
            !readFloat(cursor, end, weight_) || !readFloat(cursor, end, playTime_))
            return;
        baseTime_ = secondsBeforeNow(sinceBase);
        lastAgedTime_ = secondsBeforeNow(sinceAged);
        interpolate_ = flags[0] != 0;
        waitForFinalFrame_ = flags[1] != 0;
        finalFrameApplied_ = flags[2] != 0;
    }
    if (!makeVersion) return;
    finishConstruction(fromSave ? new qx_AnimControllerVersion(this, cursor, end)
                                : new qx_AnimControllerVersion(this, 0.0f, cursor, end),
                       fromSave);
}

qx_AnimController::~qx_AnimController() = default;

int qx_AnimController::getTypeId() { return kClassAnimController; }

Animation* qx_AnimController::lookUp() const {
    qx_Model* model = const_cast<qx_AnimController*>(this)->getModel();
    auto* type = model ? dynamic_cast<qx_ModelType*>(model->type()) : nullptr;
    if (!type) return nullptr;
    const AnimTable& table = type->animations();
    const int32_t at = table.find(name_.c_str(), true);
    return at >= 0 ? table.get(at) : nullptr;
}

double qx_AnimController::length() const { return animation_ ? animation_->length : 0.0; }
double qx_AnimController::switchInDuration() const { return animation_ ? animation_->blendIn : 0.0; }
double qx_AnimController::switchOutDuration() const { return animation_ ? animation_->blendOut : 0.0; }
bool qx_AnimController::loops() const { return animation_ && animation_->loops; }

void qx_AnimController::constructObject() {
    // Not the controller's: an animation controller is no script object.
    wire_Object::constructObject();
    weight_ = 0;
    qx_Game* game = qx_Game::getGame();
    // A server steps from key to key.
    interpolate_ = !(game && game->isServer());
    waitForFinalFrame_ = finalFrameApplied_ = false;
    animation_ = lookUp();
    qx_Model* model = getModel();
    if (!animation_ || !model || !model->rootJoint()) return;
    for (size_t i = 0; i < animation_->tracks.size(); ++i) {
        AnimTrack* track = animation_->tracks[i].get();
        auto* joint = dynamic_cast<qx_Joint*>(model->rootJoint()->findByName(track->name));
        if (joint) joint->addJointControl(new qx_AnimJointController(this, joint, track, int32_t(i)));
    }
}

qx_JointControl* qx_AnimController::createJointControl(qx_Joint* joint) {
    return new qx_AnimJointController(this, joint, nullptr, 0);
}

bool qx_AnimController::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_Controller::postLoad(loader, phase)) return false;
    if (phase == 1) animation_ = lookUp();
    return true;
}

void qx_AnimController::finalize() {
    animation_ = nullptr;
    qx_Controller::finalize();
}

void qx_AnimController::ageTo(const u_Time& time) {
    if (uint32_t(time - lastAgedTime_) - 1u < 0xBFFFFFFFu) {
        lastAgedTime_ = time;
        playTime_ = float(double(speed_) * secondsBetween(time, baseTime_) + double(playBase_));
        weight_ = computeWeight();
        if (!animation_ || state_ == kDone) destroy();
    }
    wire_Object::ageTo(time);
}

void qx_AnimController::updateState() {
    if (!animation_ || isDead() || !getModel()) {
        state_ = kDone;
        return;
    }
    const float outDuration = float(switchOutDuration());
    if (switchOutStart_ >= -8000.0f && playTime_ >= switchOutStart_) {
        if (outDuration > 0 && switchOutStart_ + outDuration > playTime_) {
            finalFrameApplied_ = false;
            state_ = kSwitchOut;
        } else if (!waitForFinalFrame_) {
            state_ = kDone;
        } else {
            state_ = finalFrameApplied_ ? kDone : kWaitForFinalFrame;
        }
        return;
    }
    finalFrameApplied_ = false;
    state_ = switchInStart_ + float(switchInDuration()) > playTime_ ? kSwitchIn : kRunning;
}

float qx_AnimController::computeWeight() {
    updateState();
    switch (state_) {
        case kSwitchIn:
            return playTime_ >= switchInStart_ ? float((playTime_ - switchInStart_) / switchInDuration()) : 0.0f;
        case kRunning:
            return 1.0f;
        case kSwitchOut:
            return float(1.0 - (playTime_ - switchOutStart_) / switchOutDuration());
        case kWaitForFinalFrame:
            return 0.001f;
        default:
            return 0.0f;
    }
}

void qx_AnimController::setSpeed(float speed) {
    if (speed == speed_) return;
    playBase_ = playTime_;
    speed_ = speed;
    baseTime_ = lastAgedTime_;
    updateState();
}

void qx_AnimController::restart() {
    playTime_ = playBase_ = switchInStart_ = 0;
    baseTime_ = lastAgedTime_;
    switchOutStart_ = loops() ? kNoFadeOut : float(length() - switchOutDuration());
    updateState();
}

void qx_AnimController::finish() {
    const float w = computeWeight();
    setSpeed(1.0f);
    const float candidate = float(playTime_ - switchOutDuration() * (1.0 - w));
    if (switchOutStart_ <= -8000.0f || candidate < switchOutStart_) switchOutStart_ = candidate;
    updateState();
}

void qx_AnimController::holdLastFrame() {
    switchOutStart_ = kNoFadeOut;
    updateState();
}

void qx_AnimController::setPhase(float fraction) {
    const float w = computeWeight();
    playBase_ = playTime_ = float(length() * double(fraction));
    switchInStart_ = float(playTime_ - double(w) * switchInDuration());
    switchOutStart_ = loops() ? kNoFadeOut : float(double(switchInStart_) + length() - switchOutDuration());
    baseTime_ = lastAgedTime_ = gameClock().sample();
    updateState();
}

float qx_AnimController::getPhase() const {
    const double l = length();
    return l > 0 ? float(std::fmod(double(playTime_), l) / l) : 0.0f;
}

const char* qx_AnimController::stateName(int32_t state) {
    switch (state) {
        case kSwitchIn:
            return "SWITCH_IN";
        case kRunning:
            return "RUNNING";
        case kSwitchOut:
            return "SWITCH_OUT";
        case kWaitForFinalFrame:
            return "WAIT_FOR_FINAL_FRAME";
        case kDone:
            return "DONE";
        default:
            return "UNKNOWN_STATE";
    }
}

const char* qx_AnimController::getStateName() const { return stateName(state_); }

// ---- saved record

int qx_AnimController::_saveFixupCount() { return qx_Controller::_saveFixupCount(); }

int qx_AnimController::_saveSerializeLength() {
    return qx_Controller::_saveSerializeLength() + varUintSize(uint32_t(name_.size())) + int(name_.size()) + 35 +
           signedVarint32Size(state_) + 8;
}

bool qx_AnimController::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_Controller::_saveSerialize(cursor, fixups)) return false;
    writeVarUint(cursor, uint32_t(name_.size()));
    for (char c : name_) *(*cursor)++ = c;
    const u_Time now = gameClock().sample();
    writeDouble(cursor, secondsBetween(now, baseTime_));
    writeDouble(cursor, secondsBetween(now, lastAgedTime_));
    writeFloat(cursor, playBase_);
    writeFloat(cursor, switchInStart_);
    writeFloat(cursor, switchOutStart_);
    writeFloat(cursor, speed_);
    *(*cursor)++ = interpolate_ ? 1 : 0;
    *(*cursor)++ = waitForFinalFrame_ ? 1 : 0;
    *(*cursor)++ = finalFrameApplied_ ? 1 : 0;
    writeSignedVarint32(cursor, state_);
    writeFloat(cursor, weight_);
    writeFloat(cursor, playTime_);
    return true;
}

wire_Object* createAnimControllerObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_AnimController>(cursor, end, fromSave);
}
