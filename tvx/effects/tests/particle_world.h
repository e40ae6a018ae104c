#pragma once
// What the particle tests run in: a constructed world, and a stand-in for
// the level scene that owns particle-system types (it registers them by
// name, holds the gravity and an optional collision system).
#include <map>
#include <string>
#include <vector>

#include "tvx/effects/particle_system_type.h"
#include "tvx/effects/particle_type_owner.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tools.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

class TestParticleScene : public wire_Object, public ParticleTypeOwner {
public:
    int getTypeId() override { return kClassScene; }
    void registerParticleSystemType(wire_Object* type) override {
        types[type->getObjectDescription()] = u_RefPtr<wire_Object>(type);
    }
    const float* gravity() const override { return gravity_; }
    qx_ScenePS* collisionSystem() const override { return collision; }

    float gravity_[3] = {0, 0, -800};
    qx_ScenePS* collision = nullptr;
    std::map<std::string, u_RefPtr<wire_Object>> types;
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
            scene->types.clear();
            scene->destroy();
            scene.reset();
        }
    }
    // A type of the scene with the keys given as (key, text) pairs, numbers
    // written as "#" and the number.
    qx_ExpParticleSystemType* type(const char* name,
                                   const std::vector<std::pair<const char*, const char*>>& keys = {}) {
        auto* t = new qx_ExpParticleSystemType(name, scene.get(), true);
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
    qx_ExpParticleSystemType* adopt(wire_Object* made) {
        if (!made) return nullptr;
        auto* t = static_cast<qx_ExpParticleSystemType*>(made);
        types.push_back(held(t));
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

// A constructed world, made before and gone after what is made in it.
struct ConstructedWorld {
    ConstructedWorld() : world(new TestWorld) {
        u_Refcount_ref(world->engine);
        ok = wire_World_construct(world->world());
    }
    ~ConstructedWorld() {
        wire_World_delDeadObjects(world->world());
        wire_World_commitAddDel(world->world());
        wire_World_destroy(world->world());
        u_Refcount_deref(world->engine);
    }
    ConstructedWorld(const ConstructedWorld&) = delete;
    ConstructedWorld& operator=(const ConstructedWorld&) = delete;

    TestWorld* world;
    bool ok = false;
};

// A world with a scene of particle-system types.
struct ParticleWorld : ConstructedWorld, ParticleTypes {};
