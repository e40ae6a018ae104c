// The server's side of logins in the game: answers without a challenge or
// of the wrong shape fail, the third failure ends the connection, a new
// connection from the host stays out, and remote administration off leaves
// everything as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tvx/framework/tests/log_file.h"
#include "tvx/rules/messages/message_classes.h"
#include "tvx/rules/tests/message_doubles.h"
#include "vorn2/wire_observer.h"

namespace {

u_RefPtr<MessageGame> server() {
    auto g = u_RefPtr<MessageGame>::adopt(new MessageGame(true));
    g->settings().remoteadmin = true;
    g->settings().adminpassword = "secret";
    return g;
}

// Whether the connection is still up: not closing, closed or cut.
bool connected(wire_Observer* o) { return !(o->getStatus() & 0xF0000000); }

}  // namespace

TEST(GameLogin, ThreeBadAnswersDisconnectAndTheHostStaysOut) {
    LogFile log("tvxgamelogin");
    auto g = server();
    ASSERT_TRUE(g->construct());
    wire_Observer* client = g->addConnection();
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(connected(client));
    // The password itself, as an old client would send it, is no answer.
    const std::string password = "secret";
    const std::vector<uint8_t> guess(kLoginProofSize, 0x5a);
    g->handleClientCommand(client, 8, reinterpret_cast<const uint8_t*>(password.data()), int32_t(password.size()));
    g->handleClientCommand(client, 8, guess.data(), int32_t(guess.size()));
    EXPECT_TRUE(connected(client));
    EXPECT_EQ(log.count("Bad login attempt"), 2);
    g->handleClientCommand(client, 8, guess.data(), int32_t(guess.size()));
    EXPECT_EQ(log.count("Max Password Retries - User Disconnected"), 1);
    EXPECT_FALSE(connected(client));
    EXPECT_TRUE(g->services.noted.empty());  // no access given on the way
    // A new connection from the same host is refused as it joins.
    wire_Observer* again = g->addConnection();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(connected(again));
    EXPECT_EQ(log.count("Refused: too many bad logins"), 1);
    g->close();
}

TEST(GameLogin, RemoteAdministrationOffCountsNothing) {
    LogFile log("tvxgamelogin");
    auto g = server();
    g->settings().remoteadmin = false;
    ASSERT_TRUE(g->construct());
    wire_Observer* client = g->addConnection();
    ASSERT_NE(client, nullptr);
    const std::vector<uint8_t> guess(kLoginProofSize, 0x5a);
    for (int i = 0; i < 4; ++i) g->handleClientCommand(client, 8, guess.data(), int32_t(guess.size()));
    EXPECT_TRUE(connected(client));
    EXPECT_EQ(log.count("Bad login attempt"), 0);
    // Each attempt is told that remote administration is off.
    const auto notices = g->objectsOf<tvx_IndexMessage>();
    ASSERT_EQ(notices.size(), 4u);
    for (tvx_IndexMessage* n : notices) EXPECT_EQ(n->index, 3u);
    g->close();
}
