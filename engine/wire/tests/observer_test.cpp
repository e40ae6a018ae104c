/*
 * Drives an observer's connection through handshake, messages, pause, goodbye, time-outs and
 * limits. Most tests run two observers in one process on a clock moved by hand, so a minute of
 * silence costs only a few hundred steps. The ObserverUdp tests start a second process that runs
 * ObserverUdpPeer, and the two talk over real UDP sockets on a clock that can be sped up. Statuses
 * are compared as whole words: an error keeps its code in the low 16 bits, so 0xC0002745 carries
 * 10053.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/wire/tests/observer_pair.h"
#include "engine/wire/wire_messages.h"

using namespace wire_status;

TEST(Observer, NewObserverAndConnectErrors) {
    ClockScope clocks;
    auto* o = made(new wire_Observer);
    EXPECT_EQ(o->getStatus(), UNCONNECTED);
    testing::internal::CaptureStdout();
    o->printStatus(o->getStatus());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "UNCONNECTED");
    o->connect();
    EXPECT_EQ(o->getStatus(), 0xC0002726u) << "no transport connection";
    o->setError(CANNED, 10053);
    EXPECT_EQ(o->getError(), 10053);
    char name[32];
    o->getName(name, sizeof name);
    EXPECT_STREQ(name, "Unknown");
    o->deref();

    auto* d = made(new wire_Observer);
    EXPECT_TRUE(d->makeDummyConnection());
    EXPECT_EQ(d->getStatus(), OK);
    d->getName(name, sizeof name);
    EXPECT_STREQ(name, "Dummy");
    d->deref();
    // An observer that already has an id cannot become a dummy, and the refusal leaves its status
    // as it was.
    auto* withId = made(new wire_Observer);
    withId->setId(3);
    EXPECT_FALSE(withId->makeDummyConnection());
    EXPECT_EQ(withId->getStatus(), UNCONNECTED);
    withId->deref();

    // A loss of 1 drops whatever is sent, so the connection attempt stays unanswered. The proxy
    // and the time are declared before the observer because its transport refers to both.
    LossProxy nowhere(1, 0, 0, 1);
    double now = 0;
    auto* c = made(new wire_Observer);
    c->attach(new MemoryTransport(nowhere, now));
    c->connect();
    EXPECT_EQ(c->getStatus(), CONNECTING);
    c->connect();
    // The code in the low half is 10022 (0x2726) as without a transport; the top digit, 0xA
    // instead of 0xC, tells the two cases apart.
    EXPECT_EQ(c->getStatus(), 0xA0002726u) << "connect while connecting";
    c->deref();
}

TEST(Observer, HandshakeCrossesGreetingsAndBandwidth) {
    ObserverPair p;
    p.server->setBandwidth(4000, 3000);
    p.connect();
    EXPECT_EQ(p.client->status(), CONNECTING);
    ASSERT_TRUE(p.runUntil(ObserverPair::bothOk, 40));
    EXPECT_STREQ(p.client->getPeerGreeting(), "server greeting");
    EXPECT_STREQ(p.server->getPeerGreeting(), "client greeting");
    EXPECT_STREQ(p.client->getPeerAppCode(), "SRVCODE1");
    EXPECT_STREQ(p.server->getPeerAppCode(), "CLICODE2");
    // The directions are seen from the server: its first figure, 4000, is what it sends and its
    // second, 3000, what it takes in.
    EXPECT_EQ(p.client->getPeerIncomingBandwidth(), 3000);
    EXPECT_EQ(p.client->getPeerOutgoingBandwidth(), 4000);
    // The client's rate is 2500, below the 3000 that the server says it can take in.
    EXPECT_EQ(p.client->bandwidth().sendRate(), 2500);
    // A second `connect` is not harmless: the error replaces the OK status.
    p.client->connect();
    EXPECT_EQ(p.client->status(), 0xA0002748u) << "connect while OK";
}

TEST(Observer, ServerWaitsForItsHelloToBeAcknowledged) {
    ObserverPair p;
    p.connect();
    p.step();
    EXPECT_EQ(p.server->status(), VALIDATING);
    // The client is not running: the server stays validating.
    p.clientRuns = false;
    // Forty steps are 2 s, too short for the hello time-out tested further down. Datagrams for the
    // client gather in its inbox meanwhile, so the handshake can go on when it runs again.
    for (int i = 0; i < 40; ++i) p.step();
    EXPECT_EQ(p.server->status(), VALIDATING);
    p.clientRuns = true;
    ASSERT_TRUE(p.runUntil(ObserverPair::bothOk, 40));
}

TEST(Observer, ApplicationMessagesWaitForTheConnection) {
    ObserverPair p;
    p.connect();
    // Before OK, `send` ignores the message; `_send` queues regardless.
    auto ignored = bufferOf(wire_msg::DATA, {4});
    p.server->send(ignored);
    // QUEUED does not tell a caller that the message was taken: this one was dropped and reads the
    // same.
    EXPECT_EQ(ignored->getStatus(), wire_packet::QUEUED);
    auto early = bufferOf(wire_msg::DATA, {5});
    p.server->_send(early);
    p.step();
    p.step();
    // The check depends on how far the handshake has come; while the client is connecting,
    // `receive` must return nothing.
    if (p.client->status() & ANY_CONNECTING) {
        EXPECT_EQ(p.client->receive(), nullptr);
    }
    ASSERT_TRUE(p.runUntil(ObserverPair::bothOk, 40));
    auto m = p.client->receive();
    ASSERT_TRUE(m);
    EXPECT_EQ(bytesOf(m), std::vector<uint8_t>{5});
    EXPECT_EQ(m->getType(), 1);
    // Nothing follows the 5, which shows that the ignored 4 was never queued.
    EXPECT_EQ(p.client->receive(), nullptr);
    for (int i = 0; i < 5; ++i) p.step();
    EXPECT_EQ(early->getStatus(), wire_packet::ACKED) << "the sender sees the acknowledgement";
    // The payload alone has the length MAX_ITEM. The status turns to FAILED inside `send`, without
    // a step.
    auto huge = bufferOf(wire_msg::DATA, std::vector<uint8_t>(wire_packet::MAX_ITEM));
    p.client->send(huge);
    EXPECT_EQ(huge->getStatus(), wire_packet::FAILED) << "never fits a packet";
}

TEST(Observer, TenThousandMessagesThroughTwentyPercentLoss) {
    ObserverPair p(0.2, 3);
    p.server->setBandwidth(40000, 40000);
    p.client->setBandwidth(40000, 40000);
    p.connect();
    // Handshake packets can be lost too, so it gets 200 steps instead of 40.
    ASSERT_TRUE(p.runUntil(ObserverPair::bothOk, 200));
    std::vector<uint32_t> got;
    uint32_t sent = 0;
    for (int frame = 0; frame < 20000 && got.size() < 10000; ++frame) {
        for (int i = 0; i < 10 && sent < 10000; ++i, ++sent) {
            // The number travels in the two low bytes: 300 goes out as 44 and 1 and is read back
            // as 44 + 256.
            p.server->send(bufferOf(wire_msg::DATA, {uint8_t(sent), uint8_t(sent >> 8), 0, 0}));
        }
        p.step();
        // The queue is emptied in every frame, since an observer whose messages stay unread ends
        // the connection at a limit.
        while (auto m = p.client->receive()) {
            auto b = bytesOf(m);
            got.push_back(b[0] | b[1] << 8);
        }
        ASSERT_EQ(p.server->status() & ERROR_BIT, 0u);
        ASSERT_EQ(p.client->status() & ERROR_BIT, 0u);
    }
    ASSERT_EQ(got.size(), 10000u);
    // Loss mixes up the order. With exactly 10,000 entries, a sorted list equal to 0, 1, 2 and so
    // on has no number missing or repeated.
    std::sort(got.begin(), got.end());
    for (uint32_t i = 0; i < 10000; ++i) ASSERT_EQ(got[i], i);
    // Guards against a pass on links that lost next to nothing.
    EXPECT_GT(p.toClient.dropped() + p.toServer.dropped(), 50u);
}

TEST(Observer, GoodbyeEndsBothSides) {
    ObserverPair p;
    p.server->setGoodbye("see you");
    p.connect();
    ASSERT_TRUE(p.runUntil(ObserverPair::bothOk, 40));
    p.server->disconnect();
    // `disconnect` does not end the connection at once; it waits for the peer's answer.
    EXPECT_EQ(p.server->status(), DISCONNECTING);
    for (int i = 0; i < 20; ++i) p.step();
    EXPECT_EQ(p.client->status(), DISCONNECTED);
    EXPECT_STREQ(p.client->getPeerGoodbye(), "see you");
    // The side that started receives the answering goodbye while
    // disconnecting: its `disconnect` has no meaning there.
    EXPECT_EQ(p.server->status(), 0xA0002726u);
}

TEST(Observer, GoodbyeWithoutAnswerTimesOut) {
    ObserverPair p;
    p.connect();
    ASSERT_TRUE(p.runUntil(ObserverPair::bothOk, 40));
    p.clientRuns = false;
    p.server->disconnect();
    // 58 steps are 2.9 s and four more make 3.1 s, so the wait for an answer must end between the
    // two.
    for (int i = 0; i < 58; ++i) p.step();
    EXPECT_EQ(p.server->status(), DISCONNECTING);
    for (int i = 0; i < 4; ++i) p.step();
    EXPECT_EQ(p.server->status(), 0xA0002745u);
}

TEST(Observer, SilentPeerGoesFailingThenTimesOut) {
    ObserverPair p;
    p.connect();
    ASSERT_TRUE(p.runUntil(ObserverPair::bothOk, 40));
    p.clientRuns = false;
    for (int i = 0; i < 50; ++i) p.step(); // 2.5 s
    EXPECT_EQ(p.server->status(), FAILING);
    p.clientRuns = true;
    // FAILING can be undone: half a second of traffic from the peer brings the server back to OK.
    for (int i = 0; i < 10; ++i) p.step();
    EXPECT_EQ(p.server->status(), OK);
    p.clientRuns = false;
    // Keeps the abort message out of the test's output. The capture must be closed again, since
    // GoogleTest allows one at a time.
    testing::internal::CaptureStdout();
    // 244 steps of 0.25 s are 61 s, just over a minute of silence.
    for (int i = 0; i < 61 * 4; ++i) p.step(0.25);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.server->status(), 0xC0002745u);
}

TEST(Observer, ChallengeWaitTimesOut) {
    struct Challenging : wire_Observer {
        // Returning true holds the server in CHALLENGE_WAIT, since nothing here ever completes the
        // challenge.
        bool _challenge() override { return true; }
    };
    ObserverPair p(0, 1, new Challenging);
    p.connect();
    p.step();
    EXPECT_EQ(p.server->status(), CHALLENGE_WAIT);
    // 59 s must not be enough; the eight steps after it add 2 s and cross the one-minute limit.
    for (int i = 0; i < 59 * 4; ++i) p.step(0.25);
    EXPECT_EQ(p.server->status(), CHALLENGE_WAIT);
    for (int i = 0; i < 8; ++i) p.step(0.25);
    EXPECT_EQ(p.server->status(), 0xC0002745u);
}

TEST(Observer, ReleasedObserverCansItsPeer) {
    ObserverPair p;
    p.connect();
    ASSERT_TRUE(p.runUntil(ObserverPair::bothOk, 40));
    // Releasing the last count makes the observer tell its peer. The pointer is then set to null
    // so the pair does not release it twice, and the flag is cleared so `step` does not run its
    // frame.
    p.server->deref();
    p.server = nullptr;
    p.serverRuns = false;
    for (int i = 0; i < 5; ++i) p.step();
    EXPECT_EQ(p.client->status(), CANNED);
}

TEST(Observer, MalformedSystemMessageAbortsTheConnection) {
    // Pairs a system message type with a body length that the receiver refuses for it; the body is
    // zeros.
    struct Table {
        uint32_t type;
        size_t length;
    } cases[] = {{wire_msg::HELLO, 239}, {wire_msg::GOODBYE, 63}, {wire_msg::BANDWIDTH, 4}, {wire_msg::CANNED, 1}};
    for (const Table& c : cases) {
        // A fresh pair for each row, because the error ends the connection.
        ObserverPair p;
        p.connect();
        ASSERT_TRUE(p.runUntil(ObserverPair::bothOk, 40));
        p.server->_send(bufferOf(c.type, std::vector<uint8_t>(c.length)));
        for (int i = 0; i < 5; ++i) p.step();
        EXPECT_EQ(p.client->status(), 0xC0002745u) << std::hex << c.type;
    }
}

TEST(Observer, PauseAnnouncesFullySyncedAndResumeWithdrawsIt) {
    ObserverPair p;
    p.connect();
    ASSERT_TRUE(p.runUntil(ObserverPair::bothOk, 40));
    p.server->onGamePaused();
    // The full-sync notice comes some steps after the pause itself, so the loop waits for it, for
    // 2 s at most.
    for (int i = 0; i < 40 && !p.client->isPeerFullySynced(); ++i) p.step();
    EXPECT_TRUE(p.client->isRemoteGamePaused());
    EXPECT_TRUE(p.client->isPeerFullySynced());
    p.server->onGameResumed();
    for (int i = 0; i < 10; ++i) p.step();
    EXPECT_FALSE(p.client->isRemoteGamePaused());
    EXPECT_FALSE(p.client->isPeerFullySynced());
}

// ---- Two processes over UDP --------------------------------------------------

#include <chrono>
#include <sstream>
#include <thread>

#include "engine/wire/idp_udp_transport.h"
#include "engine/wire/tests/idp_test_support.h"
#include "platform/process.h"
#include "tests/support/child_tests.h"

namespace {

// Real time, optionally running faster, so that a minute of time-outs
// passes in seconds. Changing the rate keeps the count continuous.
class ScaledClock : public u_Clock {
public:
    ScaledClock() {
        ticksPerSecond = 1000, secondsPerTick = 0.001;
        start_ = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i) saved_[i] = gClockSlots[i], gClockSlots[i] = this;
    }
    ~ScaledClock() override {
        for (int i = 0; i < 3; ++i) gClockSlots[i] = saved_[i];
    }
    // Real time since the last rate change, scaled, on top of the count reached by then.
    u_Time sample() override { return base_ + u_Time(realMs() * rate_); }
    bool init() override { return true; }
    void setRate(double rate) {
        // The count must be taken while the old rate and start still hold. After 5000 ms at rate 1
        // the base goes from 1000 to 6000, and 100 ms later at rate 30 the clock reads 9000.
        // Setting the rate first would count the past 5000 ms thirtyfold and jump to 151000.
        base_ = sample();
        start_ = std::chrono::steady_clock::now();
        rate_ = rate;
    }

private:
    double realMs() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    }
    std::chrono::steady_clock::time_point start_;
    // Starting above 0 keeps the first sample apart from the 0 that stands for "no frame yet" in
    // UdpEnd.
    u_Time base_ = 1000;
    double rate_ = 1;
    u_Clock* saved_[3];
};

constexpr const char* kApp = "vorn2demo";

URL udpAddress(int port) {
    // Static, so the characters handed to the URL outlive the call; the next call overwrites them.
    static std::string text;
    text = "127.0.0.1:" + std::to_string(port);
    return URL::fromParts(kApp, "x", nullptr, text.c_str());
}

// One frame of an observer on its transport, as a world runs it.
struct UdpEnd {
    idp_UDPTransport transport{kApp};
    wire_Observer* observer = nullptr;
    u_Time last = 0;
    // The observer is released here, before the transport member is destroyed.
    ~UdpEnd() {
        if (observer) observer->deref();
    }
    void frame() {
        u_Time now = u_Clock_sample(kClockTimer);
        // The first frame has no earlier sample and uses 0.01 s. Later ones use the scaled clock,
        // so at rate 30 the 2 ms sleep below counts as at least 0.06 s.
        double dt = last ? u_Time_diff(now, last) / 1000.0 : 0.01;
        last = now;
        // Polled even without an observer, because a server must notice an incoming connection
        // before it can create one.
        transport.poll();
        if (!observer) return;
        observer->beginFrame(dt);
        observer->syncInbound();
        observer->syncOutbound();
        observer->endFrame(dt);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Runs a frame before each check. The limit is in real seconds, whatever the rate of the
    // scaled clock.
    template <class Done>
    bool runUntil(Done done, double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            frame();
            if (done()) return true;
        }
        return false;
    }
};

// Looks for a word that starts with the key and an equals sign: for "port" the word "port=5000"
// gives "5000". A key that is absent gives an empty string, as does an empty value.
std::string argument(const std::string& text, const std::string& key) {
    std::istringstream words(text);
    for (std::string w; words >> w;)
        if (w.rfind(key + "=", 0) == 0) return w.substr(key.size() + 1);
    return "";
}

// The server side: listens, starts the peer process, accepts its
// connection and puts an observer on it.
struct UdpServer : UdpEnd {
    int port = idp_freeUdpPort();
    plat::Process child;
    bool start(const char* mode) {
        transport.setMaxConnections(4);
        // Listening starts before the child does, so the child's first packets find an open port.
        if (!transport.listen(udpAddress(port), 0)) return false;
        // The filter makes the child run just the peer test, which reads the mode and port back
        // from its command line with `argument`.
        std::string cmd = childTestCommand(std::string(VORN_BIN_DIR) + "/wire_tests",
                                           "--gtest_filter=ObserverUdpPeer.* observer-peer=" + std::string(mode) +
                                               " port=" + std::to_string(port));
        return plat::startProcess(cmd.c_str(), child) == 0;
    }
    bool accept(double seconds) {
        // The condition runs after each frame. It asks the transport for a connection until there
        // is one, then waits for the handshake to end.
        return runUntil(
            [&] {
                if (!observer)
                    if (idp_Connection* c = transport.accept(udpAddress(port))) {
                        // Greeting and application code cross during the handshake, so they are
                        // set before `connect`.
                        observer = made(new wire_Observer);
                        observer->attach(c);
                        observer->setId(1);
                        observer->setGreeting("server greeting");
                        observer->setAppCode("SERVERAP");
                        observer->setGoodbye("bye from server");
                        observer->connect();
                    }
                return observer && observer->status() == wire_status::OK;
            },
            seconds);
    }
};

} // namespace

// The peer process of the tests below; skipped in an ordinary run.
TEST(ObserverUdpPeer, Run) {
    std::string args = plat::commandLineText();
    std::string mode = argument(args, "observer-peer");
    if (mode.empty()) GTEST_SKIP() << "runs only as the peer of ObserverUdp";
    ScaledClock clock;
    UdpEnd end;
    idp_Connection* c = end.transport.connect(udpAddress(std::stoi(argument(args, "port"))));
    ASSERT_NE(c, nullptr);
    end.observer = made(new wire_Observer);
    end.observer->attach(c);
    end.observer->useClientConnectionSequence();
    end.observer->setId(1);
    end.observer->setGreeting("client greeting");
    end.observer->setAppCode("CLIENTAP");
    end.observer->connect();
    ASSERT_TRUE(end.runUntil([&] { return end.observer->status() == wire_status::OK; }, 10));
    EXPECT_STREQ(end.observer->getPeerGreeting(), "server greeting");
    EXPECT_STREQ(end.observer->getPeerAppCode(), "SERVERAP");
    if (mode == "vanish") {
        // Runs on for 0.3 s so the server gets the acknowledgement of its hello and reaches OK
        // too; leaving at once could strand it in VALIDATING.
        end.runUntil([] { return false; }, 0.3);
        // `_Exit` runs no destructors. A normal return would release the observer, which tells the
        // server that the peer is gone. The exit code carries failed checks to the parent.
        std::_Exit(testing::Test::HasFailure() ? 1 : 0); // gone without a word, as if killed
    }
    ASSERT_TRUE(end.runUntil([&] { return end.observer->status() == wire_status::DISCONNECTED; }, 10));
    EXPECT_STREQ(end.observer->getPeerGoodbye(), "bye from server");
}

TEST(ObserverUdp, TwoProcessesConnectAndSayGoodbye) {
    ScaledClock clock;
    UdpServer server;
    ASSERT_TRUE(server.start("goodbye"));
    ASSERT_TRUE(server.accept(10));
    EXPECT_STREQ(server.observer->getPeerGreeting(), "client greeting");
    EXPECT_STREQ(server.observer->getPeerAppCode(), "CLIENTAP");
    // Gives the peer time to reach OK and compare the greetings before the goodbye arrives.
    server.runUntil([] { return false; }, 0.3);
    server.observer->disconnect();
    // The side that started the disconnect meets the answering goodbye
    // while disconnecting.
    EXPECT_TRUE(server.runUntil([&] { return server.observer->status() == 0xA0002726u; }, 5))
        << std::hex << server.observer->status();
    // Exit code 0 means that the peer's own checks held as well.
    EXPECT_EQ(plat::waitProcess(server.child), 0);
}

TEST(ObserverUdp, KilledPeerTimesOut) {
    ScaledClock clock;
    UdpServer server;
    ASSERT_TRUE(server.start("vanish"));
    ASSERT_TRUE(server.accept(10));
    EXPECT_EQ(plat::waitProcess(server.child), 0);
    // A minute of silence passes in a few seconds.
    clock.setRate(30);
    // At rate 30 a minute lasts 2 s, so FAILING lasts long enough for a frame to see it, and the 5
    // s allowed below cover 150 s on the scaled clock.
    EXPECT_TRUE(server.runUntil([&] { return server.observer->status() == wire_status::FAILING; }, 2));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(server.runUntil([&] { return server.observer->status() == 0xC0002745u; }, 5));
    testing::internal::GetCapturedStdout();
}

TEST(Observer, PeerCannotMakeThisSideKeepUnreadMessagesWithoutEnd) {
    ObserverPair p;
    // High rates, so that the limit on unread messages is reached before bandwidth holds the
    // sender back.
    p.server->setBandwidth(1000000, 1000000);
    p.client->setBandwidth(1000000, 1000000);
    p.connect();
    ASSERT_TRUE(p.runUntil(ObserverPair::bothOk, 40));
    testing::internal::CaptureStdout();
    // The loop includes the limit itself, so one message more than allowed is sent. The client
    // never calls `receive`.
    for (size_t i = 0; i <= wire_Observer::kMaxIncomingMessages; ++i) {
        p.server->send(bufferOf(wire_msg::DATA, {1}));
        if (i % 500 == 0) p.step();
    }
    for (int i = 0; i < 40 && !(p.client->status() & ERROR_BIT); ++i) p.step();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.client->status(), 0xC0002745u) << "the game never reads them";
    EXPECT_NE(log.find("more messages than are read"), std::string::npos);
}

// A handshake that stops after the server's hello frees the server's slot
// after a few seconds instead of a minute, and each such peer is logged
// with its own number.
TEST(Observer, HelloThatIsNeverAnsweredTimesOutSoon) {
    std::vector<std::string> lines;
    for (int run = 0; run < 2; ++run) {
        ObserverPair p;
        p.server->setId(0);  // not yet admitted by a world
        // The client still calls `connect` but runs no frame, so it never answers the server's
        // hello.
        p.clientRuns = false;
        p.connect();
        p.step();
        ASSERT_EQ(p.server->status(), VALIDATING);
        testing::internal::CaptureStdout();
        // Counts steps of 0.25 s. The cap of 240 is a full minute, so a hello that waited that
        // long would miss the expected time.
        int frames = 0;
        while (p.server->status() == VALIDATING && frames < 60 * 4) p.step(0.25), ++frames;
        lines.push_back(testing::internal::GetCapturedStdout());
        EXPECT_EQ(p.server->status(), 0xC0002745u);
        EXPECT_NEAR(frames * 0.25, wire_Observer::kHelloSeconds, 0.5);
        EXPECT_NE(lines.back().find("aborted. VALIDATING timed out."), std::string::npos) << lines.back();
    }
    // The text before the first colon holds the peer's number. Both runs use the same peer name,
    // so that number is what tells the lines apart.
    EXPECT_NE(lines[0].substr(0, lines[0].find(':')), lines[1].substr(0, lines[1].find(':')))
        << lines[0] << lines[1];

}

// A peer that keeps sending but never acknowledges cannot make this side
// keep what it sent without end: past the bound the connection ends.
TEST(Observer, UnacknowledgedPacketsAreBounded) {
    ObserverPair p;
    // The packet size is shared by the whole process, so it is set to 256 afterwards for the tests
    // that follow.
    wire_Bandwidth::setPacketSize(1024);
    p.server->setBandwidth(2000000, 2000000);
    p.client->setBandwidth(2000000, 2000000);
    p.connect();
    ASSERT_TRUE(p.runUntil(ObserverPair::bothOk, 40));
    // Only the way to the client is cut. The client's packets still arrive, so the silence
    // time-out does not strike first.
    p.toClient.dropNext(1000000);  // nothing reaches the client any more
    testing::internal::CaptureStdout();
    size_t most = 0;
    int frames = 0;
    for (; frames < 400 && p.server->status() == OK; ++frames) {
        // 200 messages of 400 bytes are 80,000 bytes a step, so there is always more to send than
        // one packet holds.
        for (int i = 0; i < 200; ++i) p.server->send(bufferOf(wire_msg::DATA, std::vector<uint8_t>(400, 7)));
        p.step();
        // Sampled after every step, because the bound must hold throughout and not just at the
        // end.
        most = std::max(most, p.server->packets().inFlight().size());
    }
    std::string log = testing::internal::GetCapturedStdout();
    wire_Bandwidth::setPacketSize(256);
    EXPECT_EQ(p.server->status(), 0xC0002745u) << "after " << frames << " frames";
    EXPECT_LE(most, wire_PacketLayer::kMaxInFlight);
    EXPECT_NE(log.find("Client #1: peer:27777 aborted. Unacknowledged packets exceeded."), std::string::npos) << log;
}
