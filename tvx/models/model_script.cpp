// The script class "Model": scripts hold models weakly, call "Model::"
// methods and then global functions of the plain name, and see only the
// global values.
#include "tvx/framework/script_dispatch.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"

namespace {

qx_Model* modelOf(v_ScriptObject* self) { return static_cast<qx_Model*>(self); }

void weakRef(v_ScriptObject* self) { u_Refcount_weakRef(modelOf(self)->engine); }
void weakDeref(v_ScriptObject* self) { u_Refcount_weakDeref(modelOf(self)->engine); }
bool dead(v_ScriptObject* self) { return modelOf(self)->isDead(); }
bool call(v_ScriptObject* self, const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    return modelOf(self)->callMethod(method, count, args, thread);
}
bool get(v_ScriptObject* self, v_ScriptValue* result, const char* name) { return modelOf(self)->getValue(name, result); }
bool set(v_ScriptObject* self, const char* name, v_ScriptValue* value) { return modelOf(self)->setValue(name, value); }
bool kind(v_ScriptObject* self, const char* typeName) { return modelOf(self)->isKindOf(typeName); }

// "Model::getJoint" (name): the joint's script object, none for a name no
// joint has or an empty one; fails without a text argument.
bool getJoint(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    if (count < 1 || !args || args[0].type != v_ScriptValue::String) return false;
    v_ScriptValue* result = thread && *thread ? v_ScriptThread_getResult(*thread) : nullptr;
    const char* name = args[0].payload.text;
    ModelJoint* joint = name && *name ? modelOf(self)->findJoint(name) : nullptr;
    auto* typed = dynamic_cast<qx_Joint*>(joint);
    if (result) result->setObject(typed ? static_cast<v_ScriptObject*>(typed) : nullptr);
    return true;
}

}  // namespace

const v_ScriptObjectTable qx_Model::kScriptTable = {weakRef, weakDeref, dead, call, get, set, kind};

void qx_Model::registerScriptFunctions() { v_ScriptObject_registerMethodFunction("Model::getJoint", getJoint); }

bool qx_Model::callMethod(const char* name, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    static ScriptMethodNames names("Model");
    return callScriptMethod(names, this, name, count, args, thread);
}

bool qx_Model::getValue(const char* name, v_ScriptValue* result) { return v_ScriptObject__sGlobalGetValue(result, name); }

bool qx_Model::setValue(const char*, v_ScriptValue*) { return false; }

bool qx_Model::isKindOf(const char* typeName) const { return typeName && std::string_view(typeName) == "Model"; }
