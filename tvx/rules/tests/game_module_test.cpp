// The game module's exports and its game object in this process, headless:
// a dedicated server and a background server process, with the steps of
// their start-up and end in order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/device_forms.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/tests/object_records.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_player_mod.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/rules/server/tvx_rules.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tests/message_doubles.h"
#include "tvx/rules/class_ids.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_object_factory.h"

namespace {

// Members are built in the order they stand and destroyed in reverse, so the scratch folder exists
// before it is entered and is left before it goes. The steps come last and are the first to go.
struct ModuleTest : ::testing::Test {
    ScratchFolder scratch{"tvxmodule"};
    InFolder in{scratch.path()};
    GameSteps steps;

    // The body of a destructor runs before the members are destroyed, so a game a test left
    // running still ends inside the scratch folder and with the steps there to note it. After a
    // test that ended its own game this call finds none.
    ~ModuleTest() override { rules_uninit(); }
    // Asks anew at each call, because a second rules_init puts another game in place and
    // rules_uninit leaves null. A pointer kept across either call would be stale.
    tvx_Game* game() { return tvx_Game::get(); }
};

// The console lists its newest line first, so the long line, logged last, is expected at index 0
// and "a line" at index 1. At least two lines must be there before either is read.
TEST_F(ModuleTest, LogLinesReachTheConsoleOnlyWhileAGameExists) {
    rules_log("before any game");
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    const std::string longLine(3000, 'x');
    rules_log("a line");
    rules_log(longLine.c_str());
    const auto& out = game()->gameConsole().output();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0], std::string(2047, 'x')) << "a long line is cut to its first 2047 characters";
    EXPECT_EQ(out[1], "a line");
    for (const std::string& line : out) EXPECT_NE(line, "before any game");
    rules_uninit();
    EXPECT_EQ(game(), nullptr);
    rules_log("after the game");  // nothing to reach, nothing fails
}

// The steps are cleared between the two starts, so everything noted afterwards belongs to the
// second rules_init. With "preDestroy" at the front, no step of the second game's construction can
// have come before the end of the first.
TEST_F(ModuleTest, ASecondInitReplacesTheGameAndTheFirstOneEnds) {
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    game()->gameConsole().print("the first game's line");
    steps.clear();
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    ASSERT_NE(game(), nullptr);
    // The first game ended whole before the second started.
    EXPECT_EQ(steps.count("destroyed"), 1);
    EXPECT_EQ(steps.taken().front(), "preDestroy");
    EXPECT_EQ(steps.count("started"), 1);
    for (const std::string& line : game()->gameConsole().output()) EXPECT_NE(line, "the first game's line");
}

// Runs both roles one after the other in the same process, so the second case also shows that the
// first left nothing in the way of a new start. The two expected lists differ only in their "role"
// entry; "sound failed" stands in both, so a start goes on without sound.
TEST_F(ModuleTest, TheStepsOfEachServerRoleRunInOrderAndTheEndRunsOnce) {
    struct Case {
        const char* role;
        bool process;
        std::vector<std::string> start;
    };
    const Case cases[] = {
        {"dedicated server", false,
         {"preConstruct", "loadSymbolTable", "role server", "command lists", "postConstruct", "levels", "scripts",
          "sound failed", "settings", "first frame", "started"}},
        {"background server process", true,
         {"preConstruct", "loadSymbolTable", "role process", "command lists", "postConstruct", "levels", "scripts",
          "sound failed", "settings", "first frame", "started"}},
    };
    for (const Case& c : cases) {
        steps.clear();
        ASSERT_STREQ(rules_init(serverOptions(c.process).c_str()), "Varnholt") << c.role;
        EXPECT_EQ(steps.taken(), c.start) << c.role;
        // Cleared before the frames so that the count below is theirs alone: 100 runs give 100
        // "acceptConnections", one a frame.
        steps.clear();
        for (int frame = 0; frame < 100; ++frame) ASSERT_EQ(rules_run(), 0u) << c.role << " frame " << frame;
        EXPECT_EQ(steps.count("acceptConnections"), 100) << c.role;
        steps.clear();
        rules_uninit();
        EXPECT_EQ(steps.taken(), (std::vector<std::string>{"preDestroy", "objects destroyed", "destroyed"})) << c.role;
        // The steps are not cleared between the two ends, so the count of one "preDestroy" covers
        // both calls. A second end that ran the steps again would make it two.
        rules_uninit();  // a second end finds no game
        EXPECT_EQ(steps.count("preDestroy"), 1) << c.role;
    }
}

// Reads the settings straight after the start, in a scratch folder where the test has put no
// settings file. A changed default has to be changed here as well; the display size is checked
// both as the text "640x480" and as the two numbers the game gives.
TEST_F(ModuleTest, BeforeAnySettingsFileTheSettingsHaveTheirDefaults) {
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    const tvx_Settings& s = game()->settings();
    EXPECT_EQ(s.playername, "player");
    EXPECT_EQ(s.playermodel, "player");
    EXPECT_EQ(s.res, "640x480");
    EXPECT_EQ(s.driver, "opengl32");
    EXPECT_EQ(s.localurl, "@local::localhost");
    EXPECT_EQ(s.volume, 100);
    EXPECT_EQ(s.bandwidthin, 15000);
    EXPECT_EQ(s.bandwidthout, 15000);
    EXPECT_EQ(s.host, "*") << "a server hosts on every interface";
    EXPECT_EQ(game()->displayWidth(), 640);
    EXPECT_EQ(game()->displayHeight(), 480);
    EXPECT_TRUE(game()->isServer());
    EXPECT_FALSE(game()->isClient());
}

TEST_F(ModuleTest, TheOptionsTheGameDoesNotReadAreAcceptedAndChangeNothing) {
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    // A copy, not a reference: the comparisons at the end need the values from before the options
    // were parsed.
    const tvx_Settings before = game()->settings();
    OptionParser& options = game()->options();
    struct Case {
        const char* words;
        const char* option;
        const char* value;
    };
    const Case cases[] = {
        {"--connect somehost:27777", "connect", "somehost:27777"},
        {"--rules deathmatch", "rules", "deathmatch"},
        {"--gamemode ctf", "gamemode", "ctf"},
        {"--gamespyoff", "gamespyoff", "1"},
    };
    for (const Case& c : cases) {
        // parseString answers with an empty text when it accepts the words. The value must then be
        // readable under the option's name, and an option given without a value, such as
        // --gamespyoff, reads as "1".
        EXPECT_EQ(options.parseString(c.words), "") << c.words;
        EXPECT_EQ(options.getString(c.option), c.value) << c.words;
    }
    EXPECT_EQ(game()->settings().host, before.host);
    EXPECT_EQ(game()->settings().playername, before.playername);
    EXPECT_EQ(game()->settings().map, before.map);
}

// An empty host and "*" give the same address. The port 27777 is added only where the host has
// none: "example.org" becomes example.org:27777, while "example.org:4000" keeps its 4000.
TEST_F(ModuleTest, AServerListensOnItsHostWithTheDefaultPortUnlessTheHostNamesOne) {
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    struct Case {
        const char* host;
        const char* address;
    };
    const Case cases[] = {
        {"*", "vorn2demo://*:27777"},
        {"", "vorn2demo://*:27777"},
        {"example.org", "vorn2demo://example.org:27777"},
        {"example.org:4000", "vorn2demo://example.org:4000"},
    };
    for (const Case& c : cases) {
        // The host is only a setting until setListenAddress builds the address from it, so each
        // case makes that call again before it formats the result.
        game()->settings().host = c.host;
        game()->setListenAddress();
        char text[256];
        game()->address().format(text, sizeof text, "%a://%l");
        EXPECT_STREQ(text, c.address) << "host \"" << c.host << "\"";
    }
}

// The null device form leaves the client without a renderer, so rules_init returns null and no
// game remains. The noted steps stop at "renderer failed": the start goes no further, to neither
// "postConstruct" nor the levels.
TEST_F(ModuleTest, AClientWithoutARendererDoesNotStartAndLeavesNothingBehind) {
    plat::selectDeviceForm(plat::DeviceForm::null);
    EXPECT_EQ(rules_init(clientOptions().c_str()), nullptr);
    // The form is chosen for the whole process, so it is put back right after the failed start.
    // The check before it is an EXPECT, which does not leave the test, so this line is reached
    // even when that check fails.
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    EXPECT_EQ(game(), nullptr);
    EXPECT_EQ(steps.taken(),
              (std::vector<std::string>{"preConstruct", "loadSymbolTable", "role client", "command lists",
                                         "settings pre-pass", "renderer failed"}));
    // The engine's clocks and the process's game are free again.
    EXPECT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
}

// The size is asked for twice, before and after a display of 1024 by 768 is set and created, and
// must be 480 by 240 both times.
TEST_F(ModuleTest, AServersWindowIsSmallWhateverTheDisplaySizeSays) {
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    int width = 0, height = 0;
    game()->getWindowSize(width, height);
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 240);
    game()->setDisplaySize(1024, 768);
    ASSERT_TRUE(game()->createDisplay(1024, 768, 0));
    game()->getWindowSize(width, height);
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 240);
}

TEST_F(ModuleTest, AServersFactoryTakesFromPeersOnlyWhatClientsSend) {
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    // The caller owns the factory it is given, so it goes into a unique_ptr. The cast reaches the
    // filter methods, and the check for null guards every use after it.
    std::unique_ptr<wire_ObjectFactory> made(game()->createObjectFactory());
    auto* factory = dynamic_cast<tvx_ObjectFactory*>(made.get());
    ASSERT_NE(factory, nullptr);
    struct Case {
        int id;
        bool fromPeer;
    };
    const Case cases[] = {
        {kFrameworkMessageClassId, true}, {kPlayerControllerClassId, true}, {kCommandMessageClassId, true},
        {kPlayerClassId, false},          {kIndexMessageClassId, false},    {kSceneClassId, false},
        {0x43, false},                    {0x20, false},
    };
    for (const Case& c : cases) EXPECT_EQ(factory->allows(c.id), c.fromPeer) << std::hex << c.id;
    // A refused id builds nothing, whatever the record holds.
    const char record[16] = {};
    // createObject takes the address of the cursor and may move it as it reads. Starting at the
    // record's first byte lets the check below tell a refusal, which leaves it there, from a
    // failed read.
    const char* cursor = record;
    EXPECT_EQ(factory->createObject(kPlayerClassId, &cursor, record + sizeof record, false), nullptr);
    EXPECT_EQ(cursor, record) << "a refused record is not read";
    factory->clearTypeFilter();
    for (const Case& c : cases) EXPECT_TRUE(factory->allows(c.id)) << std::hex << c.id;
    // Ids of the game no class answers to build nothing on either side.
    for (int id : {0x43, 0x50, 0x58, 0x62, 0x7f}) {
        // Set back for each id, since an attempt before it may have moved the cursor. With the
        // filter cleared these ids pass allows, so the null result comes from there being no class
        // to build.
        cursor = record;
        EXPECT_EQ(factory->createObject(id, &cursor, record + sizeof record, false), nullptr) << std::hex << id;
    }
}

// Each object is written to a record and offered to two factories. The client's is built directly
// and has no filter, so it remakes the object; the server's refuses the same whole record by its
// id. Cutting the record by its last byte makes the client's factory refuse it too.
TEST_F(ModuleTest, AClientsFactoryMakesThePlayersClassesFromTheirRecordsAndAServersRefusesThem) {
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    std::unique_ptr<wire_ObjectFactory> made(game()->createObjectFactory());
    auto* server = dynamic_cast<tvx_ObjectFactory*>(made.get());
    ASSERT_NE(server, nullptr);
    tvx_ObjectFactory client;
    auto player = u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true));
    auto mod = u_RefPtr<tvx_PlayerMod>::adopt(new tvx_PlayerMod("haste", nullptr, true));
    mod->index = 0;
    ASSERT_NE(player->privatePlayer.get(), nullptr);
    struct Case {
        int id;
        wire_Object* object;
    };
    const Case cases[] = {
        {kPlayerClassId, player.get()},
        {kPrivatePlayerClassId, player->privatePlayer.get()},
        {kPlayerModClassId, mod.get()},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.object->getTypeId(), c.id);
        const ObjectRecord record = recordOf(c.object, false);
        ASSERT_TRUE(record.whole) << std::hex << c.id;
        u_RefPtr<wire_Object> copy = remake(client, c.id, record, false);
        ASSERT_NE(copy.get(), nullptr) << std::hex << c.id;
        EXPECT_EQ(copy->getTypeId(), c.id);
        EXPECT_STREQ(copy->getTypeName(), c.object->getTypeName());
        copy->destroy();
        EXPECT_EQ(remake(*server, c.id, record, false).get(), nullptr) << std::hex << c.id;
        // A cut record builds nothing.
        EXPECT_EQ(remake(client, c.id, record, record.bytes.size() - 1, false).get(), nullptr) << std::hex << c.id;
    }
    mod->destroy();
    player->destroy();
}

// The rules of a game noting their steps, and an object noting its ageing.
class NotingRules : public tvx_Rules {
public:
    // Keeps a reference to the caller's list, so that list must last for as long as the rules are
    // stepped.
    NotingRules(tvx_Game& game, std::vector<std::string>& noted) : tvx_Rules(game), noted_(noted) {}
    void update(float) override { noted_.push_back("update"); }
    void clientUpdate(float) override { noted_.push_back("clientUpdate"); }

private:
    std::vector<std::string>& noted_;
};

// Owns the one list that the rules and the ageing object both write to. Sharing it is what makes
// their order visible: two lists would show that both ran, but not which came first.
class RulesGame : public MessageGame {
public:
    explicit RulesGame(bool server) : MessageGame(server) {}
    std::unique_ptr<tvx_Rules> newRules() override { return std::make_unique<NotingRules>(*this, noted); }
    std::vector<std::string> noted;
};

struct Aged : wire_Object {
    Aged(std::vector<std::string>& noted) : noted(noted) {
        u_Refcount_createUnlock(engine);
        // Asks for the object to be aged; the test relies on this to get its "aged" entry.
        wire_Object_shouldAge_bool(object(), true);
    }
    int getTypeId() override { return 72; }
    void ageTo(const u_Time& time) override {
        // Notes the call first and then passes it on, so the base class still does its own ageing.
        noted.push_back("aged");
        wire_Object::ageTo(time);
    }
    std::vector<std::string>& noted;
};

// While paused the world's clock stands, so its objects do not age either.
TEST(GameFrame, TheRulesStepBeforeTheObjectsAgeAndNotWhileTheGameIsPaused) {
    struct Case {
        bool server;
        bool paused;
        std::vector<std::string> noted;
    };
    const Case cases[] = {
        {true, false, {"update", "aged"}},
        {true, true, {}},
        {false, false, {"clientUpdate", "aged"}},
        {false, true, {}},
    };
    for (const Case& c : cases) {
        auto game = u_RefPtr<RulesGame>::adopt(new RulesGame(c.server));
        ASSERT_TRUE(game->construct());
        game->createRules();
        auto aged = u_RefPtr<Aged>::adopt(new Aged(game->noted));
        game->giveObject(u_RefPtr<wire_Object>(aged.get()));
        // The object was only handed over for adding; this commits it to the world, so that it is
        // there when the objects age.
        wire_World_commitAddDel(game->world());
        // A pause takes hold as the frame ends.
        if (c.paused) game->pauseGame();
        // One whole frame passes first so that a requested pause is in force. The list is then
        // cleared, because an unpaused frame may note steps of its own and only those of the
        // ageObjects call below are compared.
        game->update();
        ASSERT_EQ(wire_World_isGamePaused(game->world()), c.paused);
        game->noted.clear();
        game->ageObjects();
        EXPECT_EQ(game->noted, c.noted) << "server " << c.server << " paused " << c.paused;
        // Lets go of the test's own reference before the game closes, as the object writes to a
        // list that lives in the game.
        aged.reset();
        game->close();
    }
}

TEST(ObjectFactory, AFilterKeepsItsIdsOnceInOrderInEitherMode) {
    tvx_ObjectFactory factory;
    EXPECT_TRUE(factory.allows(0x41)) << "no filter: everything";
    // The filter is passed without a length, so the 0 at the end closes the list. 0x38 stands in
    // it twice and out of order on purpose.
    const int listed[] = {0x5e, 0x38, 0x49, 0x38, 0};
    struct Case {
        bool refuse;
        int id;
        bool allowed;
    };
    // With refuse false the list names what may pass, with refuse true what may not. So 0x41,
    // which is not listed, is refused in the first mode and allowed in the second, and 0x38 the
    // other way round.
    const Case cases[] = {
        {false, 0x38, true}, {false, 0x49, true}, {false, 0x5e, true}, {false, 0x41, false},
        {true, 0x38, false}, {true, 0x5e, false}, {true, 0x41, true},  {true, 0x60, true},
    };
    for (const Case& c : cases) {
        factory.setTypeFilter(listed, c.refuse);
        EXPECT_TRUE(factory.filterActive());
        EXPECT_EQ(factory.allows(c.id), c.allowed) << "refuse " << c.refuse << " id " << std::hex << c.id;
    }
    // A null list takes the filter away whatever the mode says: 0x38, refused by the last filter
    // set, passes again.
    factory.setTypeFilter(nullptr, true);
    EXPECT_FALSE(factory.filterActive());
    EXPECT_TRUE(factory.allows(0x38));
}

}  // namespace
