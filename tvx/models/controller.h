#pragma once
// The root of everything that drives a model: a replicated object holding
// its model weakly and visible to scripts as "Controller". Scripts hold
// controllers weakly too: a script handle never keeps one alive. On the wire
// and in a saved game a controller is its model reference.
#include "engine/runtime/shared/script_value.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/refcount_api.h"
#include "tvx/framework/script_dispatch.h"

class ControllerScene;
class qx_Joint;
class qx_JointControl;
class qx_Model;

class qx_ControllerVersion : public wire_Version {
public:
    explicit qx_ControllerVersion(wire_Object* object) : wire_Version(object) {}
    qx_ControllerVersion(wire_Object* object, float time, const char** cursor, const char* end)
        : wire_Version(object, time, cursor, end) {}
    qx_ControllerVersion(wire_Object* object, const char** cursor, const char* end)
        : wire_Version(object, cursor, end) {}
    qx_ControllerVersion(const qx_ControllerVersion& other) = default;

    wire_Version* clone() override { return new qx_ControllerVersion(*this); }
    // The creation data: the model reference.
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    int fixupCount(wire_Version* source, unsigned forcedGroups) override;
};

class qx_Controller : public wire_Object, public v_ScriptObject {
public:
    static constexpr double kNewWeight = 350.0;

    explicit qx_Controller(bool makeVersion);
    // Creation data or a saved record: the model reference, then (with
    // makeVersion) the version.
    qx_Controller(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_Controller() override;
    using wire_Object::isDead;

    double diffNew() override { return kNewWeight; }
    int getTypeId() override { return 0; }
    const char* getTypeName() override { return "qx_Controller"; }
    void constructObject() override;
    void createdFrom(wire_Observer* observer) override;
    float getRelevance(wire_Observer* observer, int mode) override;
    void finalize() override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    virtual bool setModel(qx_Model* model);
    // A fresh control for a joint, asked for while a saved game loads.
    virtual qx_JointControl* createJointControl(qx_Joint* joint);
    virtual bool callMethod(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread);
    virtual bool getValue(const char* name, v_ScriptValue* result);
    virtual bool setValue(const char* name, v_ScriptValue* value);
    virtual bool isKindOf(const char* className);

    // The live model; a dead one is let go.
    qx_Model* getModel();
    // The model as held, alive or not.
    qx_Model* heldModel() const { return model_.get(); }
    // The level scene the model is in, or null.
    ControllerScene* getScene();
    v_ScriptObject* scriptObject() { return this; }
    // The controller behind a script object of the controller family, or
    // null for any other object.
    static qx_Controller* fromScriptObject(v_ScriptObject* object);

    static const v_ScriptObjectTable kScriptTable;

protected:
    // The end of a constructor that makes its version: a local or received
    // object is constructed first; a saved one is not.
    void finishConstruction(wire_Version* version, bool fromSave);
    // Whether the stream constructor read its fields.
    bool streamRead() const { return streamRead_; }
    // Holds the model (weakly) and nothing more.
    void holdModel(qx_Model* model);

private:
    u_WeakPtr<qx_Model> model_;
    bool streamRead_ = false;
};

// The native script methods of the controller family ("Controller::",
// "Entity::"), registered once at the game's start.
void registerControllerScriptMethods();
