// The real game's answers to its messages: a connection's player, its name
// and team from the player record, who hears a player's chat, and the
// local player's controller and camera on a client.
#include <gtest/gtest.h>

#include <vector>

#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/game_services.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tests/message_doubles.h"

namespace {

struct ServicesServer {
    ServicesServer() {
        constructed = game->construct();
        game->setMessageServices(&services);
    }
    ~ServicesServer() { game->close(); }
    // A connection whose player has the name and team.
    tvx_Client* join(const char* name, int32_t team) {
        tvx_Client* client = clientOf(game->addConnection());
        auto controller = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController(name, true));
        game->giveObject(u_RefPtr<wire_Object>(controller.get()));
        client->setController(controller.get());
        if (tvx_Player* p = client->player()) {
            p->state()->name = name;
            p->state()->team = team;
        }
        return client;
    }

    u_RefPtr<MessageGame> game = u_RefPtr<MessageGame>::adopt(new MessageGame(true));
    tvx_GameServices services{*game};
    bool constructed = false;
};

}  // namespace

TEST(GameServices, AConnectionsPlayerNameAndTeamComeFromItsPlayer) {
    ServicesServer s;
    ASSERT_TRUE(s.constructed);
    tvx_Client* red = s.join("Red", 1);
    tvx_Client* blue = s.join("Blue", 2);
    tvx_Client* none = clientOf(s.game->addConnection());
    ASSERT_NE(red->player(), nullptr);
    EXPECT_EQ(s.services.playerOf(red), red->player());
    EXPECT_EQ(s.services.playerOf(none), nullptr);
    EXPECT_EQ(s.services.playerOf(nullptr), nullptr);
    EXPECT_EQ(s.services.playerName(red->player()), "Red");
    EXPECT_EQ(s.services.playerTeam(blue->player()), 2);
    EXPECT_EQ(s.services.playerName(nullptr), "");
    EXPECT_EQ(s.services.playerTeam(nullptr), 0);
    // Team 0 is every connection with a player; a team only its own.
    for (auto [team, expected] : std::vector<std::pair<int32_t, std::vector<wire_Observer*>>>{
             {0, {red, blue}}, {1, {red}}, {2, {blue}}, {3, {}}}) {
        std::vector<u_RefPtr<wire_Observer>> list;
        s.game->getTeamObservers(list, team);
        std::vector<wire_Observer*> got;
        for (auto& o : list) got.push_back(o.get());
        EXPECT_EQ(got, expected) << team;
    }
}

TEST(GameServices, APlayerNotPlayingReachesOnlyPlayersNotPlaying) {
    ServicesServer s;
    ASSERT_TRUE(s.constructed);
    tvx_Player* a = s.join("A", 0)->player();
    tvx_Player* b = s.join("B", 0)->player();
    ASSERT_TRUE(a && b);
    struct Case {
        int32_t speaker, listener;
        bool heard;
    } cases[] = {
        {tvx_Player::kPlaying, tvx_Player::kPlaying, true},
        {tvx_Player::kPlaying, tvx_Player::kDead, true},
        {tvx_Player::kDead, tvx_Player::kPlaying, false},
        {tvx_Player::kWatching, tvx_Player::kDead, true},
        {tvx_Player::kWatching, tvx_Player::kPlaying, false},
    };
    for (const Case& c : cases) {
        a->state()->rulesState = c.speaker;
        b->state()->rulesState = c.listener;
        EXPECT_EQ(s.services.canSpeakTo(a, b), c.heard) << c.speaker << " " << c.listener;
    }
    // Not a player: nobody to keep from hearing.
    EXPECT_TRUE(s.services.canSpeakTo(nullptr, b));
}

TEST(GameServices, AClientWithoutItsControllerOrCameraHasNothingToMove) {
    auto g = u_RefPtr<MessageGame>::adopt(new MessageGame(false));
    ASSERT_TRUE(g->construct());
    tvx_GameServices services(*g);
    EXPECT_FALSE(services.teleportLocalPlayer(vec3{1, 2, 3}, vec3{0, 0, 0}, 7));
    EXPECT_EQ(services.currentViewKick(), nullptr);
    EXPECT_FALSE(services.playAct(nullptr, 2));
    EXPECT_FALSE(services.stopAct(nullptr));
    g->close();
}
