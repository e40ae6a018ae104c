// Messages to players: choosing recipients, the keyed notices and chat
// lines a server sends, what a client shows of them, and the game's text
// output.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/command.h"
#include "tvx/rules/messages/message_classes.h"
#include "tvx/rules/messages/message_texts.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_world.h"

namespace {

constexpr const char* kIndexKeys[] = {"MSG_LOADING2",      "MSG_LEVEL_NOT_FOUND", "MSG_NO_PLAYER_MODEL",
                                      "MSG_REMOTE_ADMIN_OFF", "MSG_ADMIN_ACCESS", "MSG_DEV_ACCESS",
                                      "MSG_REINCARNATE"};
constexpr const char* kPlayerIndexKeys[] = {"MSG_SUICIDE_MESSAGE", "MSG_JOIN_MESSAGE", "MSG_LEFT_MESSAGE",
                                            "MSG_GOD",             "MSG_FLY",          "MSG_NOCLIP",
                                            "MSG_NOGOD",           "MSG_NOFLY",        "MSG_CLIP"};

template <size_t N>
const char* keyOf(const char* const (&keys)[N], uint32_t index, const char* otherwise) {
    return index < N ? keys[index] : otherwise;
}

std::vector<wire_Observer*> rawList(const std::vector<u_RefPtr<wire_Observer>>& list) {
    std::vector<wire_Observer*> out;
    out.reserve(list.size());
    for (const auto& o : list) out.push_back(o.get());
    return out;
}

// Gives a new message to the world, which owns it from then on.
template <class Message>
void give(wire_World* world, Message* made) {
    auto message = u_RefPtr<wire_Object>::adopt(made);
    if (message && message->getMainVersion()) world->giveObject(message);
}

// A live player of a weak reference, releasing a dead one.
wire_Object* liveOf(u_WeakPtr<wire_Object>& ref) {
    if (ref.isDead()) {
        ref.reset();
        return nullptr;
    }
    return ref.get();
}

}  // namespace

// ---- recipients

void tvx_Game::getTeamObservers(std::vector<u_RefPtr<wire_Observer>>& list, int32_t team) {
    tvx_MessageServices* s = messages_.services;
    if (!s) return;
    std::vector<u_RefPtr<wire_Observer>> all;
    getObservers(all);
    for (auto& o : all) {
        wire_Object* player = s->playerOf(o.get());
        if (player && (team == 0 || s->playerTeam(player) == team)) list.push_back(o);
    }
}

void tvx_Game::sendTextToPlayers(const char* text, int32_t team) {
    if (!text || !wire_World_hasObservers(world())) return;
    std::vector<u_RefPtr<wire_Observer>> list;
    if (client_)
        getObservers(list);
    else
        getTeamObservers(list, team);
    if (list.empty()) return;
    give(this, new qx_Message(rawList(list), cutText(text), 0, true));
}

void tvx_Game::sendTextToObserver(wire_Observer* observer, const char* text) {
    if (!observer || !text) return;
    give(this, new qx_Message(observer, cutText(text), 0, true));
}

void tvx_Game::sendIndexMessage(wire_Observer* observer, uint32_t index) {
    if (!observer) return;
    give(this, new tvx_IndexMessage(observer, index, true));
}

void tvx_Game::broadcastPlayerMessage(wire_Object* sender, const char* text, int32_t team) {
    tvx_MessageServices* s = messages_.services;
    if (!s || !sender || !text || !wire_World_hasObservers(world())) return;
    std::vector<u_RefPtr<wire_Observer>> list;
    getTeamObservers(list, team);
    std::erase_if(list, [&](const u_RefPtr<wire_Observer>& o) { return !s->canSpeakTo(sender, s->playerOf(o.get())); });
    if (list.empty()) return;
    give(this, new tvx_PlayerMessage(rawList(list), sender, chatLine(text), true));
}

// ---- notices about players

void tvx_Game::sendPlayerIndexMessage(uint32_t index, wire_Object* player, wire_Observer* observer) {
    if (!player || !wire_World_hasObservers(world())) return;
    std::vector<u_RefPtr<wire_Observer>> list;
    if (observer)
        list.emplace_back(observer);
    else
        getObservers(list);
    if (list.empty()) return;
    give(this, new tvx_PlayerIndexMessage(rawList(list), player, index, true));
    if (server_ && index != 1 && index != 2 && messages_.services) {
        const std::string name = messages_.services->playerName(player);
        printMessage(1, 0, fillTexts(getMessageText(keyOf(kPlayerIndexKeys, index, "MSG_UNKNOWN2")), {name}).c_str());
    }
}

void tvx_Game::sendPlayerIndexMessage(uint32_t index, wire_Object* player, const std::vector<wire_Observer*>& list) {
    if (!player || list.empty() || !wire_World_hasObservers(world())) return;
    give(this, new tvx_PlayerIndexMessage(list, player, index, true));
    if (server_ && messages_.services) {
        const std::string name = messages_.services->playerName(player);
        printMessage(1, 0, fillTexts(getMessageText(keyOf(kPlayerIndexKeys, index, "MSG_UNKNOWN2")), {name}).c_str());
    }
}

void tvx_Game::sendPlayersIndexMessage(uint32_t index, wire_Object* player, wire_Object* other,
                                       wire_Observer* observer) {
    std::vector<wire_Observer*> list;
    std::vector<u_RefPtr<wire_Observer>> all;
    if (observer) {
        list.push_back(observer);
    } else {
        getObservers(all);
        list = rawList(all);
    }
    sendPlayersIndexMessage(index, player, other, list);
}

void tvx_Game::sendPlayersIndexMessage(uint32_t index, wire_Object* player, wire_Object* other,
                                       const std::vector<wire_Observer*>& list) {
    if (!player || !other || list.empty() || !wire_World_hasObservers(world())) return;
    give(this, new tvx_PlayersIndexMessage(list, player, other, index, true));
    if (server_ && messages_.services) {
        const char* key = index == 0 ? "MSG_FRAG_MESSAGE" : "MSG_UNKNOWN3";
        printMessage(1, 0,
                     fillTexts(getMessageText(key),
                               {messages_.services->playerName(player), messages_.services->playerName(other)})
                         .c_str());
    }
}

// ---- the game's text output

void tvx_Game::printMessage(int log, int broadcast, const char* text) {
    if (!text) return;
    const std::string line = cutText(text);
    if (broadcast) sendTextToPlayers(line.c_str(), 0);
    if (log && (server_ || !broadcast)) slog("%s", withoutColourCodes(line).c_str());
}

void tvx_Game::printTo(bool log, wire_Observer* observer, const char* text) {
    if (!text) return;
    const std::string line = cutText(text);
    sendTextToObserver(observer, line.c_str());
    if (log) slog("%s", withoutColourCodes(line).c_str());
}

void tvx_Game::onTextMessage(qx_Message* message) {
    wire_Observer* from = message ? message->getOwner() : nullptr;
    if (!from) return;
    if (server_)
        relayChat(from, message->text().c_str(), message->sender());
    else
        slog("%s", message->text().c_str());
}

void tvx_Game::relayChat(wire_Observer* from, const char* text, int32_t senderField) {
    tvx_MessageServices* s = messages_.services;
    // The speaker is the player of the connection the line came by.
    wire_Object* speaker = s && from ? s->playerOf(from) : nullptr;
    if (!speaker) return;
    tvx_SenderGuard& guard = messages_.guardOf(from);
    const u_Time now = applicationClock().sample();
    const double spt = applicationClock().secondsPerTick;
    if (!guard.chat.allow(now, spt)) {
        if (guard.told.allow(now, spt))
            slog("^1Chat from %s dropped: more than 4 lines a second", chatLine(s->playerName(speaker).c_str()).c_str());
        return;
    }
    const std::string line = chatLine(text);
    broadcastPlayerMessage(speaker, line.c_str(), 0);
    if (senderField == 0) printMessage(1, 0, fillTexts("%s: %s", {s->playerName(speaker), line}).c_str());
}

// ---- what a client shows

void tvx_Game::showIndexMessage(tvx_IndexMessage* message) {
    if (!client_ || !message) return;
    slog("%s", getMessageText(keyOf(kIndexKeys, message->index, "MSG_UNKNOWN")));
}

void tvx_Game::showPlayerMessage(tvx_PlayerMessage* message) {
    if (!client_ || !message || !messages_.services) return;
    wire_Object* player = liveOf(message->player);
    if (!player) return;
    slog("%s", fillTexts("%s: ^7%s", {messages_.services->playerName(player), message->text}).c_str());
}

void tvx_Game::showPlayerIndexMessage(tvx_PlayerIndexMessage* message) {
    if (!client_ || !message || !messages_.services) return;
    wire_Object* player = liveOf(message->player);
    if (!player) return;
    const std::string name = messages_.services->playerName(player);
    if (message->index == 0) {
        const std::string own = messages_.services->playerTypeText(player, 0);
        if (!own.empty()) {
            slog("%s", fillTexts(own.c_str(), {name + "^0"}).c_str());
            return;
        }
    }
    slog("%s", fillTexts(getMessageText(keyOf(kPlayerIndexKeys, message->index, "MSG_UNKNOWN")), {name}).c_str());
}

void tvx_Game::showPlayersIndexMessage(tvx_PlayersIndexMessage* message) {
    if (!client_ || !message || !messages_.services) return;
    wire_Object* first = liveOf(message->player);
    wire_Object* second = liveOf(message->otherPlayer);
    if (!first || !second) return;
    if (message->index != 0) {
        slog("%s", getMessageText("MSG_UNKNOWN"));
        return;
    }
    const std::string a = messages_.services->playerName(first), b = messages_.services->playerName(second);
    const std::string own = messages_.services->playerTypeText(second, 1);
    if (!own.empty())
        slog("%s", fillTexts(own.c_str(), {a + "^0", b + "^0"}).c_str());
    else
        slog("%s", fillTexts(getMessageText("MSG_FRAG_MESSAGE"), {a, b}).c_str());
}

// ---- the messages' state

bool tvx_RateLimit::allow(u_Time now, double secondsPerTick) {
    const int64_t ticks = started_ ? u_Time_diff(now, last_) : 0;
    if (ticks > 0) level_ = std::min(burst_, level_ + double(ticks) * secondsPerTick * rate_);
    if (ticks >= 0) last_ = now;
    started_ = true;
    if (level_ < 1.0) return false;
    level_ -= 1.0;
    return true;
}

tvx_MessageState::~tvx_MessageState() {
    for (tvx_PendingAck& p : pendingAcks)
        if (p.buffer) u_Refcount_deref(p.buffer);
}

tvx_SenderGuard& tvx_MessageState::guardOf(wire_Observer* observer) {
    std::erase_if(guards, [](const tvx_SenderGuard& g) { return g.observer.isDead(); });
    for (tvx_SenderGuard& g : guards)
        if (g.observer.get() == observer) return g;
    guards.emplace_back();
    guards.back().observer = u_WeakPtr<wire_Observer>(observer);
    return guards.back();
}

// ---- sounds for every player

void tvx_Game::playSoundMessage(qx_SoundRef* sound) {
    if (!sound) return;
    if (server_) {
        if (!wire_World_hasObservers(world())) return;
        std::vector<u_RefPtr<wire_Observer>> list;
        getObservers(list);
        if (!list.empty()) give(this, new tvx_PlaySoundMessage(rawList(list), sound, true));
        return;
    }
    qx_SoundSystem_givePlay_qxsnd(qx_SoundSystem().handle(), sound);
}
