// The replicated world's transports: the manager that listens for, accepts
// and opens connections, and the observers that take them over.
#include <cstring>

#include "engine/wire/idp_connection.h"
#include "engine/wire/idp_mailslot_transport.h"
#include "engine/wire/idp_transport_mgr.h"
#include "engine/wire/idp_udp_transport.h"
#include "engine/wire/url.h"
#include "engine/wire/wire_world.h"

void wire_World::initNetworkTransports(const char* applicationName, const char* transports) {
    if (transports_) return;
    const char* list = transports ? transports : "";
    auto* manager = new idp_TransportMgr(applicationName);
    bool added = false;
    auto add = [&](const char* name, idp_Transport* transport) {
        // No transport takes connections until the game sets a maximum.
        manager->setMaxConnections(0);
        manager->addGroup(name, &transport, 1);
        added = true;
    };
    if (std::strstr(list, "local")) add("local", new idp_MailSlotTransport(applicationName));
    if (std::strstr(list, "udp")) add("udp", new idp_UDPTransport(applicationName));
    if (added)
        transports_ = manager;
    else
        delete manager;
}

void wire_World::deleteTransports() {
    delete transports_;
    transports_ = nullptr;
}

void wire_World::setMaxConnections(int count) {
    if (transports_) transports_->setMaxConnections(count);
}

void wire_World::setPassword(const char* text) {
    if (transports_) transports_->setPassword(text);
}

bool wire_World::listen(const URL& address) {
    return transports_ && transports_->listen(address, 0);
}

void wire_World::deafen(const URL& address) {
    if (transports_) transports_->deafen(address);
}

void wire_World::poll() {
    if (transports_) transports_->poll();
}

namespace {

// Hands the connection to a new observer of the world and starts the
// observer's connection sequence; null (and the connection gone) when the
// observer cannot take it.
wire_WorldObserver* adopt(wire_World& world, idp_Connection* connection) {
    if (!connection) return nullptr;
    wire_WorldObserver* observer = world.createObserver();
    auto* end = dynamic_cast<idp_Connection*>(observer);
    if (!end || !end->attach(connection)) {
        if (observer) observer->deref();
        delete connection;
        return nullptr;
    }
    end->connect();
    return observer;
}

}  // namespace

wire_WorldObserver* wire_World::accept(const URL& address) {
    return transports_ ? adopt(*this, transports_->accept(address)) : nullptr;
}

wire_WorldObserver* wire_World::connect(const URL& address) {
    return transports_ ? adopt(*this, transports_->connect(address)) : nullptr;
}
