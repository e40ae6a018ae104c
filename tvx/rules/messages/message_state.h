#pragma once
// What the game keeps for its messages and commands: the awaited
// deliveries, the client's blind time, and the server's guards on what each
// connection may send in a second.
#include <cstdint>
#include <vector>

#include "tvx/framework/refcount_api.h"
#include "tvx/rules/messages/message_services.h"
#include "vorn2/clock.h"
#include "vorn2/idp.h"

class wire_Object;
class wire_Observer;
class qx_SoundRef;
class tvx_IndexMessage;
class tvx_PlayerMessage;
class tvx_PlayerIndexMessage;
class tvx_PlayersIndexMessage;
class tvx_CommandMessage;
class tvx_HandleCommandMessage;

// One command whose delivery the game waits for.
struct tvx_PendingAck {
    u_WeakPtr<wire_Observer> observer;
    u_WeakPtr<wire_Object> message;
    idp_BufferRef* buffer = nullptr;  // one count, released with the entry
    int32_t acknowledgementId = 0;
    bool isMessage = false;
};

// So many events a second, with a burst of `burst` at once: a count that
// fills at `rate` a second up to `burst`, each event taking one. Time is
// the application clock's, so that a played-back journal allows the same.
class tvx_RateLimit {
public:
    tvx_RateLimit(double rate, double burst) : rate_(rate), burst_(burst), level_(burst) {}
    // Whether an event at the tick count `now` is allowed.
    bool allow(u_Time now, double secondsPerTick);

private:
    double rate_, burst_, level_;
    u_Time last_ = 0;
    bool started_ = false;
};

// A connection's guards on a server.
struct tvx_SenderGuard {
    u_WeakPtr<wire_Observer> observer;
    tvx_RateLimit chat{4.0, 8.0};
    tvx_RateLimit messages{32.0, 32.0};
    // Refusals told in the log, at most one a second each.
    tvx_RateLimit told{1.0, 1.0};
};

struct tvx_MessageState {
    tvx_MessageServices* services = nullptr;
    std::vector<tvx_PendingAck> pendingAcks;
    float blindTime = 0.0f;
    bool processAdminGiven = false;
    std::vector<tvx_SenderGuard> guards;

    tvx_MessageState() = default;
    tvx_MessageState(const tvx_MessageState&) = delete;
    tvx_MessageState& operator=(const tvx_MessageState&) = delete;
    ~tvx_MessageState();

    // The guard of a connection, made on first use; dead ones go.
    tvx_SenderGuard& guardOf(wire_Observer* observer);
};
