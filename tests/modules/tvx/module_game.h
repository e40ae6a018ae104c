#pragma once
// What the test modules' game objects share: the options of a pair
// (--connect, --port and --trace), the role and the trace taken from them,
// a server listening on its port and a client joining its server.
#include <string>

#include "tests/modules/tvx/module_trace.h"
#include "tvx/framework/game/qx_game.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_observer.h"

class ModuleGame : public qx_Game {
public:
    ModuleGame() {
        options().addOption("", "connect", "s", "Server address", "");
        options().addOption("", "port", "i", "Port", "0");
        options().addOption("", "trace", "s", "Trace file", "trace.txt");
    }

protected:
    // The trace of --trace; a server under --server, else a client.
    void takeRole() {
        openTrace(options().getString("trace"));
        server_ = options().getBool("server");
        client_ = !server_;
    }
    // Listens on --port where one is given, else on the transports' own.
    // (Addresses are appended piece by piece: GCC 12 warns falsely of
    // overlap on a literal plus a temporary string in optimised builds.)
    bool listen() {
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
};
