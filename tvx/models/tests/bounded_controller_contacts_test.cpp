// Pending contacts fired while the triggers' scripts change what the walk
// stands on: a script that walks the contacts again, begins a new touch,
// or ends the trigger's owner or the toucher. Each contact fires once, and
// nothing the walk still uses goes before it ends.
#include <gtest/gtest.h>

#include <utility>

#include "tvx/models/tests/contact_world.h"

namespace {

using namespace contacts;

TEST(PendingContacts, AWalkAScriptStartsAgainLeavesTheRestToTheFirst) {
    ContactWorld<> t("links 1");
    HookedEntity* a = t.mover(10, 2);
    HookedEntity* b = t.mover(-10, -2);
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
    ContactWorld<> t("links 1");
    HookedEntity* a = t.mover(10, 2);
    HookedEntity* b = t.mover(-10, -2);
    // Each use takes the mover out and in again: a new touch and contact,
    // which would keep one walk going for as long as the hops lasted.
    int hops = 0;
    for (auto [m, x] : {std::pair{a, 2.0f}, std::pair{b, -2.0f}})
        m->onUse = [&hops, m, x] {
            if (++hops > 50) return;
            ContactWorld<>::moveTo(m, 10 * x);
            ContactWorld<>::moveTo(m, x);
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
        ContactWorld<> t("links 1,2");
        HookedEntity* a = t.mover(10, 2);
        t.mover(-10, -2);
        ASSERT_EQ(t.owner->pendingContactCount(), 2u);
        HookedEntity* owner = t.owner;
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
