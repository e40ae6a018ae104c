// Numbered commands between a server and its clients: sent as replicated
// command messages or as buffer commands, received each frame, and the
// deliveries a sender waits for.
#include <string>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/observer_binding.h"
#include "tvx/models/packed_vector.h"
#include "tvx/rules/messages/buffer_commands.h"
#include "tvx/rules/messages/message_classes.h"
#include "tvx/rules/messages/message_texts.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_observer.h"

namespace {

// Buffer commands a server takes of one client in one frame.
constexpr int kBufferCommandsPerFrame = 64;

wire_ObserverRef* observerRef(wire_Observer* o) { return static_cast<wire_ObserverRef*>(o->engine); }

}  // namespace

// The observers a send with a team and an exception goes to.
static std::vector<u_RefPtr<wire_Observer>> recipients(tvx_Game& game, int32_t team, wire_Observer* except) {
    std::vector<u_RefPtr<wire_Observer>> list;
    if (team == 0)
        game.getObservers(list);
    else
        game.getTeamObservers(list, team);
    std::erase_if(list, [except](const u_RefPtr<wire_Observer>& o) { return !o || o.get() == except; });
    return list;
}

// ---- command messages

void tvx_Game::sendCommandMessage(wire_Observer* observer, int32_t command, const uint8_t* payload, int32_t length,
                                  int32_t priority, int32_t acknowledgementId) {
    if (!observer) return;
    auto message = u_RefPtr<wire_Object>::adopt(
        new tvx_CommandMessage(observer, uint32_t(command), payload, length, priority, true));
    if (!message || !message->getMainVersion()) return;
    giveObject(message);
    if (acknowledgementId) messages_.pendingAcks.push_back({observer, message.get(), nullptr, acknowledgementId, true});
}

void tvx_Game::broadcastCommandMessage(int32_t command, const uint8_t* payload, int32_t length, int32_t team,
                                       wire_Observer* except, uint32_t priority, uint32_t acknowledgementId) {
    for (auto& o : recipients(*this, team, except))
        sendCommandMessage(o.get(), command, payload, length, int32_t(priority), int32_t(acknowledgementId));
}

void tvx_Game::sendHandleCommandMessage(wire_Observer* observer, const std::vector<wire_Object*>& handles,
                                        int32_t command, const uint8_t* payload, int32_t length, int32_t priority,
                                        int32_t acknowledgementId) {
    if (!observer) return;
    auto message = u_RefPtr<wire_Object>::adopt(
        new tvx_HandleCommandMessage(observer, handles, uint32_t(command), payload, length, priority, true));
    if (!message || !message->getMainVersion()) return;
    giveObject(message);
    if (acknowledgementId) messages_.pendingAcks.push_back({observer, message.get(), nullptr, acknowledgementId, true});
}

void tvx_Game::broadcastHandleCommand(const std::vector<wire_Object*>& handles, int32_t command,
                                      const uint8_t* payload, int32_t length, int32_t team, wire_Observer* except,
                                      int32_t priority, int32_t acknowledgementId) {
    for (auto& o : recipients(*this, team, except))
        sendHandleCommandMessage(o.get(), handles, command, payload, length, priority, acknowledgementId);
}

void tvx_Game::broadcastHandleCommand(wire_Object* object, int32_t command, const uint8_t* payload, int32_t length,
                                      int32_t team, wire_Observer* except, int32_t priority,
                                      int32_t acknowledgementId) {
    broadcastHandleCommand(std::vector<wire_Object*>{object}, command, payload, length, team, except, priority,
                           acknowledgementId);
}

void tvx_Game::executeCommandMessage(tvx_CommandMessage* message, wire_Observer* sender) {
    if (!message || message->command >= uint32_t(kFirstUnexecutedCommand)) return;
    // A client's messages count against what it may make in a second.
    if (server_ && sender) {
        tvx_SenderGuard& guard = messages_.guardOf(sender);
        const u_Time now = applicationClock().sample();
        const double spt = applicationClock().secondsPerTick;
        if (!guard.messages.allow(now, spt)) {
            if (guard.told.allow(now, spt))
                slog("^1Command message %u dropped: more than 32 messages a second from one client", message->command);
            return;
        }
    }
    const std::vector<uint8_t>& p = message->payload;
    handleClientCommand(sender, int32_t(message->command), p.empty() ? nullptr : p.data(), int32_t(p.size()));
}

void tvx_Game::executeHandleCommandMessage(tvx_HandleCommandMessage* message, wire_Observer*) {
    tvx_MessageServices* s = messages_.services;
    if (!message || !s || message->handles.size() != 1) return;
    wire_Object* target = message->handles[0].get();
    if (!target || target->isDead()) return;
    const std::vector<uint8_t>& p = message->payload;
    if (message->command == 28 && !p.empty()) {
        const char* at = reinterpret_cast<const char*>(p.data());
        int32_t act = 0;
        if (readSignedVarint32(&at, at + p.size(), act)) s->playAct(target, act);
    } else if (message->command == 29 && p.empty()) {
        s->stopAct(target);
    }
}

// ---- buffer commands

void tvx_Game::sendBufferCommand(wire_Observer* observer, int32_t command, const uint8_t* payload, int32_t length,
                                 int32_t acknowledgementId) {
    if (!observer || !observer->engine || command < 0) return;
    idp_BufferRef** cell = wire_Observer_newBuffer_const(observerRef(observer), bufferCommandLength(command, payload, length));
    idp_BufferRef* buffer = cell ? *cell : nullptr;
    if (!buffer) return;
    writeBufferCommand(static_cast<uint8_t*>(idp_Buffer_getData(buffer)), command, payload, length);
    idp_Buffer_setType(buffer, IDP_BUF_DATA);
    wire_Observer_send(observerRef(observer), buffer);
    if (acknowledgementId)
        messages_.pendingAcks.push_back({observer, nullptr, buffer, acknowledgementId, false});
    else
        u_Refcount_deref(buffer);
}

void tvx_Game::broadcastBufferCommand(int32_t command, const uint8_t* payload, int32_t length, int32_t team,
                                      wire_Observer* except, int32_t acknowledgementId) {
    if (carriesPayload(payload, length) && length > kMaxBufferSize) {
        const std::string text(reinterpret_cast<const char*>(payload), size_t(length));
        slog("Buffer command %d has a parameter \"%s \" over the MAX_BUFFER_SIZE of %d", command,
             chatLine(text.c_str()).c_str(), kMaxBufferSize);
        return;
    }
    for (auto& o : recipients(*this, team, except)) sendBufferCommand(o.get(), command, payload, length, acknowledgementId);
}

void tvx_Game::receiveBufferCommands() {
    std::vector<u_RefPtr<wire_Observer>> list;
    getObservers(list);
    for (auto& o : list) {
        int taken = 0, dropped = 0;
        while (idp_BufferRef** cell = wire_Observer_receive(observerRef(o.get()))) {
            idp_BufferRef* buffer = *cell;
            if (!buffer) break;
            BufferCommand c;
            const auto* data = static_cast<const uint8_t*>(idp_Buffer_getData_const(buffer));
            if (server_ && taken >= kBufferCommandsPerFrame) {
                ++dropped;
            } else if (!readBufferCommand(data, idp_Buffer_getLength(buffer), c)) {
                tvx_SenderGuard& guard = messages_.guardOf(o.get());
                if (guard.told.allow(applicationClock().sample(), applicationClock().secondsPerTick))
                    slog("^1A buffer command whose head does not read was dropped");
            } else {
                ++taken;
                handleClientCommand(o.get(), c.command, c.payload, c.length);
            }
            u_Refcount_deref(buffer);
        }
        if (dropped) {
            tvx_SenderGuard& guard = messages_.guardOf(o.get());
            if (guard.told.allow(applicationClock().sample(), applicationClock().secondsPerTick))
                slog("^1%d buffer commands of one client dropped: more than %d in a frame", dropped,
                     kBufferCommandsPerFrame);
        }
    }
}

// ---- awaited deliveries

void tvx_Game::processAcknowledgements() {
    auto& acks = messages_.pendingAcks;
    for (size_t i = 0; i < acks.size();) {
        tvx_PendingAck& a = acks[i];
        bool done = false, report = false;
        if (a.observer.isDead()) {
            done = true;
        } else if (!a.isMessage) {
            report = done = !a.buffer || idp_Buffer_getStatus(a.buffer) == IDP_BUF_RECEIVED;
        } else {
            report = done = a.message.isDead();
        }
        if (!done) {
            ++i;
            continue;
        }
        if (report && messages_.services) messages_.services->commandAcknowledged(a.observer.get(), a.acknowledgementId);
        if (a.buffer) u_Refcount_deref(a.buffer);
        acks.erase(acks.begin() + std::ptrdiff_t(i));
    }
}
