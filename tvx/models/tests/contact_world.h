#pragma once
// A level controller's trigger volume and the movers that come into it,
// with the game's hooks as the tests give them: trigger scripts that have
// the toucher used, and uses that may do anything the controllers'
// interfaces offer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "tvx/framework/tests/noted_scripts.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/tests/controller_fixture.h"
#include "tvx/models/tests/joint_doubles.h"
#include "vorn2/script.h"

// Of each test file of its own, as the noting kernel is.
namespace {
namespace contacts {

// A controller whose use runs what the test gives it.
template <class Base>
class Hooked : public Base {
public:
    Hooked() : Base(true) {}
    bool use(qx_BoundedController*, int32_t, const vec3&) override {
        ++uses;
        if (onUse) onUse();
        return false;
    }
    int uses = 0;
    std::function<void()> onUse;
};

using HookedEntity = Hooked<qx_BoundedController>;

// The noting kernel with the controllers' script methods.
struct Kernel : NotingKernel {
    Kernel() { registerControllerScriptMethods(); }
};

// A trigger volume of the level's controller linked to trigger joints:
// "react" has the toucher used, "after" only notes that it ran. A model
// controller as the owner is the scene's controller, whose contacts a
// mover's steps walk.
template <class Owner = HookedEntity>
struct ContactWorld {
    Kernel kernel;
    ControllerWorld w;
    u_RefPtr<qx_Game> game = u_RefPtr<qx_Game>::adopt(new ScriptGame);
    JointBuild build;
    std::vector<uint8_t> bytes;
    std::vector<qx_Joint*> joints;
    Owner* owner = nullptr;
    qx_ModelBound* volume = nullptr;

    explicit ContactWorld(const char* links) {
        EXPECT_TRUE(w.ok);
        const char text[] =
            "float Trigger::react() { note(\"react\"); triggerer->use(trigger_owner, 1); return 0; }\n"
            "float Trigger::after() { note(\"after\"); return 0; }\n";
        EXPECT_TRUE(game->compileScript(text, int(sizeof text - 1), "contacts"));
        qx_Model* level = w.model();
        build.model = level;
        bytes = jointFile({JointSpec(5).withChildren(2), JointSpec(17), JointSpec(17)});
        size_t at = 0;
        level->setRootJoint(readJointTree(build, bytes, at, nullptr, joints));
        const char* names[] = {"Root", "react on_trigger=react", "after on_trigger=after"};
        for (size_t i = 0; i < joints.size(); ++i) joints[i]->setName(names[i]);
        owner = w.keep(new Owner);
        EXPECT_TRUE(owner->setModel(level));
        if constexpr (std::is_base_of_v<qx_ModelController, Owner>) w.scene.controller = owner;
        const float box[6] = {-2, -2, -2, 2, 2, 2};
        volume = new qx_ModelBound(box, 0, 1, 1, 0);  // touches, blocks nothing
        volume->setOwner(owner, true);
        EXPECT_TRUE(owner->setBound(volume));
        volume->attachTriggers(links);
    }
    // A mover standing outside the volume.
    template <class M = HookedEntity>
    M* moverAt(float outside) {
        M* m = w.keep(new M);
        EXPECT_TRUE(m->setModel(w.model(vec3{outside, 0, 0})));
        EXPECT_TRUE(m->setBound(boxBound(m, vec3{outside, 0, 0})));
        return m;
    }
    // A mover that has come into the volume.
    HookedEntity* mover(float outside, float inside) {
        HookedEntity* m = moverAt(outside);
        moveTo(m, inside);
        return m;
    }
    static void moveTo(qx_BoundedController* m, float x) {
        const float p[3] = {x, 0, 0};
        m->bound()->translateTo(p, 1.0f);
    }
    // Lets go of the test's reference, as the last holder of a controller
    // would.
    void letGo(qx_Controller* c) {
        for (auto it = w.controllers.begin(); it != w.controllers.end(); ++it)
            if (it->get() == c) {
                w.controllers.erase(it);
                return;
            }
    }
};

}  // namespace contacts
}  // namespace
