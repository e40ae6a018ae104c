// The script classes "Game", "Player" and "PrivatePlayer" as scripts call
// them: their methods' answers and refusals, and the game thread.
#include <gtest/gtest.h>

#include <string>

#include "tvx/rules/tests/console_game.h"
#include "tvx/rules/tests/spawn_level.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"

using spawn_level::Arena;

namespace {

// Numbers reach the natives as floats, including flags, indices and teams: `number(2)` carries
// 2.0f.
v_ScriptValue number(float n) {
    v_ScriptValue v;
    v.setNumber(n);
    return v;
}

v_ScriptValue text(const char* s) {
    v_ScriptValue v;
    v.setString(s);
    return v;
}

// Calls the natives directly on a script thread that runs no script of its own. The thread carries
// the result from one call to the check that follows it, and also serves as the calling thread
// where a method cares who calls.
struct ScriptClasses : Arena {
    void SetUp() override {
        Arena::SetUp();
        thread = *v_ScriptKernel_newThread();
    }
    void TearDown() override {
        // Gives back the reference that came with the new thread, while the arena's game is still
        // up.
        if (thread) u_Refcount_deref(thread);
        Arena::TearDown();
    }
    // The native's answer: whether it took the arguments.
    bool call(v_ScriptObject* self, const char* method, std::vector<v_ScriptValue> args = {}) {
        *v_ScriptThread_getResult(thread) = v_ScriptValue();
        // The result was emptied just above, so an answer left by an earlier call can't pass for
        // this one's. The return value says whether the arguments were accepted, not whether
        // anything was found: a refusal is false, a missing object is true with a null result.
        return v_ScriptKernel_callMethod(thread, self, method, int(args.size()), args.data());
    }
    // Refers to the thread's one result slot, which the next `call` overwrites, so anything needed
    // later has to be taken out first.
    v_ScriptValue& result() { return *v_ScriptThread_getResult(thread); }
    // The cast goes by way of `qx_Game` so that the pointer is to the script object which that
    // base carries.
    v_ScriptObject* gameObject() { return static_cast<v_ScriptObject*>(static_cast<qx_Game*>(game)); }

    v_ScriptThread* thread = nullptr;
};

}  // namespace

// With one argument the flag is toggled; with two, the second sets it if it isn't zero and clears
// it if it is. The cheats go 0, 2 by toggle, 0 by {2, 0}, 2 by {2, 5}, and 0 by toggle again.
TEST_F(ScriptClasses, PlayerCheatsToggleSetAndClearAsTheArgumentsSay) {
    tvx_Player* p = standing();
    ASSERT_NE(p, nullptr);
    v_ScriptObject* self = p->scriptObject();
    ASSERT_TRUE(call(self, "Player::setCheat", {number(2)}));
    EXPECT_EQ(p->state()->cheats, 2u);
    ASSERT_TRUE(call(self, "Player::cheatEnabled", {number(64)}));
    EXPECT_EQ(result().payload.number, 0.0f);
    // Without an argument the question is whether any cheat is on. With 2 set that is 1, although
    // flag 64 alone gave 0.
    ASSERT_TRUE(call(self, "Player::cheatEnabled"));
    EXPECT_EQ(result().payload.number, 1.0f);
    ASSERT_TRUE(call(self, "Player::setCheat", {number(2), number(0)}));
    EXPECT_EQ(p->state()->cheats, 0u);
    ASSERT_TRUE(call(self, "Player::setCheat", {number(2), number(5)}));
    EXPECT_EQ(p->state()->cheats, 2u);
    ASSERT_TRUE(call(self, "Player::setCheat", {number(2)}));
    EXPECT_EQ(p->state()->cheats, 0u);
    // Text is not turned into a number, even when it spells one.
    EXPECT_FALSE(call(self, "Player::setCheat", {text("2")}));
}

TEST_F(ScriptClasses, PlayerMethodsRefuseArgumentsThatDoNotFit) {
    tvx_Player* p = standing();
    ASSERT_NE(p, nullptr);
    v_ScriptObject* self = p->scriptObject();
    // One argument too many is refused before anything changes: the value stays 1 here and becomes
    // 0 with the single argument below.
    EXPECT_FALSE(call(self, "Player::respawnOnDeath", {number(0), number(0)}));
    EXPECT_EQ(p->respawnOnDeath, 1);
    EXPECT_TRUE(call(self, "Player::respawnOnDeath", {number(0)}));
    EXPECT_EQ(p->respawnOnDeath, 0);
    EXPECT_FALSE(call(self, "Player::setName", {number(3)}));
    EXPECT_FALSE(call(self, "Player::setTeam", {text("red")}));
    // Names scripts give lose their control characters and are cut to 32.
    ASSERT_TRUE(call(self, "Player::setName", {text("Mad\x01 Max of the endless roads of the waste")}));
    // The control character goes before the cut. These are exactly 32 characters with the space at
    // the end; cutting first would have left 31 and lost that space.
    EXPECT_EQ(p->state()->name, "Mad Max of the endless roads of ");
    // The fraction is dropped, not rounded: 2.7 gives team 2.
    ASSERT_TRUE(call(self, "Player::setTeam", {number(2.7f)}));
    EXPECT_EQ(p->state()->team, 2);
    ASSERT_TRUE(call(self, "Player::team"));
    EXPECT_EQ(result().payload.number, 2.0f);
    ASSERT_TRUE(call(self, "Player::name"));
    ASSERT_EQ(result().type, v_ScriptValue::String);
    // `Player::name` still answers "bot" after the `setName` above, so its answer is not the name
    // in the player's state.
    EXPECT_STREQ(result().payload.text, "bot");
}

TEST_F(ScriptClasses, PlayerQueriesAnswerFromTheModelAndThePrivateHalf) {
    tvx_Player* p = standing();
    ASSERT_NE(p, nullptr);
    v_ScriptObject* self = p->scriptObject();
    ASSERT_TRUE(call(self, "Player::getOrigin"));
    EXPECT_EQ(result().type, v_ScriptValue::Vector);
    EXPECT_EQ(result().payload.v[2], 140.375f);
    ASSERT_TRUE(call(self, "Player::getPrivatePlayer"));
    ASSERT_EQ(result().type, v_ScriptValue::Handle);
    // Taken out of the result at once, because the next call empties the slot.
    v_ScriptObject* half = result().getObject();
    ASSERT_TRUE(call(half, "PrivatePlayer::getHealth"));
    EXPECT_EQ(result().payload.number, 100.0f);
    ASSERT_TRUE(call(self, "Player::getPlayerController"));
    EXPECT_EQ(result().type, v_ScriptValue::Handle);
    ASSERT_TRUE(call(self, "Player::getAI"));
    // A player without an AI is no refusal: the call is accepted and its answer holds no object.
    EXPECT_EQ(result().getObject(), nullptr);
    // Without its controller the camera is 80 up from the origin.
    p->liveController()->destroy();
    ASSERT_TRUE(call(self, "Player::getCamPos"));
    EXPECT_EQ(result().payload.v[0], 0.0f);
    // The 80 counts from zero, not from the height of 140.375 that `Player::getOrigin` gave above,
    // which would make 220.375.
    EXPECT_EQ(result().payload.v[2], 80.0f);
    // The controller is already destroyed here, so the native has to accept the call without one.
    ASSERT_TRUE(call(self, "Player::killPlayer"));
}

TEST_F(ScriptClasses, GamePlayersByIndexAndTheirCount) {
    tvx_Player* p = standing();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(call(gameObject(), "Game::numPlayers"));
    EXPECT_EQ(result().payload.number, 1.0f);
    ASSERT_TRUE(call(gameObject(), "Game::getPlayer", {number(0)}));
    // Compares the script objects' addresses, so the answer must be the player itself.
    EXPECT_EQ(result().getObject(), p->scriptObject());
    ASSERT_TRUE(call(gameObject(), "Game::getPlayer", {number(1)}));
    // With one player, index 1 is past the end. That answers with no object and does not refuse
    // the call.
    EXPECT_EQ(result().getObject(), nullptr);
    // A server has no own player.
    ASSERT_TRUE(call(gameObject(), "Game::getPlayer"));
    EXPECT_EQ(result().getObject(), nullptr);
    ASSERT_TRUE(call(gameObject(), "Game::isServer"));
    EXPECT_EQ(result().payload.number, 1.0f);
    ASSERT_TRUE(call(gameObject(), "Game::isClient"));
    EXPECT_EQ(result().payload.number, 0.0f);
}

TEST_F(ScriptClasses, TheGameThreadIsReplacedOnlyByAnotherAndMessagesTakeAtMostThreeArguments) {
    // This thread comes with a reference of its own, which the test gives back at the end.
    v_ScriptThread* other = *v_ScriptKernel_newThread();
    // Without a game thread a message of any shape is let be.
    EXPECT_TRUE(call(gameObject(), "Game::postGameMessage", {number(1), number(2), number(3), number(4)}));
    ASSERT_TRUE(call(gameObject(), "Game::setGameThread"));
    EXPECT_EQ(game->gameThread(), thread);
    ASSERT_TRUE(call(gameObject(), "Game::setGameThread"));
    // Setting the same thread again must not count as replacing it, since a replaced thread is
    // finished. It is still new here.
    EXPECT_EQ(v_ScriptThread_getState(thread), V_SCRIPT_THREAD_NEW);
    // Now that a game thread is set the number of arguments matters: four and none are refused,
    // while two are accepted.
    EXPECT_FALSE(call(gameObject(), "Game::postGameMessage", {number(1), number(2), number(3), number(4)}));
    EXPECT_FALSE(call(gameObject(), "Game::postGameMessage"));
    EXPECT_TRUE(call(gameObject(), "Game::postGameMessage", {number(7), text("x")}));
    // Set from C++ because the script method takes the calling thread, and `call` uses the
    // fixture's. This is a real replacement, so the old thread ends.
    game->setGameThread(other);
    EXPECT_EQ(v_ScriptThread_getState(thread), V_SCRIPT_THREAD_FINISHED);
    EXPECT_EQ(game->gameThread(), other);
    // The game lets go of the thread before the test drops its own reference on the next line.
    game->setGameThread(nullptr);
    u_Refcount_deref(other);
}

TEST_F(ScriptClasses, LevelNamesFromScriptsAreNamesNotPaths) {
    EXPECT_FALSE(call(gameObject(), "Game::map", {number(1)}));
    EXPECT_FALSE(call(gameObject(), "Game::unlockMission"));
    // A copy, so that it still holds the old name if the setting changes. The path is tried before
    // the good name, while the setting is still untouched.
    const std::string before = game->settings().map;
    // A path is accepted as an argument but has no effect, so the return value doesn't show it;
    // the unchanged setting does.
    EXPECT_TRUE(call(gameObject(), "Game::map", {text("..\\..\\etc")}));
    EXPECT_EQ(game->settings().map, before);
    EXPECT_TRUE(call(gameObject(), "Game::map", {text("arena")}));
    EXPECT_EQ(game->settings().map, "arena");
}

TEST_F(ScriptClasses, AMonsterAtAJointTheLevelLacksIsNone) {
    // A joint name the level doesn't have gives an empty answer, while a number or no argument at
    // all is refused.
    ASSERT_TRUE(call(gameObject(), "Game::spawnMonster", {text("nowhere")}));
    EXPECT_EQ(result().getObject(), nullptr);
    EXPECT_FALSE(call(gameObject(), "Game::spawnMonster", {number(1)}));
    EXPECT_FALSE(call(gameObject(), "Game::spawnMonster"));
}

// Stands outside the fixture because the arena's game is a server. It makes its own client game
// and therefore has to close it too.
TEST(GameBots, AClientMakesNoBot) {
    auto client = u_RefPtr<ConsoleGame>::adopt(new ConsoleGame(false));
    ASSERT_TRUE(client->constructed);
    EXPECT_EQ(client->createBotPlayer("bot"), nullptr);
    EXPECT_EQ(client->createItemController(), nullptr);
    client->close();
}
