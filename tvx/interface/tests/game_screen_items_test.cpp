// The items of the game screen: the heads-up displays, the scoreboard, the
// 3-D view's hold of the mouse and the keys the console panel hands on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/interface/console_panel.h"
#include "tvx/interface/game_huds.h"
#include "tvx/interface/tests/test_game_host.h"
#include "tvx/interface/view_items.h"

namespace {

// googletest makes a new fixture for each test, so each starts with its own host and empty
// records. A test describes its item in text, has build() parse it into the desktop, then drives
// the item directly and reads the results from its children or from the host.
struct GameScreenItems : testing::Test {
    TestGameHost host;

    // Parses the description into the desktop and fetches the item back from the host by name. A
    // missing item or one of another kind is recorded as a failure and returned as null. A fatal
    // assertion cannot be used in a function that returns a value, so callers must follow with
    // ASSERT_NE before using the pointer.
    template <class T>
    T* build(const char* name, const std::string& text) {
        GodFileReader().readBuffer(host.desktop, text.data(), int32_t(text.size()));
        auto* item = dynamic_cast<T*>(host.item(name));
        EXPECT_NE(item, nullptr) << text;
        return item;
    }
    // The cast is unchecked, so the item passed must be a group. Most callers use the result at
    // once: a misspelt name reports the failure here and then dereferences null.
    qx_InterfaceItem* child(qx_InterfaceItem* group, const char* name) {
        qx_InterfaceItem* found = static_cast<qx_InterfaceGroup*>(group)->findChild(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

TEST_F(GameScreenItems, PlayerDisplayBarsAndWarnings) {
    auto* hud = build<tvx_PlayerHUD>("player", R"(@playerhud "player" {
        @StaticText "health" { } @StaticGraphic "health_level" { setPos(0, 0, 10, 7) } @StaticGraphic "health_warning" { }
        @StaticText "armor" { } @StaticGraphic "armor_warning" { show() } })");
    ASSERT_NE(hud, nullptr);
    // The bar is 94 wide at 100 and the width is cut, not rounded: 40 gives 37.6, so 37, and 40.5
    // gives 38.07, so 38. The warning includes 40 itself and ends just above it. Text that is no
    // number counts as 0 for the bar and the warning but is still shown as it came.
    struct Case {
        const char* value;
        int32_t width;
        bool warning;
    } const cases[] = {{"40", 37, true}, {"40.5", 38, false}, {"100", 94, false}, {"0", 0, true}, {"junk", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        hud->setHealth(c.value);
        EXPECT_EQ(child(hud, "health")->text(), c.value);
        EXPECT_EQ(child(hud, "health_level")->width(), c.width);
        EXPECT_EQ(child(hud, "health_level")->height(), 7);
        EXPECT_EQ(child(hud, "health_warning")->hidden(), !c.warning);
    }
    // Without a bar the warning is left as it was.
    hud->setArmor("100");
    // This display has no "armor_level" child. The warning starts shown, and a value of 100 would
    // hide it if it followed the health rule, so finding it still shown proves that it was not
    // touched.
    EXPECT_EQ(child(hud, "armor")->text(), "100");
    EXPECT_FALSE(child(hud, "armor_warning")->hidden());
}

TEST_F(GameScreenItems, WeaponDisplayByKind) {
    std::string text = R"(@weaponhud "weapon" { @StaticText "rounds" { } @StaticText "maxrounds" { text = "-" }
        @StaticText "magazines" { text = "-" })";
    // One icon for each kind, named by its number, which is how the display finds the icon to
    // show.
    for (int kind = 1; kind <= 10; ++kind) text += " @StaticGraphic \"" + std::to_string(kind) + "\" { }";
    auto* hud = build<tvx_WeaponHUD>("weapon", text + " }");
    ASSERT_NE(hud, nullptr);
    struct Case {
        int32_t kind;
        const char* maxRounds;  // the text, "-" unchanged
        int32_t magazine;
        bool roundsShown;
    } const cases[] = {
        {2, "15", 15, true}, {3, "30", 30, true}, {4, "8", 8, true},  {5, "30", 30, true}, {6, "-", 0, true},
        {7, "-", 0, true},   {8, "15", 15, true}, {9, "-", 0, true},  {10, "-", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Put the mark back before each selection, otherwise a kind that leaves the text alone
        // would show the size of the kind before it.
        child(hud, "maxrounds")->setText("-");
        hud->selectWeapon(c.kind);
        EXPECT_FALSE(hud->hidden());
        // Exactly one icon may be visible, so the one from the previous case has to be hidden
        // again.
        for (int other = 1; other <= 10; ++other) {
            EXPECT_EQ(child(hud, std::to_string(other).c_str())->hidden(), other != c.kind) << other;
        }
        EXPECT_EQ(hud->magazineSize(), c.magazine);
        EXPECT_EQ(child(hud, "maxrounds")->text(), c.maxRounds);
        // A magazine size of 0 marks a kind without magazines: both the size and the count of
        // magazines are hidden. Kind 10 hides its rounds as well.
        EXPECT_EQ(child(hud, "maxrounds")->hidden(), c.magazine == 0);
        EXPECT_EQ(child(hud, "magazines")->hidden(), c.magazine == 0);
        EXPECT_EQ(child(hud, "rounds")->hidden(), !c.roundsShown);
    }
    hud->selectWeapon(3);
    // The first number includes the rounds already loaded, which are the second. Magazines are
    // what remains, divided by the size and rounded up: 95 - 30 = 65 rounds make 3 magazines of
    // 30, 30 - 30 leaves 0, and a single spare round in 31 still counts as 1.
    hud->setAmmo(95, 30);
    EXPECT_EQ(child(hud, "rounds")->text(), "30");
    EXPECT_EQ(child(hud, "magazines")->text(), "3");
    hud->setAmmo(30, 30);
    EXPECT_EQ(child(hud, "magazines")->text(), "0");
    hud->setAmmo(31, 30);
    EXPECT_EQ(child(hud, "magazines")->text(), "1");
    hud->selectWeapon(6);
    // Kind 6 has a magazine size of 0, by which nothing can be divided. The rounds are still
    // updated, while the count reads 1 as it did after the call before.
    hud->setAmmo(95, 30);
    EXPECT_EQ(child(hud, "rounds")->text(), "30");
    EXPECT_EQ(child(hud, "magazines")->text(), "1");
}

TEST_F(GameScreenItems, PickupIconsSlideInHoldAndSlideOut) {
    std::string text = "@pickuphud \"pickups\" {";
    for (int slot = 1; slot <= 6; ++slot) text += " @StaticGraphic \"" + std::to_string(slot) + "\" { setPos(0, " + std::to_string(slot * 40) + ", 32, 32) }";
    auto* hud = build<tvx_PickupHUD>("pickups", text + " show() }");
    ASSERT_NE(hud, nullptr);
    // One pickup more than there are slots. The seventh must not disturb the six already sliding
    // in.
    for (int i = 0; i < 7; ++i) hud->showPickup("ammo", i);
    for (int slot = 0; slot < 6; ++slot) {
        EXPECT_EQ(hud->slotState(slot), tvx_PickupHUD::kSlidingIn);
        // Slots count from 0 and the icons' names from 1. Each icon starts off the left edge and
        // keeps the height given in its description.
        qx_InterfaceItem* icon = child(hud, std::to_string(slot + 1).c_str());
        EXPECT_EQ(icon->x(), -52);
        EXPECT_EQ(icon->y(), (slot + 1) * 40);
        EXPECT_FALSE(icon->hidden());
        ASSERT_NE(icon->material(), nullptr);
    }
    // 2 units a frame in, 0.8 s held, 1 unit a frame out (10 ms frames).
    qx_InterfaceItem* first = child(hud, "1");
    int frames = 0;
    // The limit of 100 frames ends the loop with a failed count instead of hanging if the state
    // never changes.
    while (hud->slotState(0) == tvx_PickupHUD::kSlidingIn && frames < 100) {
        host.application.now += 10;
        hud->draw();
        ++frames;
    }
    // The way from -52 to 0 takes 26 steps of 2, and the state has changed after one frame more.
    // Sliding out takes 52 steps of 1 and again one more, hence 53 below.
    EXPECT_EQ(frames, 27);
    EXPECT_EQ(first->x(), 0);
    EXPECT_EQ(hud->slotState(0), tvx_PickupHUD::kHolding);
    // 790 ms is just short of the hold time and the next 20 ms pass it, so the two draws enclose
    // the 800 ms limit.
    host.application.now += 790;
    hud->draw();
    EXPECT_EQ(hud->slotState(0), tvx_PickupHUD::kHolding);
    host.application.now += 20;
    hud->draw();
    EXPECT_EQ(hud->slotState(0), tvx_PickupHUD::kSlidingOut);
    frames = 0;
    while (hud->slotState(0) == tvx_PickupHUD::kSlidingOut && frames < 100) {
        host.application.now += 10;
        hud->draw();
        ++frames;
    }
    EXPECT_EQ(frames, 53);
    EXPECT_EQ(first->x(), -52);
    EXPECT_TRUE(first->hidden());
    // The slot is free once its icon has slid out, and the next pickup takes it again from the
    // start.
    hud->showPickup("health", "big");
    EXPECT_EQ(hud->slotState(0), tvx_PickupHUD::kSlidingIn);
}

TEST_F(GameScreenItems, ScoreboardOrdersPlayersAndBoundsTheirLines) {
    auto* board = build<tvx_Scoreboard>("scores", R"(@Scoreboard "scores" {
        @StaticText "a" { } @StaticText "b" { } @StaticText "c" { text = "old" } show() })");
    ASSERT_NE(board, nullptr);
    board->setParent(host.desktop, qx_InterfaceGroup::kTop);
    host.desktop->setVisible(true, false);
    // Being visible under a visible desktop is not enough: the board also needs the host's
    // scoreboard flag.
    EXPECT_FALSE(board->isShown());
    host.scoreboard = true;
    EXPECT_TRUE(board->isShown());
    host.players = {{7, 0, "Ann"}, {9, 2, "Bob"}};
    board->draw();
    // A line is 40 characters, with the score flush right and the "^0" after the name counted in:
    // 3 + 2 + 34 + 1. Bob's 9 is higher than Ann's 7, so his line comes first.
    const std::string ann = "Ann^0" + std::string(34, ' ') + "7";
    EXPECT_EQ(ann.size(), 40u);
    EXPECT_EQ(child(board, "a")->text(), "Bob^0" + std::string(34, ' ') + "9");
    EXPECT_EQ(child(board, "b")->text(), ann);
    EXPECT_FALSE(child(board, "b")->hidden());
    // With two players for three children the last one is emptied as well as hidden, so no old
    // line stays behind.
    EXPECT_EQ(child(board, "c")->text(), "");
    EXPECT_TRUE(child(board, "c")->hidden());

    // Ties by the second score rising, then the name; the same entry once;
    // players past the last child are left out.
    host.players = {{5, 3, "Cy"}, {5, 1, "Zed"}, {5, 1, "Al"}, {5, 1, "Al"}, {1, 0, "Last"}};
    // All the leading entries have 5 points. Al and Zed share the second score 1 and go by name,
    // then comes Cy with 3. Were the repeated Al kept, Zed would be pushed to the last line and Cy
    // off the board.
    board->draw();
    EXPECT_EQ(child(board, "a")->text().substr(0, 4), "Al^0");
    EXPECT_EQ(child(board, "b")->text().substr(0, 5), "Zed^0");
    EXPECT_EQ(child(board, "c")->text().substr(0, 4), "Cy^0");

    // A name from the network too long for the line is cut, never the score.
    struct Case {
        std::string name;
        int32_t score;
        std::string line;
    } const cases[] = {
        {std::string(60, 'n'), -2147483647 - 1, std::string(27, 'n') + "^0-2147483648"},
        {std::string(37, 'n'), 7, std::string(37, 'n') + "^07"},
        {std::string(36, 'n'), 7, std::string(36, 'n') + "^0 7"},
        {"", 12, "^0" + std::string(36, ' ') + "12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tvx_Scoreboard::line(c.name, c.score), c.line);
        EXPECT_EQ(c.line.size(), 40u);
    }
}

TEST_F(GameScreenItems, TheViewHoldsTheMouseAndFeedsTheGamesInput) {
    auto* view = build<tvx_Viewport>("viewport", R"(@viewport "viewport" { setPos(0, 0, 640, 480) show() })");
    ASSERT_NE(view, nullptr);
    view->setParent(host.desktop, qx_InterfaceGroup::kTop);
    host.desktop->setVisible(true, false);
    EXPECT_EQ(view->getFocusTarget(), view);
    host.desktop->onPointer(100, 80);
    view->onPointer(100, 80);
    EXPECT_TRUE(host.viewportInput.empty());  // not grabbed yet

    view->grabInput();
    // Grabbing twice must reach the window only once, and so must releasing twice below.
    view->grabInput();
    EXPECT_TRUE(view->grabbed());
    EXPECT_EQ(host.windowGrabs, (std::vector<bool>{true}));
    EXPECT_EQ(host.desktop->captured(), view);
    host.desktop->onPointer(130, 70);  // the desktop hands the frame's pointer to its captured item
    ASSERT_EQ(host.viewportInput.size(), 1u);
    // The game gets the movement, not the position: from (100, 80) to (130, 70) is (30, -10). The
    // pointer is then put back to the middle of the 640 by 480 view, so that it cannot run into an
    // edge.
    EXPECT_EQ(host.viewportInput[0], std::make_pair(30, -10));
    EXPECT_EQ(host.pointer.x, 320);
    EXPECT_EQ(host.pointer.y, 240);

    view->releaseInput();
    view->releaseInput();
    EXPECT_FALSE(view->grabbed());
    EXPECT_EQ(host.windowGrabs, (std::vector<bool>{true, false}));
    EXPECT_EQ(host.desktop->captured(), nullptr);
    EXPECT_EQ(host.pointer.x, 100);  // where it was when the view took it
    EXPECT_EQ(host.pointer.y, 80);
}

// The window gives a key's own event (no character, the key's code) and,
// for a key that types, a character event as well.
TEST_F(GameScreenItems, TheConsolePanelHandsOnKeysByCodeAndTextByCharacter) {
    auto* panel = build<tvx_Console>("console", R"(@console "console" { setPos(0, 0, 640, 200) })");
    ASSERT_NE(panel, nullptr);
    v_Console& console = host.console_;
    console.setOpen(true);
    EXPECT_EQ(panel->getFocusTarget(), panel);
    struct Event {
        uint32_t character;
        int32_t code;
    };
    auto send = [&](std::vector<Event> events) {
        for (const Event& e : events) panel->onKey(e.character, e.code);
    };
    // "a&(!"" as the window gives them: each key's own event, then its
    // character, whose code is the character's key code.
    send({{0, 65}, {'a', 65}, {0, 55}, {'&', 38}, {0, 57}, {'(', 40}, {0, 49}, {'!', 33}, {0, 222}, {'"', 34}});
    EXPECT_EQ(console.input(), "a&(!\"");
    // Backspace comes both as a key and as character 8, yet only one letter may go. The key event
    // does the work, as the four bare key events further down show. Enter follows the same rule
    // and leaves one history entry.
    send({{0, 8}, {8, 8}});  // backspace once
    EXPECT_EQ(console.input(), "a&(!");
    send({{0, 13}, {13, 13}});
    EXPECT_EQ(console.input(), "");
    ASSERT_EQ(console.history().size(), 1u);
    send({{0, 38}});  // up: the last line again
    EXPECT_EQ(console.input(), "a&(!");
    // Down at the newest history line has nowhere to go and keeps the input.
    send({{0, 40}});
    EXPECT_EQ(console.input(), "a&(!");
    send({{0, 8}, {0, 8}, {0, 8}, {0, 8}});
    EXPECT_EQ(console.input(), "");
    // Enough lines that a page up has somewhere to scroll to.
    for (int i = 0; i < 60; ++i) console.print("line");
    const size_t bottom = console.displayPosition();
    send({{0, 33}});  // page up
    EXPECT_NE(console.displayPosition(), bottom);
    send({{0, 34}});
    EXPECT_EQ(console.displayPosition(), bottom);
    console.setOpen(false);
    EXPECT_EQ(panel->getFocusTarget(), nullptr);
}

TEST_F(GameScreenItems, TheConsolePanelsLineCountOfItsDescription) {
    // A fraction is cut, and a quoted number is not taken as one, which leaves the count at 4.
    // Huge values are held at 1048576 either way instead of overflowing, and the sign is kept.
    struct {
        const char* value;
        int32_t lines;
    } cases[] = {{"7.9", 7}, {"\"9\"", 4}, {"10000000000", 1048576}, {"-10000000000", -1048576}};
    for (const auto& c : cases) {
        // Each case needs its own host, because all of them describe an item of the same name.
        TestGameHost own;
        const std::string text = std::string(R"(@console "console" { show_lines = )") + c.value + " }";
        GodFileReader().readBuffer(own.desktop, text.data(), int32_t(text.size()));
        auto* panel = dynamic_cast<tvx_Console*>(own.item("console"));
        ASSERT_NE(panel, nullptr) << text;
        EXPECT_EQ(panel->maxLines(), c.lines) << text;
        EXPECT_EQ(panel->shownLines(), c.lines) << text;
    }
}

}  // namespace
