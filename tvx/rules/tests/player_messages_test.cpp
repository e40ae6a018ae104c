// Messages to players in one process: who receives a notice or a chat
// line, what a client shows of one, and what a server refuses of a client's
// chat.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tvx/framework/tests/log_file.h"
#include "tvx/rules/messages/message_classes.h"
#include "tvx/rules/messages/message_texts.h"
#include "tvx/rules/tests/message_doubles.h"
#include "vorn2/streams.h"

namespace {

// A constructed server with three connections: players of team 1 and 2 and
// one without a player.
struct Server {
    Server() : game(u_RefPtr<MessageGame>::adopt(new MessageGame(true))) {
        ok = game->construct();
        for (int i = 0; i < 3; ++i) connections.push_back(game->addConnection());
        red = u_RefPtr<Someone>::adopt(new Someone);
        blue = u_RefPtr<Someone>::adopt(new Someone);
        auto& s = game->services;
        s.playerOfObserver[connections[0]] = red.get();
        s.playerOfObserver[connections[1]] = blue.get();
        s.players[red.get()] = {"Red", 1, "", ""};
        s.players[blue.get()] = {"Blue", 2, "", ""};
    }
    ~Server() {
        game->close();
        red->destroy();
        blue->destroy();
    }
    template <class T>
    std::vector<T*> sent() {
        return game->objectsOf<T>();
    }

    u_RefPtr<MessageGame> game;
    bool ok = false;
    std::vector<wire_Observer*> connections;
    u_RefPtr<Someone> red, blue;
};

void loadSymbols(tvx_Game& game, const std::string& text) {
    GenericIORef* stream = new_ArrayIO(true, int32_t(text.size()) + 1);
    GenericOI_write(stream, text.data(), int32_t(text.size()));
    GenericOI_Seek(stream, 0, 0);
    game.messageTable().load(stream);
    delete_GenericIO(stream);
}

}  // namespace

TEST(PlayerMessages, ChatGoesToTheTeamAndThoseTheRulesLetHear) {
    Server s;
    ASSERT_TRUE(s.ok);
    ASSERT_NE(s.connections[2], nullptr);
    struct Case {
        int32_t team;
        bool speaks;
        size_t recipients;  // 0: no message at all
    };
    const Case cases[] = {{0, true, 2}, {2, true, 1}, {1, true, 1}, {3, true, 0}, {0, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "team " << c.team << (c.speaks ? "" : ", silenced"));
        for (auto* m : s.sent<tvx_PlayerMessage>()) m->destroy();
        s.game->services.players[s.red.get()].speaks = c.speaks;
        s.game->broadcastPlayerMessage(s.red.get(), "hello", c.team);
        auto sent = s.sent<tvx_PlayerMessage>();
        ASSERT_EQ(sent.size(), c.recipients ? 1u : 0u);
        if (!c.recipients) continue;
        EXPECT_EQ(sent[0]->recipientCount(), c.recipients);
        EXPECT_EQ(sent[0]->player.get(), s.red.get());
        EXPECT_EQ(sent[0]->text, "hello");
    }
}

TEST(PlayerMessages, AClientsChatIsItsPlayersCleanedAndLimited) {
    LogFile log("tvxchat");
    Server s;
    ASSERT_TRUE(s.ok);
    // A line of 1000 bytes with control characters; the sender field is the
    // client's to write and names nobody.
    std::string line(1000, 'x');
    line[0] = '\r';
    line[1] = '\n';
    line[2] = '\x7f';
    s.game->relayChat(s.connections[1], line.c_str(), 12345);
    auto sent = s.sent<tvx_PlayerMessage>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->player.get(), s.blue.get());
    EXPECT_EQ(sent[0]->text, std::string(255, 'x'));
    // A connection without a player says nothing.
    s.game->relayChat(s.connections[2], "who?", 0);
    EXPECT_EQ(s.sent<tvx_PlayerMessage>().size(), 1u);
    // A burst of 8 lines passes at once; the rest of a flood is dropped.
    for (int i = 0; i < 100; ++i) s.game->relayChat(s.connections[0], "spam", 0);
    EXPECT_EQ(s.sent<tvx_PlayerMessage>().size(), 1u + 8u);
    EXPECT_GE(log.count("Chat from Red dropped"), 1);
    // The server's log shows the line once, with the speaker's name.
    EXPECT_EQ(log.count("Red: spam"), 8);
}

TEST(PlayerMessages, NoConnectionsNoMessage) {
    auto g = u_RefPtr<MessageGame>::adopt(new MessageGame(true));
    ASSERT_TRUE(g->construct());
    auto p = u_RefPtr<Someone>::adopt(new Someone);
    g->services.players[p.get()] = {"P", 1, "", ""};
    g->broadcastPlayerMessage(p.get(), "alone", 0);
    g->sendPlayerIndexMessage(2, p.get(), nullptr);
    g->sendTextToPlayers("text", 0);
    EXPECT_TRUE(g->objectsOf<wire_Command>().empty());
    g->close();
    p->destroy();
}

TEST(PlayerMessages, AClientShowsEachNoticeWithItsKeyAndNames) {
    LogFile log("tvxnotices");
    auto g = u_RefPtr<MessageGame>::adopt(new MessageGame(false));
    ASSERT_TRUE(g->construct());
    loadSymbols(*g, "MSG_UNKNOWN \"unknown notice\"\nMSG_ADMIN_ACCESS \"needs admin\"\n"
                    "MSG_SUICIDE_MESSAGE \"%s died %d%n\"\nMSG_FRAG_MESSAGE \"%s fragged %s\"\n");
    auto a = u_RefPtr<Someone>::adopt(new Someone);
    auto b = u_RefPtr<Someone>::adopt(new Someone);
    g->services.players[a.get()] = {"Ann", 1, "", ""};
    g->services.players[b.get()] = {"Bob", 1, "", "%s was eaten by %s"};
    const std::vector<wire_Observer*> nobody;
    wire_Observer* none = nullptr;
    struct Shown {
        std::function<void()> show;
        std::string line;
    };
    const Shown cases[] = {
        {[&] { g->showIndexMessage(u_RefPtr<tvx_IndexMessage>::adopt(new tvx_IndexMessage(none, 4, true)).get()); },
         "needs admin"},
        {[&] { g->showIndexMessage(u_RefPtr<tvx_IndexMessage>::adopt(new tvx_IndexMessage(none, 99, true)).get()); },
         "unknown notice"},
        {[&] {
             g->showPlayerMessage(
                 u_RefPtr<tvx_PlayerMessage>::adopt(new tvx_PlayerMessage(nobody, a.get(), "hi", true)).get());
         },
         "Ann: hi"},  // the log keeps no colour codes
        // Only "%s" is filled; nothing else of a text reads as a format.
        {[&] {
             g->showPlayerIndexMessage(
                 u_RefPtr<tvx_PlayerIndexMessage>::adopt(new tvx_PlayerIndexMessage(nobody, a.get(), 0, true)).get());
         },
         "Ann died %d%n"},
        // The second player's type has its own frag text.
        {[&] {
             g->showPlayersIndexMessage(u_RefPtr<tvx_PlayersIndexMessage>::adopt(
                                            new tvx_PlayersIndexMessage(nobody, a.get(), b.get(), 0, true))
                                            .get());
         },
         "Ann was eaten by Bob"},
        {[&] {
             g->showPlayersIndexMessage(u_RefPtr<tvx_PlayersIndexMessage>::adopt(
                                            new tvx_PlayersIndexMessage(nobody, b.get(), a.get(), 0, true))
                                            .get());
         },
         "Bob fragged Ann"},
    };
    for (const Shown& c : cases) {
        c.show();
        EXPECT_EQ(log.count(c.line), 1) << c.line << "\n" << log.text();
    }
    // A player gone in transit: no line at all.
    auto late = u_RefPtr<tvx_PlayerMessage>::adopt(new tvx_PlayerMessage(nobody, a.get(), "late", true));
    a->destroy();
    a.reset();
    g->showPlayerMessage(late.get());
    EXPECT_EQ(log.count("late"), 0);
    late->destroy();
    g->close();
    b->destroy();
}

TEST(PlayerMessages, TextsAreCutAndFilledByTheGameItself) {
    EXPECT_EQ(cutText(std::string(300, 'y').c_str()).size(), 255u);
    EXPECT_EQ(chatLine("a\tb\x1b[2Jc\x7f"), "ab[2Jc");
    EXPECT_EQ(withoutColourCodes("^1red^7 and ^x"), "red and ^x");
    EXPECT_EQ(fillTexts("%s hit %s for %d%% %n", {"A", "B"}), "A hit B for %d% %n");
    EXPECT_EQ(fillTexts("%s and %s", {"only"}), "only and ");
}
