#pragma once
// A client game without a display whose server connection is the game's
// own, noting the numbers of the buffer commands that arrive from it before
// the game takes them.
#include <string>
#include <vector>

#include "tvx/rules/messages/buffer_commands.h"
#include "tvx/rules/tests/message_doubles.h"
#include "vorn2/idp.h"
#include "vorn2/streams.h"

class LevelClient : public MessageGame {
public:
    LevelClient() : MessageGame(false) {}
    void useServer(wire_Observer* server) { serverConnection_ = server; }
    // Message texts of a symbol file's lines.
    void loadMessages(const std::string& text) {
        GenericIORef* stream = new_ArrayIO(true, int32_t(text.size()) + 1);
        GenericOI_write(stream, text.data(), int32_t(text.size()));
        GenericOI_Seek(stream, 0, 0);
        messageTable().load(stream);
        delete_GenericIO(stream);
    }
    void clientFrame() override {
        if (!serverConnection_.isDead())
            while (idp_BufferRef** cell = wire_Observer_receive(serverConnection_->observer())) {
                idp_BufferRef* buffer = *cell;
                if (!buffer) break;
                BufferCommand c;
                if (readBufferCommand(static_cast<const uint8_t*>(idp_Buffer_getData_const(buffer)),
                                      idp_Buffer_getLength(buffer), c)) {
                    received.push_back(c.command);
                    handleClientCommand(serverConnection_.get(), c.command, c.payload, c.length);
                }
                u_Refcount_deref(buffer);
            }
        MessageGame::clientFrame();
    }
    std::vector<int32_t> received;
};
