#include "tvx/models/effect_track_controller.h"

#include "tvx/effects/effect.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/saved_game.h"
#include "tvx/models/joint_pose_ops.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/refcount.h"

qx_EffectTrackJointController::qx_EffectTrackJointController(wire_Object* owner, qx_Joint* joint, qx_Effect* effect)
    : qx_JointControl(owner, joint) {
    setPriority(kPriority);
    setEffect(effect);
}

qx_EffectTrackJointController::~qx_EffectTrackJointController() { setEffect(nullptr); }

void qx_EffectTrackJointController::setEffect(qx_Effect* effect) {
    if (effect && !effect->engine) effect = nullptr;
    if (effect == effect_) return;
    if (effect) u_Refcount_ref(effect->engine);
    if (qx_Effect* old = std::exchange(effect_, effect)) u_Refcount_deref(old->engine);
}

void qx_EffectTrackJointController::apply(qx_Joint*, qx_ModelVersion*, const u_Time&, ScaledJointPose& out) {
    if (!effect_ || effect_->isDead()) {
        out.weight = 0;
        return;
    }
    const JointPose& frame = effect_->frame();
    out.q = frame.q;
    out.position = frame.position;
    // A camera-facing effect turns to the view, then by its own offset.
    qx_EffectType* type = effect_->type();
    if (type && type->hasFlag(qx_EffectType::kOrientToCamera))
        if (qx_Game* game = qx_Game::getGame()) {
            game->orientToCamera(out.q, out.position);
            out.q.setProduct(out.q, effect_->orientationOffset());
        }
    out.scale = vec3{1, 1, 1};
    out.updateScaledFlag();
    out.weight = 1.0f;
    out.event = 0;
}

void qx_EffectTrackJointController::save(wire_SavedGame* saver) {
    qx_JointControl::save(saver);
    if (!saver) return;
    if (effect_ && effect_->isDead()) setEffect(nullptr);
    wire_GameSaver(*saver).writePointer(effect_);
}

bool qx_EffectTrackJointController::load(wire_SavedGame* loader, int phase) {
    if (!qx_JointControl::load(loader, phase)) return false;
    if (phase != 1 || !loader) return true;
    u_RefPtr<wire_Object> effect = wire_GameLoader(*loader).readObjectPointer();
    setEffect(dynamic_cast<qx_Effect*>(effect.get()));
    return true;
}

qx_EffectTrackController::qx_EffectTrackController(qx_Model* model, qx_Effect* effect, bool makeVersion)
    : qx_Controller(false) {
    setModel(model);
    if (auto* root = dynamic_cast<qx_Joint*>(model ? model->rootJoint() : nullptr)) {
        root->addJointControl(new qx_EffectTrackJointController(this, root, effect));
        model->setAcceleration(vec3{0, 0, 0});
    }
    if (makeVersion && isBound()) finishConstruction(new qx_EffectTrackControllerVersion(this), false);
}

qx_EffectTrackController::qx_EffectTrackController(const char** cursor, const char* end, bool fromSave,
                                                   bool makeVersion)
    : qx_Controller(cursor, end, fromSave, false) {
    if (!streamRead() || !makeVersion) return;
    finishConstruction(fromSave ? new qx_EffectTrackControllerVersion(this, cursor, end)
                                : new qx_EffectTrackControllerVersion(this, 0.0f, cursor, end),
                       fromSave);
}

int qx_EffectTrackController::getTypeId() { return kClassEffectTrackController; }

qx_JointControl* qx_EffectTrackController::createJointControl(qx_Joint* joint) {
    return new qx_EffectTrackJointController(this, joint, nullptr);
}

wire_Object* createEffectTrackControllerObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_EffectTrackController>(cursor, end, fromSave);
}
