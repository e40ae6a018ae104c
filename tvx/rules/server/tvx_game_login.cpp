// The game's side of logins: a server challenges every connection as it
// joins and after each attempt, answers an attempt with its grant or
// refusal, and keeps a host that failed too often out; a client answers the
// last challenge its server gave. And the lines that name a client: its
// event lines and the user list.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/messages/message_texts.h"
#include "tvx/rules/server/client_controller.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_observer.h"

namespace {

// The longest peer name a log line shows, and the longest player name.
constexpr size_t kPeerNameLength = 20;
constexpr size_t kPlayerNameLength = 32;

// Gives at most length bytes of the connection's name, passed through chatLine(). The inner cut
// keeps the copy within the 64 byte buffer, and since that copy may include zeros, c_str() ends
// the text at the first one. The outer cut holds the limit again on what chatLine() returns.
std::string peerName(wire_Observer* observer, size_t length) {
    char name[64] = {};
    wire_Observer_getName_pchar_int(observer->observer(), name, int(sizeof name));
    return chatLine(std::string(name, std::min(length, sizeof name - 1)).c_str()).substr(0, length);
}

double gameSeconds() {
    u_APIClock<kClockGame>& clock = gameClock();
    // The count is taken as unsigned before it is scaled, so a tick value of 0x80000000 becomes
    // 2147483648 ticks and not a negative time.
    return double(uint32_t(clock.sample())) * clock.secondsPerTick;
}

uint32_t observerId(wire_Observer* observer) { return uint32_t(wire_Observer_getId(observer->observer())); }

}  // namespace

// Prints one line such as "3-player(peer) Bad login attempt", with the controller's player name in
// place of "player" once the client has a controller. Names and event text pass through chatLine()
// first, and snprintf cuts whatever exceeds the line. A null text prints an empty event.
void tvx_Game::logClientEvent(wire_Observer* observer, const char* text) {
    if (!observer) return;
    const int id = wire_Observer_getId(observer->observer());
    const std::string peer = peerName(observer, kPeerNameLength);
    const std::string event = chatLine(text ? text : "");
    tvx_Client* client = clientOf(observer);
    tvx_ClientController* controller = client ? client->controls() : nullptr;
    char line[512];
    if (controller) {
        const std::string name = chatLine(controller->getPlayerName().c_str()).substr(0, kPlayerNameLength);
        std::snprintf(line, sizeof line, "%d-%s(%s) %s", id, name.c_str(), peer.c_str(), event.c_str());
    } else {
        std::snprintf(line, sizeof line, "%d-player(%s) %s", id, peer.c_str(), event.c_str());
    }
    printMessage(1, 0, line);
}

void tvx_Game::sendLoginChallenge(wire_Observer* observer) {
    if (!server_ || !observer) return;
    tvx_LoginNonce nonce;
    // The nonce is kept under the observer's id, the key that attempt() and forget() use later.
    // When challenge() declines, nothing is sent.
    if (logins_.challenge(observerId(observer), nonce))
        sendBufferCommand(observer, 9, nonce.data(), int32_t(nonce.size()));
}

// Returns true when the connection is being dropped, and observerAdded() then stops without
// greeting or challenging it. The test goes by host and not by observer id, so it also matches a
// new connection from the same host.
bool tvx_Game::refuseKeptOutHost(wire_Observer* observer) {
    if (!server_ || !observer) return false;
    // The length of 63 has to match the one in login(): a name cut differently could give another
    // host, and failures counted there would not be found here.
    if (!logins_.refuses(peerHost(peerName(observer, 63)), gameSeconds())) return false;
    // The goodbye is set before the disconnect, which ends the link it belongs to.
    wire_Observer_setGoodbye_pcchar(observer->observer(), getMessageText("MSG_MAX_RETRIES"));
    logClientEvent(observer, "Refused: too many bad logins");
    wire_Observer_disconnect(observer->observer());
    return true;
}

// Checks one proof against the challenge last given to this observer. Cases that break out of the
// switch end with a fresh challenge, while those that return leave the client without one.
void tvx_Game::login(wire_Observer* observer, const uint8_t* proof, int32_t length) {
    if (!server_ || !observer || !proof || length <= 0) return;
    // With remote administration off the proof is not looked at, so no attempt is made in logins_
    // for this host.
    if (!settings_.remoteadmin) {
        sendIndexMessage(observer, 3);
        return;
    }
    const std::string host = peerHost(peerName(observer, 63));
    const tvx_LoginAnswer answer =
        logins_.attempt(observerId(observer), host, proof, size_t(length), settings_.remoteadmin,
                        settings_.adminpassword, settings_.devpassword, gameSeconds());
    switch (answer) {
        case tvx_LoginAnswer::RemoteAdminOff:
            sendIndexMessage(observer, 3);
            return;
        case tvx_LoginAnswer::Administrator:
        case tvx_LoginAnswer::Developer: {
            const bool admin = answer == tvx_LoginAnswer::Administrator;
            // The level is raised before the grant is logged and sent, so the client already has
            // its rights when it hears of them.
            if (tvx_Client* client = clientOf(observer))
                client->setAccessLevel(admin ? tvx_Client::kAdminAccess : tvx_Client::kDeveloperAccess);
            logClientEvent(observer, admin ? "Admin access granted" : "Developer access granted");
            sendBufferCommand(observer, admin ? 14 : 15, nullptr, 0);
            break;
        }
        case tvx_LoginAnswer::Refused:
            logClientEvent(observer, "Bad login attempt");
            sendBufferCommand(observer, 16, nullptr, 0);
            break;
        case tvx_LoginAnswer::Disconnect:
            logClientEvent(observer, "Bad login attempt");
            sendBufferCommand(observer, 16, nullptr, 0);
            logClientEvent(observer, "Max Password Retries - User Disconnected");
            sendBufferCommand(observer, 23, nullptr, 0);
            // The id's login data goes at once, without waiting for observerDeleted(), which
            // forgets the same id again.
            logins_.forget(observerId(observer));
            wire_Observer_disconnect(observer->observer());
            return;
    }
    // Needed after a grant as well as a refusal: the client gave up its nonce when it answered,
    // and without a new one its next sendLogin() would end in the access denied message.
    sendLoginChallenge(observer);
}

void tvx_Game::takeLoginChallenge(const uint8_t* nonce, int32_t length) {
    // Only a nonce of the exact size is taken. Any other length leaves the earlier challenge in
    // force, while a valid one replaces it.
    if (!nonce || length != int32_t(kLoginNonceSize)) return;
    std::copy(nonce, nonce + kLoginNonceSize, loginNonce_.begin());
    loginChallenged_ = true;
}

// Answers the server's challenge with a proof made from the nonce and the password, so the
// password itself is not what is sent.
void tvx_Game::sendLogin(const char* password) {
    if (!client_ || !password) return;
    // True before the first challenge arrives, and again between an answer and the challenge that
    // follows it.
    if (!loginChallenged_) {
        slog("%s", getMessageText("MSG_ACCESS_DENIED"));
        return;
    }
    uint8_t proof[kLoginProofSize];
    loginProof(loginNonce_, password, proof);
    // One nonce serves one answer. It is spent even when the link turns out to be dead and nothing
    // goes out.
    loginChallenged_ = false;
    if (!serverConnection_.isDead()) sendBufferCommand(serverConnection_.get(), 8, proof, int32_t(sizeof proof));
}

// Lists the clients that have a player with a state, in order of connection id. A null observer
// means the list is printed here instead of being sent. The plain client pointers in the sorted
// list stay valid because the observers vector holds references until the end.
void tvx_Game::listUsers(wire_Observer* to) {
    std::vector<u_RefPtr<wire_Observer>> observers;
    qx_Game::getObservers(observers);
    std::vector<std::pair<int, tvx_Client*>> clients;
    for (const u_RefPtr<wire_Observer>& o : observers)
        if (tvx_Client* client = clientOf(o.get())) clients.emplace_back(wire_Observer_getId(client->observer()), client);
    std::sort(clients.begin(), clients.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // A player's address is for those who run the server.
    const bool addresses = !to || hasAccess(to, tvx_Client::kAdminAccess);
    for (const auto& [id, client] : clients) {
        tvx_Player* player = client->player();
        tvx_PlayerVersion* v = player ? player->state() : nullptr;
        if (!v) continue;
        const std::string name = chatLine(v->name.c_str()).substr(0, kPlayerNameLength);
        const std::string peer = addresses ? peerName(client, kPeerNameLength) : std::string();
        char line[256];
        // A reader without administrator access gets empty brackets, for example "4-Ann^0(^0) ping
        // 50 frags 7".
        std::snprintf(line, sizeof line, to ? "%d-%s^0(%s^0) ping %d frags %d" : "%d-%s^0(%s^0) ping %d frag %d", id,
                      name.c_str(), peer.c_str(), v->ping, v->frags);
        if (to)
            sendTextToObserver(to, line);
        else
            printMessage(1, 0, line);
    }
}
