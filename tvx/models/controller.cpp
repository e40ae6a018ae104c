/*
 * Ties a replicated, scriptable object to the model it drives through a weak reference, the one
 * field it adds to the creation data and the saved record. Construction reads that reference, then
 * makes the version, and constructObject opens the controller to scripts by setting its table.
 * Script calls enter through that table and are passed on to virtual methods.
 */
#include "tvx/models/controller.h"

#include <string_view>

#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"
#include "vorn2/wire_object.h"

namespace {

// The script interface is the second base class, so this cast shifts the address; self must really
// be part of a controller.
qx_Controller* controllerOf(v_ScriptObject* self) { return static_cast<qx_Controller*>(self); }

ScriptMethodNames& controllerNames() {
    static ScriptMethodNames names("Controller");
    return names;
}

}  // namespace

// Entries are matched to the table's fields by position, so their order matters. They forward to
// virtual methods, which lets derived controllers share this one table.
const v_ScriptObjectTable qx_Controller::kScriptTable = {
    [](v_ScriptObject* self) { u_Refcount_weakRef(controllerOf(self)->engine); },
    [](v_ScriptObject* self) { u_Refcount_weakDeref(controllerOf(self)->engine); },
    [](v_ScriptObject* self) { return u_Refcount_isDead(controllerOf(self)->engine); },
    [](v_ScriptObject* self, const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
        return controllerOf(self)->callMethod(method, count, args, thread);
    },
    [](v_ScriptObject* self, v_ScriptValue* result, const char* name) {
        return controllerOf(self)->getValue(name, result);
    },
    [](v_ScriptObject* self, const char* name, v_ScriptValue* value) {
        return controllerOf(self)->setValue(name, value);
    },
    [](v_ScriptObject* self, const char* className) { return controllerOf(self)->isKindOf(className); },
};

// ---- version

bool qx_ControllerVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups,
                                            wire_Version* second) {
    if (!wire_Version::_serializeObject(source, cursor, fixups, second)) return false;
    auto* c = dynamic_cast<qx_Controller*>(getObject());
    // A dead model is written as a null reference, not skipped, because the length and fixup
    // counts don't depend on the model being alive.
    writeObjectRef(cursor, fixups, c ? c->getModel() : nullptr);
    return true;
}

int qx_ControllerVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    // Must agree with fixupCount and with what _serializeObject writes.
    return wire_Version::serializeLength(source, forcedGroups) +
           (wire_Version_isPrimary(version()) ? kObjectRefBytes : 0);
}

int qx_ControllerVersion::fixupCount(wire_Version* source, unsigned forcedGroups) {
    return wire_Version::fixupCount(source, forcedGroups) + (wire_Version_isPrimary(version()) ? 1 : 0);
}

// ---- construction

qx_Controller::qx_Controller(bool makeVersion) {
    table = nullptr;
    // A virtual call made here reaches only this class's constructObject, so a derived class
    // passes makeVersion as false and calls finishConstruction from its own constructor.
    if (makeVersion && isBound()) finishConstruction(new qx_ControllerVersion(this), false);
}

qx_Controller::qx_Controller(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : wire_Object(cursor, end, fromSave, makeVersion) {
    // A controller read from a saved game is not constructed again, yet
    // scripts may reach it.
    table = fromSave ? &kScriptTable : nullptr;
    if (!isBound() || !cursor || !*cursor) return;
    wire_Object* model = nullptr;
    // A failed read or an overrun leaves streamRead_ false and makes no version, which derived
    // constructors can test before reading their own fields.
    if (!readObjectRef(cursor, end, model) || *cursor > end) return;
    model_ = u_WeakPtr<qx_Model>(dynamic_cast<qx_Model*>(model));
    streamRead_ = true;
    if (!makeVersion) return;
    // The version reads on from the cursor, so the model reference has to be consumed first.
    finishConstruction(fromSave ? new qx_ControllerVersion(this, cursor, end)
                                : new qx_ControllerVersion(this, 0.0f, cursor, end),
                       fromSave);
}

qx_Controller::~qx_Controller() = default;

void qx_Controller::finishConstruction(wire_Version* version, bool fromSave) {
    if (fromSave) {
        constructSavedVersion(this, version);
        return;
    }
    constructObject();
    constructReceivedVersion(this, version);
}

void qx_Controller::constructObject() {
    wire_Object::constructObject();
    table = &kScriptTable;
}

qx_Controller* qx_Controller::fromScriptObject(v_ScriptObject* object) {
    // The table's address serves as the type test that makes the cast valid. A controller whose
    // table is still null gives null as well.
    return object && object->table == &kScriptTable ? controllerOf(object) : nullptr;
}

// ---- the model

qx_Model* qx_Controller::getModel() {
    if (model_.isDead()) {
        model_.reset();
        return nullptr;
    }
    return model_.get();
}

ControllerScene* qx_Controller::getScene() {
    qx_Model* model = getModel();
    return model ? model->scene() : nullptr;
}

void qx_Controller::holdModel(qx_Model* model) { model_ = u_WeakPtr<qx_Model>(model); }

bool qx_Controller::setModel(qx_Model* model) {
    model_ = u_WeakPtr<qx_Model>(model);
    // Observers are copied only when both objects are bound and this controller is local; a null
    // model just clears the link.
    if (model && isBound() && model->isBound() && wire_Object_isLocal(object()))
        wire_Object_copyValidObserver(object(), model->object());
    return true;
}

void qx_Controller::createdFrom(wire_Observer* observer) {
    // A controller made by a peer attaches its model as a local one does.
    u_WeakPtr<qx_Model> hold = model_;
    qx_Model* model = hold.isDead() ? nullptr : hold.get();
    // Emptied first so that an overriding setModel sees a change from no model to this one. A
    // model that has died is passed on as null.
    model_.reset();
    setModel(model);
    wire_Object::createdFrom(observer);
}

float qx_Controller::getRelevance(wire_Observer* observer, int mode) {
    if (qx_Model* model = getModel()) return model->getRelevance(observer, mode);
    return wire_Object::getRelevance(observer, mode);
}

void qx_Controller::finalize() {
    model_.reset();
    wire_Object::finalize();
}

qx_JointControl* qx_Controller::createJointControl(qx_Joint*) { return nullptr; }

// ---- script

bool qx_Controller::callMethod(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    return callScriptMethod(controllerNames(), this, method, count, args, thread);
}

bool qx_Controller::getValue(const char* name, v_ScriptValue* result) {
    return v_ScriptObject__sGlobalGetValue(result, name);
}

// Refuses every name; a derived class that has writable values overrides this.
bool qx_Controller::setValue(const char*, v_ScriptValue*) { return false; }

bool qx_Controller::isKindOf(const char* className) {
    // The match is exact, including case. A class that should also pass for "Entity" has to
    // override this.
    return className && std::string_view(className) == "Controller";
}

// ---- saved record

int qx_Controller::_saveFixupCount() { return wire_Object::_saveFixupCount() + 1; }
int qx_Controller::_saveSerializeLength() { return wire_Object::_saveSerializeLength() + kObjectRefBytes; }

bool qx_Controller::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Object::_saveSerialize(cursor, fixups)) return false;
    // The base record comes first, in the order the stream constructor reads it back. Using
    // getModel means a dead model is saved as null.
    writeObjectRef(cursor, fixups, getModel());
    return true;
}
