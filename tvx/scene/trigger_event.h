#pragma once
// One touch of a trigger joint by a controller: the joint's "on_trigger"
// method running on a script thread of its own, with the event as its self
// object of script class "Trigger", through which the script asks who
// triggered it and whether the toucher still touches. The event lives in
// the toucher's list of touches until its script has ended.
#include <list>

#include "engine/runtime/shared/script_value.h"
#include "tvx/framework/refcount_api.h"
#include "tvx/interface/weak_ref.h"
#include "tvx/scene/bound_owner.h"

class qx_BoundedController;
class qx_Joint;
class qx_ModelInteraction;

class qx_TriggerEvent : public TriggerTouch, public v_ScriptObject {
public:
    // Starts the joint's method; `extra` (the toucher's velocity) is kept
    // by no one.
    qx_TriggerEvent(qx_Joint* joint, BoundOwner* owner, BoundOwner* triggerer, qx_ModelInteraction* interaction,
                    const float extra[3]);
    ~qx_TriggerEvent() override;
    // The counts are the event's own; its script object's operations go to
    // them.
    using TriggerTouch::deref;
    using TriggerTouch::isDead;
    using TriggerTouch::ref;

    // No thread, or its script has ended or broken (the thread is then let
    // go), or the event is dead.
    bool isFinished() override;
    // Forgets the interactions that are gone or no longer touch; true while
    // one still touches.
    bool pruneTouchers() override;
    const ModelJoint* triggerJoint() const override;
    // A further touch of the same joint by the same toucher.
    void addToucher(qx_ModelInteraction* interaction);
    void finalize() override;

    bool callMethod(const char* name, int count, v_ScriptValue* args, v_ScriptThread** thread);
    bool getValue(const char* name, v_ScriptValue* result);
    bool setValue(const char*, v_ScriptValue*) { return false; }
    bool isKindOf(const char* className) const;
    // The class's script methods, registered at game start: there are none
    // of its own; "touching" and the joint's methods answer through
    // callMethod.
    static void registerScriptMethods() {}

    static const v_ScriptObjectTable kScriptTable;

private:
    void startScript();
    void releaseThread();

    qx_Joint* joint_;
    u_WeakPtr<qx_BoundedController> owner_;
    u_WeakPtr<qx_BoundedController> triggerer_;
    std::list<WeakRef<qx_ModelInteraction>> touchers_;
    v_ScriptThread** thread_ = nullptr;
};

// Registers the script methods of the class "Trigger" (none of its own).
inline void registerTriggerScriptMethods() { qx_TriggerEvent::registerScriptMethods(); }
