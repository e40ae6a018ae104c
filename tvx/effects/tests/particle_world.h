#pragma once
// What the particle tests run in: a constructed world, and a stand-in for
// the level scene that owns particle-system types (it registers them by
// name, holds the gravity and an optional collision system).
#include <map>
#include <string>
#include <vector>

#include "tvx/effects/particle_system_type.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/tests/constructed_world.h"
#include "tvx/framework/tools.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

// A level scene whose collision system a test gives it (and takes back).
class TestParticleScene : public qx_Scene {
public:
    TestParticleScene() : qx_Scene(nullptr, "particles", true) {}
    ~TestParticleScene() override { collision_ = nullptr; }
    void useCollision(qx_ScenePS* system) { collision_ = system; }
};

// A scene and the types made in it, in a world made elsewhere.
struct ParticleTypes {
    ParticleTypes() {
        Tools::init();
        scene = u_RefPtr<TestParticleScene>::adopt(new TestParticleScene);
    }
    ~ParticleTypes() { release(); }
    void release() {
        for (auto& t : types) t->destroy();
        types.clear();
        if (scene) {
            scene->destroy();
            scene.reset();
        }
    }
    // A type of the scene with the keys given as (key, text) pairs, numbers
    // written as "#" and the number.
    qx_ExpParticleSystemType* type(const char* name,
                                   const std::vector<std::pair<const char*, const char*>>& keys = {}) {
        return make(name, keys, scene.get());
    }
    // The same without a scene.
    qx_ExpParticleSystemType* make(const char* name, const std::vector<std::pair<const char*, const char*>>& keys,
                                   wire_Object* owner) {
        auto* t = new qx_ExpParticleSystemType(name, owner, true);
        types.push_back(held(t));
        for (const auto& [key, text] : keys) {
            v_GODValue value;
            if (text[0] == '#') {
                value.number = std::stof(text + 1);
                t->setProperty(key, &value, kGodNumber);
            } else {
                value.text = text;
                t->setProperty(key, &value, kGodString);
            }
        }
        t->end();
        return t;
    }
    // A type with the one reference its maker handed out: a factory's, or a
    // new type's construction count.
    qx_ExpParticleSystemType* adopt(wire_Object* made) {
        if (!made) return nullptr;
        auto* t = static_cast<qx_ExpParticleSystemType*>(made);
        types.push_back(u_RefPtr<qx_ExpParticleSystemType>::adopt(t));
        return t;
    }
    // A type that registered with the scene while it was made gave its
    // construction reference to the scene's registry: the test takes one of
    // its own (of a type that did not, it takes over the construction one).
    static u_RefPtr<qx_ExpParticleSystemType> held(qx_ExpParticleSystemType* t) {
        return u_RefPtr<qx_ExpParticleSystemType>(t);
    }

    u_RefPtr<TestParticleScene> scene;
    std::vector<u_RefPtr<qx_ExpParticleSystemType>> types;
};

// A world with a scene of particle-system types.
struct ParticleWorld : ConstructedWorld, ParticleTypes {};
