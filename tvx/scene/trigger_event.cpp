#include "tvx/scene/trigger_event.h"

#include <cstring>

#include "tvx/framework/script_dispatch.h"
#include "tvx/framework/tools.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/model_interaction.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"

namespace {

qx_TriggerEvent* eventOf(v_ScriptObject* self) { return static_cast<qx_TriggerEvent*>(self); }

void refEvent(v_ScriptObject* self) { eventOf(self)->ref(); }
void derefEvent(v_ScriptObject* self) { eventOf(self)->deref(); }
bool eventDead(v_ScriptObject* self) { return eventOf(self)->isDead(); }
bool callEvent(v_ScriptObject* self, const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    return eventOf(self)->callMethod(method, count, args, thread);
}
bool getEvent(v_ScriptObject* self, v_ScriptValue* result, const char* name) {
    return eventOf(self)->getValue(name, result);
}
bool setEvent(v_ScriptObject* self, const char* name, v_ScriptValue* value) {
    return eventOf(self)->setValue(name, value);
}
bool isEvent(v_ScriptObject* self, const char* typeName) { return eventOf(self)->isKindOf(typeName); }

void setController(v_ScriptValue* result, const u_WeakPtr<qx_BoundedController>& c) {
    result->setObject(c.isDead() ? nullptr : c->scriptObject());
}

}  // namespace

const v_ScriptObjectTable qx_TriggerEvent::kScriptTable = {refEvent, derefEvent, eventDead, callEvent,
                                                           getEvent, setEvent,   isEvent};

qx_TriggerEvent::qx_TriggerEvent(qx_Joint* joint, BoundOwner* owner, BoundOwner* triggerer,
                                 qx_ModelInteraction* interaction, const float*)
    : joint_(joint),
      owner_(dynamic_cast<qx_BoundedController*>(owner)),
      triggerer_(dynamic_cast<qx_BoundedController*>(triggerer)) {
    table = &kScriptTable;
    if (interaction) touchers_.emplace_back().set(interaction);
    // The script may take and drop references to its self object before
    // the creator has taken its own.
    createLock();
    startScript();
    createUnlock();
}

qx_TriggerEvent::~qx_TriggerEvent() { releaseThread(); }

void qx_TriggerEvent::startScript() {
    if (!joint_) return;
    char value[256];
    Tools::getTextParam(value, sizeof value, joint_->name().c_str(), "on_trigger");
    // Only the first name counts.
    value[std::strcspn(value, ",;")] = '\0';
    if (!value[0]) return;
    thread_ = v_ScriptKernel_newThread();
    if (!thread_ || !callMethod(value, 0, nullptr, thread_)) releaseThread();
}

void qx_TriggerEvent::releaseThread() {
    if (v_ScriptThread** t = thread_) {
        thread_ = nullptr;
        u_Refcount_deref(*t);
    }
}

bool qx_TriggerEvent::isFinished() {
    if (!thread_) return true;
    const int state = v_ScriptThread_getState(*thread_);
    if (state == V_SCRIPT_THREAD_FINISHED || state == V_SCRIPT_THREAD_BROKEN) {
        releaseThread();
        return true;
    }
    return isDead();
}

bool qx_TriggerEvent::pruneTouchers() {
    bool touching = false;
    for (auto it = touchers_.begin(); it != touchers_.end();) {
        qx_ModelInteraction* i = it->get();
        if (i && i->a && i->touching) {
            touching = true;
            ++it;
        } else {
            it = touchers_.erase(it);
        }
    }
    return touching;
}

const ModelJoint* qx_TriggerEvent::triggerJoint() const { return joint_; }

void qx_TriggerEvent::addToucher(qx_ModelInteraction* interaction) {
    if (interaction) touchers_.emplace_back().set(interaction);
}

void qx_TriggerEvent::finalize() {
    joint_ = nullptr;
    owner_.reset();
    triggerer_.reset();
    releaseThread();
    touchers_.clear();
}

bool qx_TriggerEvent::callMethod(const char* name, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    static ScriptMethodNames names("Trigger");
    v_ScriptThread* t = thread ? *thread : nullptr;
    if (const char* full = names.fullName(name); full && v_ScriptKernel_callMethod(t, this, full, count, args))
        return true;
    if (name && std::strcmp(name, "touching") == 0) {
        if (t) v_ScriptThread_getResult(t)->setBool(pruneTouchers());
        return true;
    }
    if (joint_) return joint_->callMethod(name, count, args, thread);
    return name && v_ScriptObject__sGlobalCall(name, count, args, t);
}

bool qx_TriggerEvent::getValue(const char* name, v_ScriptValue* result) {
    if (!name || !result) return false;
    if (std::strcmp(name, "triggerer") == 0) {
        setController(result, triggerer_);
        return true;
    }
    if (std::strcmp(name, "trigger_owner") == 0) {
        setController(result, owner_);
        return true;
    }
    if (std::strcmp(name, "trigger_joint") == 0) {
        result->setObject(joint_);
        return true;
    }
    if (joint_) return joint_->getValue(name, result);
    return v_ScriptObject__sGlobalGetValue(result, name);
}

bool qx_TriggerEvent::isKindOf(const char* className) const {
    return className && std::strcmp(className, "Trigger") == 0;
}
