// The one entry of every game command that arrives: a server's table of a
// client's requests, a client's table of its server's orders, and rules
// commands in both roles. A server checks what a client asks before it
// acts: the console lines it runs, the rights it gives.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tvx/framework/observer_binding.h"
#include "engine/runtime/shared/text_compare.h"
#include "tvx/models/packed_vector.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/rules/console/console_commands.h"
#include "tvx/rules/messages/buffer_commands.h"
#include "tvx/rules/messages/message_texts.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_observer.h"

namespace {

// The longest blindness a server may order.
constexpr float kBlindTimeLimit = 30.0f;

// The first text need not end at length, as it is usually a word inside a line. Comparing lengths
// first keeps a beginning from matching: "ma" is not "map".
bool sameName(const char* a, size_t length, const char* b) {
    return std::strlen(b) == length && textCompareNoCase(a, b, length) == 0;
}

// Whether a client may have the server run a line of this name: one that
// clients forward, a script command, or "map" for an administrator (a
// level change names its map so). The console's own access check follows.
bool forwardedName(tvx_Game& game, wire_Observer* sender, const char* name, size_t length) {
    for (const ConsoleCommand* c = clientForwardedCommands(); c; c = c->next)
        if (sameName(name, length, c->name)) return true;
    for (const char* script : {"reload_scripts", "load_script", "exec_script"})
        if (sameName(name, length, script)) return true;
    // Access is asked for last, and just for "map"; the names above pass whatever rights the
    // sender has.
    return sameName(name, length, "map") && game.hasAccess(sender, 2);
}

}  // namespace

// Checks the size, then the bytes, then the command name, and runs the line only when all three
// pass. Each refusal is logged with its reason and has no other effect.
void tvx_Game::runForwardedLine(wire_Observer* sender, const uint8_t* payload, int32_t length) {
    // Checked on the received bytes, before anything is copied.
    const char* refused = length <= 0                ? "empty"
                          : length > kMaxBufferSize  ? "over 64 bytes"
                          : std::any_of(payload, payload + length, [](uint8_t b) { return b < 0x20 || b == 0x7F; })
                              ? "a control character"
                              : nullptr;
    // why holds the text that refused may point to, so it has to live until the refusal is logged.
    std::string line, why;
    size_t nameStart = 0, nameLength = 0, argumentStart, argumentLength;
    if (!refused) {
        line.assign(reinterpret_cast<const char*>(payload), size_t(length));
        // Gives offsets into the line, not copies: for "map arena" the name starts at 0 and is 3
        // long.
        if (!splitCommandLine(line.c_str(), nameStart, nameLength, argumentStart, argumentLength)) {
            refused = "no command";
        } else if (!forwardedName(*this, sender, line.c_str() + nameStart, nameLength)) {
            why = line.substr(nameStart, nameLength) + " is not a command clients send";
            refused = why.c_str();
        }
    }
    if (refused) {
        logClientEvent(sender, (std::string("forwarded console line refused: ") + refused).c_str());
        return;
    }
    executeCommandFrom(line.c_str(), sender);
}

// Numbers from kCommandBase up go to the rules in either role, counted from 0 again, and are
// dropped when there are no rules. Lower numbers mean different things by role, so each role has
// its own table.
void tvx_Game::handleClientCommand(wire_Observer* observer, int32_t command, const uint8_t* payload, int32_t length) {
    if (command >= tvx_Rules::kCommandBase) {
        if (rules_) rules_->handleClientCommand(observer, command - tvx_Rules::kCommandBase, payload, length);
        return;
    }
    // With no payload the length becomes 0, so the length tests below also cover a null pointer.
    if (!payload) length = 0;
    tvx_MessageServices* s = messages_.services;
    // Every case in this table returns, the default too. A client that sends an order's number,
    // such as 14, therefore never reaches the client table below.
    if (server_) {
        switch (command) {
            case 8:
                login(observer, payload, length);
                return;
            case 17: {
                // Administrator rights for the client that started this
                // process: once, over the local transport, and only to the
                // parent the process was started by.
                const int parent = options().getInt("cp");
                const uint32_t peer = observer ? wire_Observer_getPeerProcess(static_cast<wire_ObserverRef*>(observer->engine)) : 0;
                tvx_Client* client = clientOf(observer);
                // The parent must be above 0 before it is compared: peer is 0 without an observer,
                // and a parent of 0 would then match it.
                if (!process_ || messages_.processAdminGiven || !client || parent <= 0 || peer != uint32_t(parent)) {
                    slog("^1Administrator rights for the starting client refused (%s)",
                         !process_                     ? "not a background server process"
                         : messages_.processAdminGiven ? "given already"
                         : peer == 0                   ? "not a local connection"
                                                       : "not the starting process");
                    return;
                }
                messages_.processAdminGiven = true;
                client->setAccessLevel(tvx_Client::kAdminAccess);
                // The answer 14 makes the client set its own access level to 2 in the table below.
                sendBufferCommand(observer, 14, nullptr, 0);
                return;
            }
            case 19:
                sendBufferCommand(observer, gameDataLoaded_ ? 20 : 21, nullptr, 0);
                return;
            case 22:
                if (observer) listUsers(observer);
                return;
            case 26:
                if (observer) runForwardedLine(observer, payload, length);
                return;
            case 30:
                // The payload is exactly one byte, the value handed to useTarget; any other length
                // is ignored.
                if (length == 1 && s && observer) s->useTarget(observer, payload[0]);
                return;
            default:
                return;
        }
    }
    switch (command) {
        case 0: {
            if (length < 4) return;
            float seconds;
            // Copied rather than read through a cast pointer, because the payload need not be
            // aligned for a float.
            std::memcpy(&seconds, payload, 4);
            if (!std::isfinite(seconds) || seconds < 0.0f) {
                slog("^1Blind time refused: not a time");
                return;
            }
            // An order can lengthen the blindness but not shorten it: with 5 seconds held, an
            // order of 2 changes nothing and one of 45 sets 30.
            seconds = std::min(seconds, kBlindTimeLimit);
            if (seconds > messages_.blindTime) messages_.blindTime = seconds;
            return;
        }
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6: {
            if (length < 1) return;
            // Left, right, front, back, up, down as direction bits.
            static const uint32_t kDirections[] = {2, 4, 1, 32, 8, 16};
            // Commands 1 to 6 index the table from 0, and the byte becomes a share from 0 to 1:
            // 255 is a full kick, 51 is 0.2.
            applyDirectionalKick(kDirections[command - 1], float(payload[0]) / 255.0f);
            return;
        }
        case 7:
            applyTeleportCommand(payload, length);
            return;
        case 9:
            takeLoginChallenge(payload, length);
            return;
        case 10: {
            // The server's own words are not shown; bounded and printable
            // for the log.
            std::string text(reinterpret_cast<const char*>(payload), size_t(std::min(length, int32_t(kMaxBufferSize))));
            slog("RULES MISMATCH ERROR (SERVER HAS %s)", chatLine(text.c_str()).c_str());
            return;
        }
        case 14:
            // This is the client's own record of its rights; for a forwarded line the server asks
            // its own hasAccess.
            accessLevel_ = 2;
            slog("%s", getMessageText("MSG_ADMIN_ACCESS_GRANTED"));
            return;
        case 15:
            accessLevel_ = 3;
            slog("%s", getMessageText("MSG_DEV_ACCESS_GRANTED"));
            return;
        case 16:
            slog("%s", getMessageText("MSG_ACCESS_DENIED"));
            return;
        case 23:
            slog("%s", fillTexts(getMessageText("MSG_MAX_RETRIES"), {std::to_string(kLoginRetries)}).c_str());
            return;
        case 25:
            slog("%s", getMessageText("MSG_NONSTOCK_SERVER"));
            return;
        case 27:
            compileScripts();
            return;
        default:
            return;
    }
}

// The kick goes to the camera if it is a living tvx_FPCamera, otherwise to the view kick of the
// message services; without either it is dropped.
void tvx_Game::applyDirectionalKick(uint32_t direction, float amount) {
    auto* camera = dynamic_cast<tvx_FPCamera*>(getCamera());
    tvx_ViewKick* kick = camera && !camera->isDead() ? &camera->kick
                         : messages_.services       ? messages_.services->currentViewKick()
                                                    : nullptr;
    if (!kick) return;
    // Kicks do not add up: each direction keeps the stronger value. With a tilt limit of 10 and an
    // amount of 0.2, k is 2: a side of 3 stays 3 for direction 2, but direction 4 turns it to -2.
    const float k = amount * settings_.max_cam_tilt;
    // The cases are single bits, so a value with two directions set matches none of them and moves
    // nothing.
    switch (direction & 0xFF) {
        case 1:
        case 16: kick->pitch = std::max(kick->pitch, k); break;
        case 2: kick->side = std::max(kick->side, k); break;
        case 4: kick->side = std::min(kick->side, -k); break;
        case 8:
        case 32: kick->pitch = std::min(kick->pitch, -k); break;
        default: break;
    }
}

// The payload is two packed vectors and two more bytes. Everything is read before the services are
// called, so a message cut short moves nobody.
void tvx_Game::applyTeleportCommand(const uint8_t* payload, int32_t length) {
    if (!payload || length <= 0 || !messages_.services) return;
    const uint8_t* at = payload;
    const uint8_t* end = payload + length;
    vec3 position, velocity;
    // Each read moves at forward, so the second vector starts where the first ended and the last
    // test counts what is left.
    if (!readPackedVector(position, &at, end) || !readPackedVector(velocity, &at, end) || end - at < 2) return;
    // The final two bytes are one number, high byte first: 0x01 0x2C is 300.
    messages_.services->teleportLocalPlayer(position, velocity, uint16_t(at[0] << 8 | at[1]));
}
