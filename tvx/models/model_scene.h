#pragma once
// What model types and their models ask of the level scene that owns them.
// The owner of a model type is a replicated object held weakly; when it is
// a scene it implements this.
#include <cstdint>

#include "tvx/framework/quaternion.h"
#include "tvx/framework/refcount_api.h"

class qx_Model;
class qx_ModelType;
class wire_Object;

class ModelScene {
public:
    // The scene of an owner, null when the owner is none or not a scene.
    static ModelScene* of(wire_Object* owner);

    // Enters the type under its name, replacing an older entry of that
    // name; the scene takes a reference.
    virtual void registerModelType(qx_ModelType* type) = 0;
    // The type of that name or null (never made here); an empty name gives
    // null.
    virtual qx_ModelType* findModelType(const char* name) = 0;
    // The bits of the damage types a "|"-separated list names, unknown names
    // added; all bits when it names none.
    virtual uint32_t damageTypeMask(const char* names) = 0;
    // The effect type of that name, or null after an error line.
    virtual wire_Object* findEffectType(const char* name) = 0;
    virtual float verticalGravity() const = 0;
    // The model that stands for the level itself, or null.
    virtual qx_Model* sceneModel() const = 0;
    // A model of the scene's types joins the scene, or leaves it.
    virtual void addModel(qx_Model* model) = 0;
    virtual void removeModel(qx_Model* model) = 0;
    // A model of the named type (made when needed) at the frame, given to
    // the world; null for a name that names no type.
    virtual u_RefPtr<qx_Model> newModelAtByName(const char* name, const JointPose& frame) = 0;

protected:
    ~ModelScene() = default;
};
