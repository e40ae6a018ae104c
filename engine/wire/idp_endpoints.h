#pragma once
// The bookkeeping both transports keep of their endpoints (the mailslot or
// socket that receives for them): how often each is listened on, its
// connections still waiting to be accepted and those accepted, by peer, and
// the peers that disconnected a moment ago, whose late messages are ignored.
// Also the retry rule of a client's open request.
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "engine/wire/idp_clock.h"
#include "engine/wire/idp_connection.h"

// Seconds between a client's open requests, and how many it repeats before
// it gives up.
constexpr double idp_kRetrySeconds = 3.0;
constexpr int idp_kMaxRetries = 6;
// Seconds a peer that disconnected stays ignored.
constexpr double idp_kRecentSeconds = 2.0;

// A client waiting for an answer asks again after idp_kRetrySeconds (its
// status goes to `retryStatus`) and gives up after idp_kMaxRetries.
template <class C>
void idp_retryWhenDue(C& c, uint32_t retryStatus) {
    u_Time now = idp_now();
    if (idp_secondsSince(now, c.stamp) < idp_kRetrySeconds) return;
    if (++c.retries > idp_kMaxRetries) {
        c.status = idp_ConnStatus::NO_ANSWER;
        return;
    }
    c.stamp = now;
    c.status = retryStatus;
}

// Endpoints by key. `Connection` has a `peer` of type `Peer`; an endpoint's
// handle is `noHandle` until it has one, and `closeHandle` releases it.
template <class Key, class Peer, class Connection, class Handle, Handle noHandle, auto closeHandle>
class idp_Endpoints {
public:
    struct RecentPeer {
        Peer peer;
        u_Time when;
    };
    struct Endpoint {
        Handle handle = noHandle;
        int listenCount = 0;
        std::deque<Connection*> pending;
        std::map<Peer, Connection*> connections;
        std::deque<RecentPeer> recent;
    };
    using Map = std::map<Key, Endpoint>;

    idp_Endpoints() = default;
    idp_Endpoints(const idp_Endpoints&) = delete;
    idp_Endpoints& operator=(const idp_Endpoints&) = delete;
    ~idp_Endpoints() { closeAll(); }

    Map& all() { return map_; }
    const Map& all() const { return map_; }
    Endpoint* find(const Key& key) {
        auto it = map_.find(key);
        return it == map_.end() ? nullptr : &it->second;
    }
    // The endpoint at `key`, made without a handle when there is none.
    Endpoint& at(const Key& key) { return map_[key]; }
    // A new endpoint that receives through `handle`.
    Endpoint& add(const Key& key, Handle handle, int listenCount) {
        Endpoint& e = map_[key];
        e.handle = handle;
        e.listenCount = listenCount;
        return e;
    }

    // Listens at `key`: once more on an endpoint that is there, else on a
    // new one whose handle `open` makes (nullopt: the listen fails).
    template <class Open>
    bool listen(const Key& key, Open open) {
        if (Endpoint* e = find(key)) {
            ++e->listenCount;
            return true;
        }
        std::optional<Handle> handle = open();
        if (!handle) return false;
        add(key, *handle, 1);
        return true;
    }
    // One listen fewer; an endpoint left without listeners or connections
    // closes.
    void deafen(const Key& key) {
        Endpoint* e = find(key);
        if (!e) return;
        if (e->listenCount > 0) --e->listenCount;
        closeIfIdle(key);
    }
    // The oldest connection waiting at a listened endpoint, now accepted;
    // null when none waits.
    Connection* accept(const Key& key) {
        Endpoint* e = find(key);
        if (!e || e->listenCount == 0 || e->pending.empty()) return nullptr;
        Connection* c = e->pending.front();
        e->pending.pop_front();
        e->connections[c->peer] = c;
        return c;
    }

    // The connection of `peer` at the endpoint, accepted or waiting.
    Connection* connection(Endpoint& e, const Peer& peer) {
        if (auto it = e.connections.find(peer); it != e.connections.end()) return it->second;
        for (Connection* c : e.pending)
            if (c->peer == peer) return c;
        return nullptr;
    }
    bool recentlyGone(const Endpoint& e, const Peer& peer) const {
        for (const RecentPeer& r : e.recent)
            if (r.peer == peer) return true;
        return false;
    }
    int connectionCount() const {
        size_t n = 0;
        for (const auto& [key, e] : map_) n += e.pending.size() + e.connections.size();
        return int(n);
    }

    // The disconnect step of a connection received through endpoint `key`:
    // it leaves the endpoint, a connected one puts its peer on the recent
    // list, and an endpoint left idle closes.
    void disconnect(const Key& key, Connection& c) {
        Endpoint* e = find(key);
        if (!e) return;
        if (auto m = e->connections.find(c.peer); m != e->connections.end() && m->second == &c)
            e->connections.erase(m);
        if (c.status == idp_ConnStatus::OK) {
            e->recent.push_back({c.peer, idp_now()});
            c.status = idp_ConnStatus::DISCONNECTED;
        } else {
            c.status = idp_ConnStatus::NOT_CONNECTED;
        }
        closeIfIdle(key);
    }
    void closeIfIdle(const Key& key) {
        auto it = map_.find(key);
        if (it != map_.end() && it->second.listenCount == 0 && it->second.connections.empty()) close(it);
    }

    // Forgets the peers that disconnected long enough ago and drops the
    // connections that waited too long to be accepted.
    void expire() {
        bool anyWaiting = false;
        for (const auto& [key, e] : map_) anyWaiting = anyWaiting || !e.recent.empty() || !e.pending.empty();
        if (!anyWaiting) return;
        u_Time now = idp_now();
        std::vector<Connection*> stale;
        for (auto& [key, e] : map_) {
            while (!e.recent.empty() && idp_secondsSince(now, e.recent.front().when) >= idp_kRecentSeconds)
                e.recent.pop_front();
            idp_takeStalePending(e.pending, now, stale);
        }
        // Their disconnect may close an endpoint: delete them outside the walk.
        for (Connection* c : stale) delete c;
    }

    void closeAll() {
        while (!map_.empty()) close(map_.begin());
    }

private:
    void close(typename Map::iterator it) {
        // Out of the table first: the pending connections' own disconnect
        // then finds no endpoint to come back to.
        Endpoint e = std::move(it->second);
        map_.erase(it);
        closeHandle(e.handle);
        for (Connection* c : e.pending) delete c;
    }

    Map map_;
};
