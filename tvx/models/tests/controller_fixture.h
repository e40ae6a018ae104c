#pragma once
// A world with a model type, models and a level scene of one collision
// system, for the controllers' tests.
#include <memory>
#include <vector>

#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/models/controller_scene.h"
#include "tvx/models/model.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/nbody_system.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

// The scene a model is in: its collision system and its pending touches.
class TestScene : public ControllerScene {
public:
    NBodySystem* collisionSystem() override { return &system; }
    void addPendingTouch(qx_BoundedController* c) override { pendingTouches.push_back(c); }
    qx_ModelController* sceneController() override { return controller; }

    NBodySystem system;
    std::vector<qx_BoundedController*> pendingTouches;
    qx_ModelController* controller = nullptr;
};

// A model that scripts can hold (as every model's script object).
class ScriptableModel : public qx_Model {
public:
    ScriptableModel(wire_Object* type) : qx_Model(type, false, nullptr, true) {}
};

struct ControllerWorld {
    ControllerWorld() : world(new TestWorld) {
        u_Refcount_ref(world->engine);
        ok = wire_World_construct(world->world());
        type = u_RefPtr<Probe>::adopt(new Probe("a model type"));
    }
    ~ControllerWorld() {
        for (auto& c : controllers) c->destroy();
        controllers.clear();
        for (auto& m : models) m->destroy();
        models.clear();
        type->destroy();
        type.reset();
        wire_World_delDeadObjects(world->world());
        wire_World_commitAddDel(world->world());
        wire_World_destroy(world->world());
        u_Refcount_deref(world->engine);
    }
    // A model standing at a position of the scene.
    qx_Model* model(const vec3& at = vec3{0, 0, 0}, bool inScene = true) {
        auto* m = new ScriptableModel(type.get());
        models.push_back(u_RefPtr<qx_Model>::adopt(m));
        m->state()->position = at;
        m->state()->resetMotion();
        if (inScene) m->setScene(&scene);
        return m;
    }
    template <class C>
    C* keep(C* made) {
        controllers.push_back(u_RefPtr<qx_Controller>::adopt(made));
        return made;
    }

    TestScene scene;  // outlives the controllers' bounds
    TestWorld* world;
    bool ok = false;
    u_RefPtr<Probe> type;
    std::vector<u_RefPtr<qx_Model>> models;
    std::vector<u_RefPtr<qx_Controller>> controllers;
};

// A unit box bound of a moving thing, owned by the controller, at a place.
inline qx_ModelBound* boxBound(BoundOwner* owner, const vec3& at, uint32_t flags = 0) {
    const float box[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    auto* b = new qx_ModelIsotheticBound(box, flags, 1, 0, 1);
    BoundTransform t;
    const float p[3] = {at.x, at.y, at.z};
    t.setPosition(p);
    b->setTransform(&t, true, false);
    b->setOwner(owner, true);
    return b;
}
