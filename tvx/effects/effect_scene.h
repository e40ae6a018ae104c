#pragma once
// What effects need of the level scene that owns their types: its registry
// of effect and particle-system types by name and its list of dynamic
// lights. The level scene, a replicated object, derives from it; effect
// types hold the scene as that object and reach these operations through
// it.
#include <list>

class Light;
class wire_Object;

class qx_EffectScene {
public:
    // The type registered under the name, or null after logging
    // "Could not find effect NAME".
    virtual wire_Object* getEffectType(const char* name) const = 0;
    // Registers the type under its name, replacing an earlier one.
    virtual void registerEffectType(wire_Object* type) = 0;
    // The particle-system type of the name, or null.
    virtual wire_Object* getParticleSystemType(const char* name) const = 0;
    // Lights the level with a light the caller keeps; the slot names it for
    // removal.
    virtual std::list<Light*>::iterator addLight(Light* light) = 0;
    virtual void removeLight(std::list<Light*>::iterator slot) = 0;

protected:
    ~qx_EffectScene() = default;
};

// The effect side of a scene object; null for null or an object that is no
// scene.
qx_EffectScene* effectSceneOf(wire_Object* scene);
