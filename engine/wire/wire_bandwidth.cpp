/*
 * Limits how much an observer sends per frame and judges how much its peer sends. Each frame runs
 * from beginFrame(), which refills the budgets, through spend() and received() to
 * endFrameBudgets(); monitorIncoming() must come before the next beginFrame(), which clears the
 * received count.
 */
#include "engine/wire/wire_bandwidth.h"

#include <algorithm>
#include <cmath>

namespace {
int g_packetSize = 256;
int g_packetRate = 10000;
}

void wire_Bandwidth::setPacketSize(int size) { g_packetSize = std::clamp(size, 1, 1024); }
int wire_Bandwidth::getPacketSize() { return g_packetSize; }
void wire_Bandwidth::setPacketRate(int rate) { g_packetRate = std::clamp(rate, 1, 10000); }
int wire_Bandwidth::getPacketRate() { return g_packetRate; }

bool wire_Bandwidth::setBandwidth(int outgoing, int incoming) {
    if (outgoing == outgoing_ && incoming == incoming_) return false;
    outgoing_ = outgoing;
    incoming_ = incoming;
    recompute();
    return true;
}

bool wire_Bandwidth::setPeerBandwidth(int32_t incoming, int32_t outgoing) {
    incoming = std::clamp(incoming, kMinPeerRate, kMaxPeerRate);
    outgoing = std::clamp(outgoing, kMinPeerRate, kMaxPeerRate);
    if (incoming == peerIncoming_ && outgoing == peerOutgoing_) return false;
    peerIncoming_ = incoming;
    peerOutgoing_ = outgoing;
    recompute();
    return true;
}

void wire_Bandwidth::recompute() {
    int before = expectedIncoming_;
    sendRate_ = std::min(outgoing_, peerIncoming_);
    expectedIncoming_ = std::min(incoming_, peerOutgoing_);
    // An average gathered under the higher limit would count against the peer under the lower one.
    if (expectedIncoming_ < before) average_ = 0;
}

void wire_Bandwidth::beginFrame(double dt, bool attached) {
    packetsSent_ = 0;
    bytesReceived_ = 0;
    if (attached) {
        // A long stall earns at most a quarter second of budget, 625 bytes at a rate of 2500.
        dt = std::clamp(dt, 0.0, 0.25);
        byteBudget_ += sendRate_ * dt;
        packetBudget_ += g_packetRate * dt;
    }
    packetBudgetAvailable_ = packetBudget_ >= 0;
}

int wire_Bandwidth::packetLimit() const {
    double l = byteBudget_ + 144;
    return l >= g_packetSize ? g_packetSize : static_cast<int>(l);
}

void wire_Bandwidth::spend(int bufferLength) {
    ++packetsSent_;
    packetBudget_ -= 1;
    byteBudget_ -= bufferLength + 40;
}

void wire_Bandwidth::endFrameBudgets() {
    // Unspent bytes are kept when the packet budget was already overdrawn at the start of the
    // frame.
    if (packetBudgetAvailable_ && byteBudget_ > 0) byteBudget_ = 0;
    if (packetBudget_ > 0) packetBudget_ = 0;
}

bool wire_Bandwidth::monitorIncoming(double elapsed) {
    if (!monitor_ || elapsed <= 0) return false;
    double k = std::exp(-0.05 * elapsed);
    average_ = k * average_ + (1 - k) * (bytesReceived_ / elapsed);
    // At an expected rate of 2500 the average must exceed 3000; at 256 the fixed floor of 2500
    // decides.
    return average_ > 2500.0 && average_ / std::max(expectedIncoming_, 1) > 1.2;
}
