// The native methods of the script classes "Controller" and "Entity".
#include <cmath>
#include <cstdint>

#include "engine/runtime/shared/script_value.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/models/controller.h"
#include "tvx/models/model.h"
#include "vorn2/script.h"

namespace {

v_ScriptValue* resultOf(v_ScriptThread** thread) {
    return thread && *thread ? v_ScriptThread_getResult(*thread) : nullptr;
}

qx_BoundedController* entityOf(v_ScriptObject* object) {
    return dynamic_cast<qx_BoundedController*>(qx_Controller::fromScriptObject(object));
}

// The model's script object, or a null object.
bool getModel(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    qx_Controller* c = qx_Controller::fromScriptObject(self);
    qx_Model* model = c ? c->getModel() : nullptr;
    // A model is scriptable once its class carries the script interface.
    if (v_ScriptValue* result = resultOf(thread)) result->setObject(model ? dynamic_cast<v_ScriptObject*>(model) : nullptr);
    return true;
}

bool getCurrentPos(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    vec3 p;
    p.setZero();
    if (qx_BoundedController* c = entityOf(self)) c->getCurrentPos(p);
    if (v_ScriptValue* result = resultOf(thread)) result->setVector(p.x, p.y, p.z);
    return true;
}

// A number truncated toward zero, held to the 32-bit range; 0 for NaN.
int32_t truncatedAmount(float n) {
    if (!(n == n)) return 0;
    if (n >= 2147483647.0f) return INT32_MAX;
    if (n <= -2147483648.0f) return INT32_MIN;
    return int32_t(n);
}

// use(user [, amount [, vector]]): the user when it is an entity, the
// amount when a number, the vector when one is given (else zero).
bool use(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    if (count < 1 || count > 3 || !args) return false;
    qx_BoundedController* target = entityOf(self);
    v_ScriptObject* userObject = args[0].getObject();
    qx_BoundedController* user = nullptr;
    if (userObject && userObject->table && !userObject->isDead() && userObject->table->isType(userObject, "Entity"))
        user = entityOf(userObject);
    int32_t amount = count >= 2 && args[1].type == v_ScriptValue::Number ? truncatedAmount(args[1].payload.number) : 0;
    vec3 vector;
    vector.setZero();
    if (count >= 3 && args[2].type == v_ScriptValue::Vector)
        vector.set(args[2].payload.v[0], args[2].payload.v[1], args[2].payload.v[2]);
    if (target) target->use(user, amount, vector);
    return true;
}

}  // namespace

void registerControllerScriptMethods() {
    v_ScriptObject_registerMethodFunction("Controller::getModel", getModel);
    v_ScriptObject_registerMethodFunction("Entity::getCurrentPos", getCurrentPos);
    v_ScriptObject_registerMethodFunction("Entity::use", use);
}
