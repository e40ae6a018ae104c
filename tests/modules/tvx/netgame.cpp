// A game module on the framework whose test game object serves or joins a
// game headless, over the transport of --tp, and writes what its connections
// go through to the file of --trace in its folder: the message-table texts
// shown to the player, the goodbyes, the control messages that reach the
// game object and each connection's end. The message table is read from
// "SYMBOLS.TXT" in the folder.
//   --server                 serve (else join)
//   --frames N               a server quits after N frames (default 100),
//                            when a client that joined has left (a peer
//                            whose handshake fails leaves it running) or
//                            10 frames after its
//                            control messages; a client when its connection
//                            is gone (after 90 s it counts its server as
//                            hung and quits)
//   --connect ADDRESS        a client's server address
//   --port N                 the port (mailslot number) a server listens on
//                            and a client connects to (default: the
//                            transports' own)
//   --ban NAME               a server refuses connections of that name
//   --maxconn N              a server's connection limit on each
//                            transport (default 4)
//   --control                a server sends each new client control
//                            messages of code 266: a whole one with an empty
//                            name, one named "slot1.sav", then one a byte longer
//                            than it says
//   --message TEXT           a server sends each new client a text message
//   --save NAME              a server commands each new client to save under
//                            NAME (the client answers as a game would) and
//                            asks it which saved game of NAME it holds
//   --hold NAME              a server saves its world under NAME (game id 11,
//                            client id 12) before it listens
//   --query NAME             a client asks its server, once connected, which
//                            saved game of NAME it holds of ids 7 and 8, and
//                            leaves with the answer
//   --pause                  a server pauses its game once a client is
//                            connected, and leaves once the client says it
//                            is paused
//   --pause-first N          a server starts paused and resumes after N
//                            frames
//   --linger                 a client whose connection has gone runs 5 more
//                            frames, then tells whether its game is paused
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/modules/tvx/module_entries.h"
#include "tests/modules/tvx/module_game.h"
#include "tvx/framework/command.h"
#include "tvx/framework/control_message.h"
#include "tvx/framework/game/qx_client.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/url.h"
#include "vorn2/idp.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/streams.h"
#include "vorn2/wire_observer.h"

namespace {

constexpr unsigned kConnected = 0x04000000;

// A raw buffer of code 266 whose header states `stated` name bytes.
void sendRawLoad(wire_Observer* o, const std::string& name, uint32_t stated) {
    idp_BufferRef** cell = wire_Observer_newBuffer_const(o->observer(), int(kControlHeaderSize + name.size()));
    idp_BufferRef* buffer = cell ? *cell : nullptr;
    if (!buffer) return;
    idp_Buffer_setType(buffer, kControlLoad);
    auto* data = static_cast<char*>(idp_Buffer_getData(buffer));
    writeControlMessage(data, 7, 9, name.data(), uint32_t(name.size()));
    data[8] = char(stated >> 24);
    data[9] = char(stated >> 16);
    data[10] = char(stated >> 8);
    data[11] = char(stated);
    wire_Observer__send(o->observer(), buffer);
    u_Refcount_deref(buffer);
}

class NetGame : public ModuleGame {
public:
    NetGame() {
        options().addOption("", "frames", "i", "Frames to run", "100");
        options().addOption("", "ban", "s", "Banned name", "");
        options().addOption("", "control", "b", "Send control messages", "0");
        options().addOption("", "message", "s", "Text message", "");
        options().addOption("", "save", "s", "Saved game", "");
        options().addOption("", "hold", "s", "Saved game held", "");
        options().addOption("", "query", "s", "Saved game asked for", "");
        options().addOption("", "pause", "b", "Pause with a client", "0");
        options().addOption("", "pause-first", "i", "Frames paused first", "0");
        options().addOption("", "linger", "b", "Stay after the connection", "0");
    }

    bool preConstruct() override {
        takeRole();
        displayEnabled_ = false;
        soundEnabled_ = false;
        frames_ = options().getInt("frames");
        if (GenericIORef* symbols = new_FileIO("SYMBOLS.TXT", 0)) {
            if (GenericOI_Status(symbols) == 0) messageTable().load(symbols);
            delete_GenericIO(symbols);
        }
        return qx_Game::preConstruct();
    }
    bool startServer() override {
        if (!options().getString("ban").empty()) ban(options().getString("ban").c_str());
        if (!options().getString("hold").empty())
            trace(std::string("held ") + (saveGame(options().getString("hold").c_str(), 11, 12) ? "1" : "0"));
        bool started = listen();
        if (options().getInt("pause-first") > 0) wire_World_pauseGame(world());
        trace("listening");
        return started;
    }
    bool startClient() override {
        aimAtServer();
        return join();
    }
    bool createDisplay(int, int, int) override { return true; }

    void printMessage(int flags, int more, const char* text) override {
        trace("print " + std::to_string(flags) + " " + std::to_string(more) + " " + text);
    }
    void observerAdded(wire_Observer* observer) override {
        ModuleGame::observerAdded(observer);
        trace("added");
        if (server_ && options().getBool("control")) pending_.emplace_back(observer);
        if (server_ && !options().getString("message").empty()) messageTo_.emplace_back(observer);
        if (server_ && !options().getString("save").empty()) saveFrom_.emplace_back(observer);
    }
    void observerDeleted(wire_Observer* observer) override {
        const bool joined = forgetPeer(observer);
        qx_Game::observerDeleted(observer);
        const char* goodbye = wire_Observer_getPeerGoodbye(observer->observer());
        trace("deleted error " + std::to_string(wire_Observer_getError(observer->observer())) + " goodbye " +
              (goodbye ? goodbye : ""));
        if (!server_ && options().getBool("linger"))
            linger_ = 5;
        else if (joined || !server_)
            requestQuit();
    }
    void handleControlMessage(qx_Client* sender, unsigned code, const char* name, int a, int b) override {
        trace("control " + std::to_string(code) + " name '" + name + "' a " + std::to_string(a) + " b " +
              std::to_string(b));
        qx_Game::handleControlMessage(sender, code, name, a, b);
        if (!server_ && code == kControlSavedGameAnswer && !options().getString("query").empty()) requestQuit();
        if (server_ && code == kControlSaveAnswer && std::string(name) == "paused") requestQuit();
        if (code == kControlLoad || code == kControlSave) {
            trace("pending " + std::to_string(pendingOperation()) + " " + operationName());
            // As the game's object would: the save is done, and answered.
            if (code == kControlSave && pendingOperation() == kSaveOperation)
                sender->sendControlMessage(kControlSaveAnswer, operationName().c_str(), 0, 0);
            endOperation();
            wire_World_resumeGame(world(), true);
        }
        if (server_ && (code == kControlSaveAnswer || code == kControlSavedGameAnswer)) {
            for (auto& [peer, r] : saveReplies())
                if (peer.get() == sender)
                    trace("reply save " + std::to_string(r.saveAnswered) + " " + std::to_string(r.saveSucceeded) +
                          " load " + std::to_string(r.loadAnswered) + " " + std::to_string(r.loadSucceeded));
        }
    }
    void onTextMessage(qx_Message* message) override {
        trace("message '" + message->text() + "' from " + std::to_string(message->sender()));
    }
    void serverFrameEnd() override {
        // The control messages go one a frame, the bad one last, so that the
        // whole ones are read before it.
        if (!pending_.empty() && !pending_.front().isDead()) {
            auto* client = static_cast<qx_Client*>(pending_.front().get());
            if (wire_Observer_getStatus_const(client->observer()) == kConnected) {
                if (step_ == 0) sendRawLoad(client, "", 0);
                if (step_ == 1) client->sendControlMessage(kControlLoad, "slot1.sav", 3, 4);
                if (step_ == 2) sendRawLoad(client, "", 1);
                if (++step_ == 3) {
                    pending_.erase(pending_.begin());
                    frames_ = run_ + 10;
                }
            }
        }
        if (!messageTo_.empty() && !messageTo_.front().isDead() &&
            wire_Observer_getStatus_const(messageTo_.front()->observer()) == kConnected) {
            auto message = u_RefPtr<wire_Object>::adopt(
                new qx_Message(messageTo_.front().get(), options().getString("message"), 42, true));
            giveObject(message);
            message_ = u_WeakPtr<wire_Object>(message.get());
            messageTo_.erase(messageTo_.begin());
            trace("message sent");
        } else if (message_ && message_.isDead()) {
            message_.reset();
            trace("message ended");
            frames_ = run_ + 10;
        }
        if (!saveFrom_.empty() && !saveFrom_.front().isDead() &&
            wire_Observer_getStatus_const(saveFrom_.front()->observer()) == kConnected) {
            auto* client = static_cast<qx_Client*>(saveFrom_.front().get());
            std::string name = options().getString("save");
            startSave(name.c_str(), 5, 6);
            saveReplies().emplace_back(u_WeakPtr<wire_Observer>(client), SaveReply{});
            client->sendControlMessage(kControlSave, name.c_str(), 5, 6);
            client->sendControlMessage(kControlSavedGameQuery, name.c_str(), -1, -1);
            saveFrom_.erase(saveFrom_.begin());
        }
        if (pendingOperation() == kSaveOperation && !saveReplies().empty() &&
            saveReplies().front().second.saveAnswered && saveReplies().front().second.loadAnswered) {
            endOperation();
            wire_World_resumeGame(world(), true);
            trace("operation ended");
            frames_ = run_ + 10;
        }
        if (options().getBool("pause") && !pausing_) {
            std::vector<u_RefPtr<wire_Observer>> observers;
            getObservers(observers);
            for (auto& o : observers)
                if (wire_Observer_getStatus_const(o->observer()) == kConnected && !pausing_) {
                    pausing_ = true;
                    wire_World_pauseGame(world());
                    trace("pausing");
                }
        }
        if (++run_ == options().getInt("pause-first")) {
            wire_World_resumeGame(world(), true);
            trace("resuming");
        }
        if (run_ >= frames_) requestQuit();
    }
    // A client's frames do not wait for a tick: it gives up by the clock.
    void clientFrame() override {
        if (u_Time_diff(u_Clock_sample(kClockApplication), start_) > 90 * u_Clock_freq(kClockApplication))
            requestQuit();
        auto* server = static_cast<qx_Client*>(serverConnection_.get());
        const bool connected = server && wire_Observer_getStatus_const(server->observer()) == kConnected;
        if (connected && !asked_ && !options().getString("query").empty()) {
            asked_ = true;
            server->sendControlMessage(kControlSavedGameQuery, options().getString("query").c_str(), 7, 8);
        }
        if (connected && !paused_ && wire_World_isGamePaused(world())) {
            paused_ = true;
            trace("paused");
            server->sendControlMessage(kControlSaveAnswer, "paused", 0, 0);
        }
        if (linger_ > 0 && --linger_ == 0) {
            trace(std::string("after the loss paused ") + (wire_World_isGamePaused(world()) ? "1" : "0"));
            requestQuit();
        }
    }

private:
    int frames_ = 100;
    int run_ = 0;
    int step_ = 0;
    int linger_ = 0;
    bool asked_ = false, paused_ = false, pausing_ = false;
    u_Time start_ = u_Clock_sample(kClockApplication);
    std::vector<u_WeakPtr<wire_Observer>> pending_;
    std::vector<u_WeakPtr<wire_Observer>> messageTo_;
    std::vector<u_WeakPtr<wire_Observer>> saveFrom_;
    u_WeakPtr<wire_Object> message_;
};

}  // namespace

TVX_TEST_MODULE_ENTRIES(NetGame)
