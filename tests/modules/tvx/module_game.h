#pragma once
// What the test modules' game objects share: the options of a pair
// (--connect, --port, --maxconn and --trace), the role and the trace taken
// from them, a server listening on its port with its connection limit on
// every transport, a client joining its server, and which peers joined: a
// peer that goes without having joined (its handshake failed, or it never
// finished it) leaves a server running, and a client whose join was refused
// says why in its log.
#include <set>
#include <string>

#include "tests/modules/tvx/module_trace.h"
#include "tvx/framework/game/qx_game.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_observer.h"
#include "vorn2/wire_world.h"

class ModuleGame : public qx_Game {
public:
    ModuleGame() {
        options().addOption("", "connect", "s", "Server address", "");
        options().addOption("", "port", "i", "Port", "0");
        options().addOption("", "maxconn", "i", "Connection limit", "4");
        options().addOption("", "trace", "s", "Trace file", "trace.txt");
    }

protected:
    // The trace of --trace; a server under --server, else a client.
    void takeRole() {
        openTrace(options().getString("trace"));
        server_ = options().getBool("server");
        client_ = !server_;
    }
    // Listens on --port where one is given, else on the transports' own,
    // taking --maxconn connections on each (the world's transports are all
    // made by now). (Addresses are appended piece by piece: GCC 12 warns
    // falsely of overlap on a literal plus a temporary string in optimised
    // builds.)
    bool listen() {
        wire_World_setMaxConnections(world(), options().getInt("maxconn"));
        if (int port = options().getInt("port")) setAddress(std::string("vorn2demo://*:").append(std::to_string(port)).c_str());
        return qx_Game::startServer();
    }
    // The server's address: --connect, at --port where one is given.
    void aimAtServer() {
        qx_Game::startClient();
        std::string where = options().getString("connect");
        if (int port = options().getInt("port")) where.append(":").append(std::to_string(port));
        setAddress(where.c_str());
    }
    // Joins the server aimed at: false, with "cannot connect" traced, when
    // no connection starts.
    bool join() {
        u_RefPtr<wire_Observer> server = connect(address());
        if (!server) {
            trace("cannot connect");
            return false;
        }
        wire_Observer_useClientConnectionSequence(server->observer());
        addObserver(server.get());
        serverConnection_ = u_WeakPtr<wire_Observer>(server.get());
        return true;
    }

    void observerAdded(wire_Observer* observer) override {
        joined_.insert(observer);
        qx_Game::observerAdded(observer);
    }
    // Forgets a peer that goes; true when it had joined. A client's server
    // connection that never came up is a refused join, logged with why.
    bool forgetPeer(wire_Observer* observer) {
        const bool joined = joined_.erase(observer) > 0;
        if (!server_ && !joined) {
            const int error = wire_Observer_getError(observer->observer());
            slog("^1Could not join the server: %s (error %d)", refusal(error).c_str(), error);
        }
        return joined;
    }

private:
    static std::string refusal(int error) {
        switch (error) {
            case 10068: return "the server is full";
            case 128: return "the password is wrong";
            case 10061: return "the server refused the connection";
            case 10054: return "the connection was reset";
            case 10053: return "the server did not answer";
            default: break;
        }
        if (error > 128 && error < 129 + 65536)
            return "the server speaks protocol version " + std::to_string(error - 129);
        return "the connection failed";
    }

    std::set<wire_Observer*> joined_;
};
