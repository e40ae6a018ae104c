/*
 * Sends each transport request to the groups its address selects and joins what comes back into
 * one stacked connection. accept and connect first collect one connection per transport in a
 * pending map, then chain links a group's connections in group order and the caller gets the last
 * one. Incoming connections stay in their map between accept calls until a whole group is ready,
 * while the outgoing map is emptied before connect returns.
 */
#include "engine/wire/idp_transport_mgr.h"

#include <cstring>

idp_TransportMgr::idp_TransportMgr(const char* applicationName)
    : applicationName_(applicationName ? applicationName : "") {}

idp_TransportMgr::~idp_TransportMgr() {
    // Connections first: each still calls into its transport as it goes.
    for (auto* pending : {&pendingIn_, &pendingOut_})
        for (auto& [t, c] : *pending) delete c;
    // transports_ holds each pointer once, so a transport that sits in two groups is still deleted
    // once.
    for (idp_Transport* t : transports_) delete t;
}

void idp_TransportMgr::addGroup(const char* name, idp_Transport* const* transports, int count) {
    if (count <= 0 || !transports) return;
    Group g;
    g.name = name ? name : "";
    for (int i = 0; i < count; ++i) {
        g.transports.push_back(transports[i]);
        // emplace reports true just for a pointer not seen before; the group lists it either way.
        if (pendingIn_.emplace(transports[i], nullptr).second) transports_.push_back(transports[i]);
        pendingOut_.emplace(transports[i], nullptr);
    }
    groups_.push_back(std::move(g));
}

std::vector<idp_TransportMgr::Group*> idp_TransportMgr::selected(const URL& url) {
    std::vector<Group*> out;
    if (!url.scheme || applicationName_ != url.scheme) return out;
    // Group names need not be unique: "udp" selects every group of that name, in the order they
    // were added.
    bool all = !url.transport || std::strcmp(url.transport, "*") == 0;
    for (Group& g : groups_)
        if (all || g.name == url.transport) out.push_back(&g);
    return out;
}

idp_Connection* idp_TransportMgr::chain(const Group& g, std::map<idp_Transport*, idp_Connection*>& pending) {
    idp_Connection* previous = nullptr;
    for (idp_Transport* t : g.transports) {
        idp_Connection* c = pending[t];
        // The first connection attaches to null because nothing lies below it. On failure the
        // connections stay in the pending map, so the caller of chain still decides what becomes
        // of them.
        if (!c || !c->attach(previous)) return nullptr;
        previous = c;
    }
    return previous;
}

bool idp_TransportMgr::listen(const URL& url, int value) {
    std::vector<Group*> groups = selected(url);
    URL copy = url.withoutTransport();
    bool any = false;
    for (Group* g : groups) {
        bool all = true;
        for (idp_Transport* t : g->transports) {
            if (!t->listen(copy, value)) {
                all = false;
                break;
            }
        }
        // One group whose transports all listen is enough for success; the other groups are tried
        // regardless.
        any = any || all;
    }
    return any;
}

void idp_TransportMgr::deafen(const URL& url) {
    std::vector<Group*> groups = selected(url);
    URL copy = url.withoutTransport();
    for (Group* g : groups)
        for (idp_Transport* t : g->transports) t->deafen(copy);
}

idp_Connection* idp_TransportMgr::accept(const URL& url) {
    std::vector<Group*> groups = selected(url);
    // The empty group list would not stop the loop below, which asks every transport whatever its
    // group, so a foreign address has to leave here.
    if (!url.scheme || applicationName_ != url.scheme) return nullptr;
    URL copy = url.withoutTransport();
    for (idp_Transport* t : transports_) {
        idp_Connection*& c = pendingIn_[t];
        // A connection already waiting is kept and its transport is not asked again. In a group of
        // two, the first may arrive in one call and the second in a later one.
        if (!c) c = t->accept(copy);
    }
    for (Group* g : groups) {
        if (idp_Connection* top = chain(*g, pendingIn_)) {
            // Emptying the slots hands the connections over; left in the map, they would be
            // deleted by the destructor while the caller uses them.
            for (idp_Transport* t : g->transports) pendingIn_[t] = nullptr;
            return top;
        }
    }
    return nullptr;
}

idp_Connection* idp_TransportMgr::connect(const URL& url) {
    std::vector<Group*> groups = selected(url);
    URL copy = url.withoutTransport();
    idp_Connection* result = nullptr;
    for (Group* g : groups) {
        bool complete = true;
        for (idp_Transport* t : g->transports) {
            idp_Connection*& c = pendingOut_[t];
            // The slot may already be filled by an earlier group of this call that shares the
            // transport.
            if (!c) c = t->connect(copy);
            if (!c) {
                complete = false;
                break;
            }
        }
        if (!complete) continue;
        if (idp_Connection* top = chain(*g, pendingOut_)) {
            for (idp_Transport* t : g->transports) pendingOut_[t] = nullptr;
            result = top;
            break;
        }
    }
    // What is left belongs to groups that did not complete. The connections of the successful
    // group were set to null above, so this loop does not delete the result.
    for (auto& [t, c] : pendingOut_) {
        delete c;
        c = nullptr;
    }
    return result;
}

void idp_TransportMgr::poll() {
    for (Group& g : groups_)
        for (idp_Transport* t : g.transports) t->poll();
}

void idp_TransportMgr::setMaxConnections(int limit) {
    for (Group& g : groups_)
        for (idp_Transport* t : g.transports) t->setMaxConnections(limit);
}

void idp_TransportMgr::setPassword(const char* text) {
    // Only the last transport of a group gets the password, the one whose connection ends up on
    // top of the chain.
    for (Group& g : groups_)
        if (!g.transports.empty()) g.transports.back()->setPassword(text);
    password_ = text ? text : "";
}

int idp_TransportMgr::getAddressLength() {
    if (groups_.empty() || groups_.front().transports.empty()) return 0;
    return groups_.front().transports.back()->getAddressLength();
}
