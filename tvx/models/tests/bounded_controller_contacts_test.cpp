// Pending contacts fired while the triggers' scripts change what the walk
// stands on: a script that walks the contacts again, begins a new touch,
// or ends the trigger's owner or the toucher. Each contact fires once, and
// nothing the walk still uses goes before it ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tvx/framework/qx_game.h"
#include "tvx/models/tests/controller_fixture.h"
#include "tvx/models/tests/joint_doubles.h"
#include "vorn2/script.h"

namespace {

class ScriptGame : public qx_Game {
public:
    bool createDisplay(int, int, int) override { return false; }
};

std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}

bool note(int count, v_ScriptValue* args, v_ScriptThread**) {
    calls().push_back(count > 0 && args[0].type == v_ScriptValue::String ? args[0].payload.text : "?");
    return true;
}

// An entity whose use runs what the test gives it: the game's hooks may do
// anything the controllers' interfaces offer.
class Hooked : public qx_BoundedController {
public:
    Hooked() : qx_BoundedController(true) {}
    bool use(qx_BoundedController*, int32_t, const vec3&) override {
        ++uses;
        if (onUse) onUse();
        return false;
    }
    int uses = 0;
    std::function<void()> onUse;
};

struct Kernel {
    Kernel() {
        calls().clear();
        v_ScriptKernel_initialize();
        registerControllerScriptMethods();
        v_ScriptObject_registerGlobalFunction("note", note);
    }
    ~Kernel() { v_ScriptKernel_shutdown(); }
};

// A trigger volume of the level's controller linked to trigger joints:
// "react" has the toucher used, "after" only notes that it ran.
struct ContactWorld {
    Kernel kernel;
    ControllerWorld w;
    u_RefPtr<qx_Game> game = u_RefPtr<qx_Game>::adopt(new ScriptGame);
    JointBuild build;
    std::vector<uint8_t> bytes;
    std::vector<qx_Joint*> joints;
    Hooked* owner = nullptr;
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
        owner = w.keep(new Hooked);
        EXPECT_TRUE(owner->setModel(level));
        const float box[6] = {-2, -2, -2, 2, 2, 2};
        volume = new qx_ModelBound(box, 0, 1, 1, 0);  // touches, blocks nothing
        volume->setOwner(owner, true);
        EXPECT_TRUE(owner->setBound(volume));
        volume->attachTriggers(links);
    }
    // A mover that has come into the volume.
    Hooked* mover(float outside, float inside) {
        Hooked* m = w.keep(new Hooked);
        EXPECT_TRUE(m->setModel(w.model(vec3{outside, 0, 0})));
        EXPECT_TRUE(m->setBound(boxBound(m, vec3{outside, 0, 0})));
        moveTo(m, inside);
        return m;
    }
    static void moveTo(Hooked* m, float x) {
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

TEST(PendingContacts, AWalkAScriptStartsAgainLeavesTheRestToTheFirst) {
    ContactWorld t("links 1");
    Hooked* a = t.mover(10, 2);
    Hooked* b = t.mover(-10, -2);
    ASSERT_EQ(t.owner->pendingContactCount(), 2u);
    // Whichever fires walks the owner's contacts again, as a move through
    // the scene's controller does.
    a->onUse = b->onUse = [&] { t.owner->processInteractions(); };
    t.owner->processInteractions();
    EXPECT_EQ(a->uses, 1);
    EXPECT_EQ(b->uses, 1);
    EXPECT_EQ(calls(), (std::vector<std::string>{"react", "react"}));
    EXPECT_EQ(t.owner->pendingContactCount(), 0u);
}

TEST(PendingContacts, ATouchBegunInAScriptWaitsForTheNextWalk) {
    ContactWorld t("links 1");
    Hooked* a = t.mover(10, 2);
    Hooked* b = t.mover(-10, -2);
    // Each use takes the mover out and in again: a new touch and contact,
    // which would keep one walk going for as long as the hops lasted.
    int hops = 0;
    for (auto [m, x] : {std::pair{a, 2.0f}, std::pair{b, -2.0f}})
        m->onUse = [&hops, m, x] {
            if (++hops > 50) return;
            ContactWorld::moveTo(m, 10 * x);
            ContactWorld::moveTo(m, x);
        };
    for (int walk = 1; walk <= 3; ++walk) {
        t.owner->processInteractions();
        EXPECT_EQ(a->uses, walk);
        EXPECT_EQ(b->uses, walk);
        EXPECT_EQ(t.owner->pendingContactCount(), 2u);
    }
    // A walk for one mover keeps the others' contacts for a later walk.
    t.owner->processPendingContacts(b);
    EXPECT_EQ(a->uses, 3);
    EXPECT_EQ(b->uses, 4);
    EXPECT_EQ(t.owner->pendingContactCount(), 2u);
    t.owner->processInteractions();
    EXPECT_EQ(a->uses, 4);
    EXPECT_EQ(b->uses, 5);
}

TEST(PendingContacts, AnEndInAScriptKeepsWhatTheWalkStillUses) {
    const struct {
        const char* what;
        bool endOwner;
        bool letGo;
    } cases[] = {
        {"the trigger's owner destroyed", true, false},
        {"the trigger's owner destroyed and let go", true, true},
        {"the toucher destroyed", false, false},
        {"the toucher destroyed and let go", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ContactWorld t("links 1,2");
        Hooked* a = t.mover(10, 2);
        t.mover(-10, -2);
        ASSERT_EQ(t.owner->pendingContactCount(), 2u);
        Hooked* owner = t.owner;
        a->onUse = [&] {
            qx_Controller* ended = c.endOwner ? static_cast<qx_Controller*>(owner) : a;
            ended->destroy();
            if (c.letGo) t.letGo(ended);
        };
        t.owner->processInteractions();
        // The second joint of a's touch still fires; b's touch fires while
        // the volume stays.
        const std::vector<std::string> expected =
            c.endOwner ? std::vector<std::string>{"react", "after"}
                       : std::vector<std::string>{"react", "after", "react", "after"};
        EXPECT_EQ(calls(), expected);
    }
}

}  // namespace
