#pragma once
// An observer's pacing: the byte and packet budgets refilled each frame from
// the send rate and the global packet rate, the incoming-rate monitor and
// the ping measurement.
#include <cstdint>

class wire_Bandwidth {
public:
    // Global settings shared by every observer.
    static void setPacketSize(int size);
    static int getPacketSize();
    static void setPacketRate(int rate);
    static int getPacketRate();

    // A peer's announced limits are held to this range, so that a peer
    // announcing 0 or less cannot stall the budgets (or the world's split of
    // its total bandwidth) and a huge value cannot overflow a sum.
    static constexpr int32_t kMinPeerRate = 256;
    static constexpr int32_t kMaxPeerRate = 100000000;

    // Own limits; true when either changed.
    bool setBandwidth(int outgoing, int incoming);
    // The peer's announced limits; true when either changed.
    bool setPeerBandwidth(int32_t incoming, int32_t outgoing);

    int outgoingLimit() const { return outgoing_; }
    int incomingLimit() const { return incoming_; }
    int peerIncoming() const { return peerIncoming_; }
    int peerOutgoing() const { return peerOutgoing_; }
    int sendRate() const { return sendRate_; }
    int expectedIncomingRate() const { return expectedIncoming_; }

    // The budget step at the start of a frame.
    void beginFrame(double dt, bool attached);
    bool budgetsLeft() const { return byteBudget_ >= 0 && packetBudget_ >= 0; }
    // Largest packet the byte budget allows now.
    int packetLimit() const;
    void spend(int bufferLength);
    void received(int bufferLength) { bytesReceived_ += bufferLength + 40; }
    int packetsSentThisFrame() const { return packetsSent_; }
    int bytesReceivedThisFrame() const { return bytesReceived_; }
    // Unused budget is not carried into the next frame; an overdraft is.
    void endFrameBudgets();
    double byteBudget() const { return byteBudget_; }
    double packetBudget() const { return packetBudget_; }

    void enableIncomingMonitor(bool on) { monitor_ = on; }
    // Folds this frame's received bytes into the average; true when the
    // peer sends clearly more than it may.
    bool monitorIncoming(double elapsed);
    double incomingAverage() const { return average_; }

    void enablePingMonitor(bool on) { pingOn_ = on; }
    bool pingMonitor() const { return pingOn_; }
    void resetPing() { ping_ = 9999; }
    int ping() const { return ping_; }
    void roundTrip(int ms) {
        if (pingOn_ && ms < ping_) ping_ = ms;
    }

private:
    void recompute();

    int outgoing_ = 2500, incoming_ = 2500;
    int peerIncoming_ = 1000000, peerOutgoing_ = 1000000;
    int sendRate_ = 2500, expectedIncoming_ = 2500;
    double byteBudget_ = 0, packetBudget_ = 0;
    int packetsSent_ = 0, bytesReceived_ = 0;
    bool packetBudgetAvailable_ = true;
    double average_ = 0;
    bool monitor_ = false, pingOn_ = false;
    int ping_ = 9999;
};
