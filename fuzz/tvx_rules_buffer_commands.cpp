// Buffer commands as a hostile peer sends them, through the command
// dispatcher of a server and of a client: nothing reads outside the buffer,
// and whatever the command asks, the game goes on.
//
// Input: one byte choosing the role (bit 0: server; bit 1: a background
// server process; bit 2: from a connection of a constructed world, with
// remote administration on, so that logins are answered, and a player, so
// that the rules commands reach one); the rest is the buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/rules/messages/buffer_commands.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tests/client_doubles.h"
#include "tvx/rules/tests/message_doubles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 16)) return 0;
    static MessageGame* games[8] = {};
    static wire_Observer* connections[8] = {};
    const int role = data[0] & 7;
    MessageGame*& game = games[role];
    if (!game) {
        game = new MessageGame((role & 1) != 0, (role & 2) != 0);
        u_Refcount_ref(game->engine);
        if (role & 4) {
            game->settings().remoteadmin = true;
            game->settings().adminpassword = "secret";
            game->settings().devpassword = "devpass";
            if (game->construct()) connections[role] = game->addConnection();
            if (tvx_Client* client = clientOf(connections[role])) {
                auto* controller = new TestController;
                u_Refcount_ref(controller->engine);
                client->setController(controller);
            }
        }
    }
    std::vector<uint8_t> buffer(data + 1, data + size);
    BufferCommand c;
    if (!readBufferCommand(buffer.data(), int32_t(buffer.size()), c)) return 0;
    game->handleClientCommand(connections[role], c.command, c.payload, c.length);
    game->services.noted.clear();
    return 0;
}
