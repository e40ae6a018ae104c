#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tvx/rules/server/login.h"
#include "vorn2/journal.h"

namespace {

std::string hex(const uint8_t* bytes, size_t size) {
    std::string text;
    char two[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

// A connection that answers its last challenge with a password.
struct Peer {
    tvx_Logins& logins;
    uint32_t id;
    std::string host = "10.0.0.5";
    tvx_LoginNonce nonce{};
    explicit Peer(tvx_Logins& l, uint32_t observerId) : logins(l), id(observerId) { logins.challenge(id, nonce); }
    tvx_LoginAnswer login(const std::string& password, double now = 0.0, bool remoteAdmin = true,
                          const std::string& admin = "secret", const std::string& dev = "devpass") {
        uint8_t proof[kLoginProofSize];
        loginProof(nonce, password, proof);
        const tvx_LoginAnswer answer = logins.attempt(id, host, proof, sizeof proof, remoteAdmin, admin, dev, now);
        logins.challenge(id, nonce);
        return answer;
    }
};

}  // namespace

TEST(Login, HmacMd5GivesTheStandardDigests) {
    const struct {
        std::string key, message;
        const char* digest;
    } cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        // A key longer than the block is hashed first.
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    };
    for (const auto& c : cases) {
        uint8_t digest[16];
        hmacMd5(c.key.data(), c.key.size(), c.message.data(), c.message.size(), digest);
        EXPECT_EQ(hex(digest, 16), c.digest) << c.message;
    }
}

TEST(Login, AnswersByPassword) {
    const struct {
        const char* password;
        const char* admin;
        const char* dev;
        bool remoteAdmin;
        tvx_LoginAnswer answer;
    } cases[] = {
        {"secret", "secret", "devpass", true, tvx_LoginAnswer::Administrator},
        {"devpass", "secret", "devpass", true, tvx_LoginAnswer::Developer},
        // The administrator's password wins when both are the same.
        {"same", "same", "same", true, tvx_LoginAnswer::Administrator},
        {"secre", "secret", "devpass", true, tvx_LoginAnswer::Refused},
        {"secret2", "secret", "devpass", true, tvx_LoginAnswer::Refused},
        {"Secret", "secret", "devpass", true, tvx_LoginAnswer::Refused},
        // Empty settings never match, not even an empty password.
        {"", "", "", true, tvx_LoginAnswer::Refused},
        {"secret", "secret", "devpass", false, tvx_LoginAnswer::RemoteAdminOff},
    };
    for (const auto& c : cases) {
        tvx_Logins logins;
        Peer peer(logins, 7);
        EXPECT_EQ(peer.login(c.password, 0.0, c.remoteAdmin, c.admin, c.dev), c.answer) << c.password;
    }
}

TEST(Login, AnAnswerCountsOnceForItsOwnChallengeOnly) {
    tvx_Logins logins;
    Peer peer(logins, 7);
    uint8_t proof[kLoginProofSize];
    loginProof(peer.nonce, "secret", proof);
    const auto attempt = [&](uint32_t id, size_t size) {
        return logins.attempt(id, peer.host, proof, size, true, "secret", "", 0.0);
    };
    // Another connection, a cut answer: failures.
    EXPECT_EQ(attempt(8, sizeof proof), tvx_LoginAnswer::Refused);
    EXPECT_EQ(attempt(7, sizeof proof - 1), tvx_LoginAnswer::Refused);
    // That used the challenge up: the right answer, replayed, fails too.
    EXPECT_EQ(attempt(7, sizeof proof), tvx_LoginAnswer::Disconnect);

    tvx_Logins fresh;
    Peer again(fresh, 7);
    loginProof(again.nonce, "secret", proof);
    EXPECT_EQ(fresh.attempt(7, again.host, proof, sizeof proof, true, "secret", "", 0.0),
              tvx_LoginAnswer::Administrator);
    EXPECT_EQ(fresh.attempt(7, again.host, proof, sizeof proof, true, "secret", "", 0.0), tvx_LoginAnswer::Refused);
    // A connection that left has no challenge.
    fresh.challenge(7, again.nonce);
    fresh.forget(7);
    loginProof(again.nonce, "secret", proof);
    EXPECT_EQ(fresh.attempt(7, again.host, proof, sizeof proof, true, "secret", "", 0.0), tvx_LoginAnswer::Refused);
}

TEST(Login, TheThirdFailureOfAHostDisconnectsAndKeepsItOutLongerEachTime) {
    tvx_Logins logins;
    Peer first(logins, 1);
    EXPECT_EQ(first.login("a"), tvx_LoginAnswer::Refused);
    // A reconnection from another port is the same host.
    Peer second(logins, 2);
    second.host = peerHost("10.0.0.5:40001");
    EXPECT_EQ(second.login("b"), tvx_LoginAnswer::Refused);
    EXPECT_EQ(second.login("c", 10.0), tvx_LoginAnswer::Disconnect);
    EXPECT_TRUE(logins.refuses("10.0.0.5", 11.9));
    EXPECT_FALSE(logins.refuses("10.0.0.5", 12.0));
    EXPECT_FALSE(logins.refuses("10.0.0.6", 11.0));
    // While it is kept out even the right password ends the connection.
    EXPECT_EQ(first.login("secret", 11.0), tvx_LoginAnswer::Disconnect);
    // Then every failure doubles the time, up to five minutes.
    const struct {
        double now, until;
    } bans[] = {{20, 24}, {30, 38}, {40, 56}, {100, 132}, {200, 264}, {300, 428}, {500, 756}, {1000, 1300}};
    for (const auto& ban : bans) {
        Peer peer(logins, 3);
        EXPECT_EQ(peer.login("x", ban.now), tvx_LoginAnswer::Disconnect) << ban.now;
        EXPECT_TRUE(logins.refuses("10.0.0.5", ban.until - 0.01)) << ban.now;
        EXPECT_FALSE(logins.refuses("10.0.0.5", ban.until)) << ban.now;
    }
}

TEST(Login, AGoodLoginForgivesTheHostsFailures) {
    tvx_Logins logins;
    Peer peer(logins, 1);
    EXPECT_EQ(peer.login("a"), tvx_LoginAnswer::Refused);
    EXPECT_EQ(peer.login("b"), tvx_LoginAnswer::Refused);
    EXPECT_EQ(peer.login("devpass"), tvx_LoginAnswer::Developer);
    EXPECT_EQ(logins.failures(peer.host), 0);
    EXPECT_EQ(peer.login("a"), tvx_LoginAnswer::Refused);
    EXPECT_EQ(peer.login("b"), tvx_LoginAnswer::Refused);
    EXPECT_EQ(peer.login("c"), tvx_LoginAnswer::Disconnect);
}

TEST(Login, TheHostTableHoldsItsLimitDroppingTheOldestFailure) {
    tvx_Logins logins;
    for (size_t i = 0; i <= kLoginHostLimit; ++i) {
        Peer peer(logins, uint32_t(i));
        peer.host = "h" + std::to_string(i);
        peer.login("x", double(i));
    }
    EXPECT_EQ(logins.failures("h0"), 0);
    EXPECT_EQ(logins.failures("h1"), 1);
    EXPECT_EQ(logins.failures("h" + std::to_string(kLoginHostLimit)), 1);
}

TEST(Login, PeerHostDropsAPortOnly) {
    const struct {
        const char* name;
        const char* host;
    } cases[] = {{"10.1.2.3:27777", "10.1.2.3"}, {"10.1.2.3", "10.1.2.3"}, {"box:", "box:"},
                 {"box:a1", "box:a1"},           {"", ""},                 {"local:12:9", "local:12"}};
    for (const auto& c : cases) EXPECT_EQ(peerHost(c.name), c.host) << c.name;
}

TEST(Login, ChallengesAreFreshAndPlayBackFromTheJournal) {
    ScratchFolder folder{"login_journal"};
    const std::string journal = folder.file("login.jrn");
    tvx_Logins logins;
    std::vector<tvx_LoginNonce> recorded(3);
    ASSERT_TRUE(jopen(journal.c_str(), 1));
    for (auto& nonce : recorded) ASSERT_TRUE(logins.challenge(1, nonce));
    jclose();
    EXPECT_NE(recorded[0], recorded[1]);
    EXPECT_NE(recorded[1], recorded[2]);
    ASSERT_TRUE(jopen(journal.c_str(), 0));
    for (const auto& nonce : recorded) {
        tvx_LoginNonce played{};
        ASSERT_TRUE(logins.challenge(1, played));
        EXPECT_EQ(played, nonce);
    }
    jclose();
}
