#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tvx/interface/key_names.h"
#include "tvx/rules/console/key_bindings.h"

namespace {

std::vector<std::string> linesOf(const std::vector<char>& buffer) {
    std::vector<std::string> out;
    for (const char* l = buffer.data(); !buffer.empty() && *l; l += std::string(l).size() + 1) out.emplace_back(l);
    return out;
}

struct KeyBindingsTest : testing::Test {
    void SetUp() override { initKeyNames(); }

    // One frame with the keys down; the lines that ran.
    std::vector<std::string> frame(std::set<int32_t> down) {
        keysDown = std::move(down);
        ran.clear();
        bindings.run([](void* c, int32_t key) { return static_cast<KeyBindingsTest*>(c)->keysDown.count(key) > 0; },
                     [](void* c, const char* line) {
                         auto* self = static_cast<KeyBindingsTest*>(c);
                         self->ran.emplace_back(line);
                         if (self->onRun) self->onRun(line);
                     },
                     this);
        return ran;
    }

    KeyBindings bindings;
    std::set<int32_t> keysDown;
    std::vector<std::string> ran;
    std::function<void(const char*)> onRun;
};

TEST_F(KeyBindingsTest, CommandsSplitIntoPressAndHeldLines) {
    struct Case {
        const char* text;
        std::vector<std::string> press, held;
    } cases[] = {
        {"w +fwd", {"fwd 1"}, {"fwd 1"}},
        {"f12 screenshot", {"screenshot 1"}, {}},
        {"c connect myhost:27777", {"connect myhost:27777"}, {}},
        // A part after a blank counts as having an argument: it runs bare.
        {"space +fwd; jump", {"fwd 1", " jump"}, {"fwd 1"}},
        {"x +fire1;+zoom", {"fire1 1", "zoom 1"}, {"fire1 1", "zoom 1"}},
        {"m echo \"a;b\";verbose", {"echo \"a;b\"", "verbose 1"}, {}},
        {"n fwd;;+", {"fwd 1"}, {}},
        {"v +fwd // walk", {"fwd 1"}, {"fwd 1"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(bindings.bind(c.text)) << c.text;
        const KeyBinding& b = *bindings.list().back();
        EXPECT_EQ(linesOf(b.pressCommands), c.press) << c.text;
        EXPECT_EQ(linesOf(b.heldCommands), c.held) << c.text;
        EXPECT_EQ(b.heldCommands.empty(), c.held.empty());
    }
    EXPECT_EQ(bindings.list()[0]->command, "+fwd");
    EXPECT_EQ(bindings.list()[7]->command, "+fwd");
}

TEST_F(KeyBindingsTest, BadTextsBindNothing) {
    ASSERT_TRUE(bindings.bind("w +fwd"));
    for (const std::string& text : {std::string(""), std::string(" w jump"), std::string("w"), std::string("w   "),
                                    std::string("nosuchkey jump"), "w " + std::string(253, 'a')})
        EXPECT_FALSE(bindings.bind(text.c_str())) << text;
    EXPECT_FALSE(bindings.bind(nullptr));
    ASSERT_EQ(bindings.list().size(), 1u);
    EXPECT_EQ(bindings.list()[0]->command, "+fwd");
}

TEST_F(KeyBindingsTest, HeldLinesRunEveryFrameAndPressLinesOncePerPress) {
    ASSERT_TRUE(bindings.bind("w +fwd"));
    ASSERT_TRUE(bindings.bind("f12 screenshot"));
    const int32_t w = 'W', f12 = 123;
    EXPECT_EQ(frame({w, f12}), (std::vector<std::string>{"fwd 1", "screenshot 1"}));
    EXPECT_EQ(frame({w, f12}), (std::vector<std::string>{"fwd 1"}));
    EXPECT_EQ(frame({w}), (std::vector<std::string>{"fwd 1"}));
    EXPECT_EQ(frame({f12}), (std::vector<std::string>{"screenshot 1"}));
    EXPECT_EQ(frame({}), (std::vector<std::string>{}));
    // Losing the focus counts every key as up: the next frame is a press.
    frame({f12});
    bindings.release();
    EXPECT_EQ(frame({f12}), (std::vector<std::string>{"screenshot 1"}));
}

TEST_F(KeyBindingsTest, SkipCountsSwallowRunsAndDisabledBindingsKeepThem) {
    ASSERT_TRUE(bindings.bind("e use;jump"));
    const int32_t e = 'E';
    ASSERT_NE(bindings.setSkip(e, 2), nullptr);
    EXPECT_EQ(frame({e}), (std::vector<std::string>{}));
    frame({});
    EXPECT_EQ(frame({e}), (std::vector<std::string>{"use 1", "jump 1"}));
    frame({});
    bindings.setSkip(e, 1);
    bindings.disable(e);
    EXPECT_EQ(frame({e}), (std::vector<std::string>{}));
    EXPECT_EQ(bindings.find(e)->skipCount, 1);
    frame({});
    bindings.enable(e);
    EXPECT_EQ(frame({e}), (std::vector<std::string>{"jump 1"}));
    EXPECT_EQ(bindings.setSkip('Q', 1), nullptr);
    EXPECT_EQ(bindings.disable('Q'), nullptr);
    EXPECT_EQ(bindings.enable('Q'), nullptr);
}

TEST_F(KeyBindingsTest, RebindingReplacesAndTheLaterBindingAnswers) {
    ASSERT_TRUE(bindings.bind("w +fwd"));
    ASSERT_TRUE(bindings.bind("s +back"));
    ASSERT_TRUE(bindings.bind("w jump"));
    ASSERT_EQ(bindings.list().size(), 2u);
    EXPECT_EQ(bindings.list()[0]->command, "+back");
    EXPECT_EQ(bindings.find('W')->command, "jump");
    ASSERT_TRUE(bindings.bind("up +BACK"));
    EXPECT_STREQ(bindings.keyForCommand("+back"), "up");
    EXPECT_EQ(bindings.keyForCommand("+fwd"), nullptr);
    bindings.clear();
    EXPECT_TRUE(bindings.list().empty());
    EXPECT_EQ(bindings.find('W'), nullptr);
}

TEST_F(KeyBindingsTest, ACommandMayUnbindItsOwnKeyWhileItRuns) {
    ASSERT_TRUE(bindings.bind("w bindclearall;fwd"));
    ASSERT_TRUE(bindings.bind("s +back"));
    onRun = [this](const char* line) {
        if (std::string(line) == "bindclearall 1") bindings.clear();
    };
    EXPECT_EQ(frame({'W', 'S'}), (std::vector<std::string>{"bindclearall 1", "fwd 1"}));
    EXPECT_TRUE(bindings.list().empty());
}

TEST_F(KeyBindingsTest, BindLinesNameEachKeyThatHasAName) {
    ASSERT_TRUE(bindings.bind("w +fwd"));
    ASSERT_TRUE(bindings.bind("mouse1 +fire1"));
    ASSERT_TRUE(bindings.bind("wheelup nextweapon"));
    std::string out;
    bindings.writeBindLines(out);
    EXPECT_EQ(out, "bind w +fwd\r\nbind mouse1 +fire1\r\nbind wheelup nextweapon\r\n");
}

}  // namespace
