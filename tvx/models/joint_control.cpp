#include "tvx/models/joint_control.h"

#include "tvx/framework/object_binding.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "vorn2/refcount.h"

// The weak count on the engine object keeps the game object's memory too.
qx_JointControl::qx_JointControl(wire_Object* controller, qx_Joint* joint)
    : controller_(controller && controller->engine ? controller : nullptr), joint_(joint) {
    if (controller_) u_Refcount_weakRef(controller_->engine);
}

qx_JointControl::~qx_JointControl() {
    if (controller_) u_Refcount_weakDeref(controller_->engine);
}

wire_Object* qx_JointControl::controller() const {
    return controller_ && !controller_->isDead() ? controller_ : nullptr;
}

void qx_JointControl::save(wire_SavedGame* saver) {
    if (!saver) return;
    writeSavedVarInt(saver, precedence_);
    writeSavedVarInt(saver, priority_);
}

bool qx_JointControl::load(wire_SavedGame* loader, int phase) {
    if (phase != 1 || !loader) return true;
    precedence_ = readSavedVarInt(loader);
    priority_ = readSavedVarInt(loader);
    return true;
}
