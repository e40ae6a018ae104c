#pragma once
// The transports of a world under group names ("local", "udp"): each
// request goes to the groups that its address names, after checking that
// the address belongs to this application.
#include <map>
#include <string>
#include <vector>

#include "engine/wire/idp_transport.h"

class idp_TransportMgr : public idp_Transport {
public:
    explicit idp_TransportMgr(const char* applicationName);
    ~idp_TransportMgr() override;

    // Appends a group; the manager owns its transports from now on.
    void addGroup(const char* name, idp_Transport* const* transports, int count);

    bool listen(const URL& address, int value) override;
    void deafen(const URL& address) override;
    idp_Connection* accept(const URL& address) override;
    idp_Connection* connect(const URL& address) override;
    void poll() override;
    void setMaxConnections(int limit) override;
    int getMaxConnections() override { return limit_; }
    void setPassword(const char* text) override;
    const char* getPassword() override { return password_.c_str(); }
    const char* getTypeName() override { return "TransportManager"; }
    int getAddressLength() override;

private:
    struct Group {
        std::string name;
        std::vector<idp_Transport*> transports;
    };

    // The groups an address names; empty when the address is not ours.
    std::vector<Group*> selected(const URL& address);
    // Stacks the group's connections (each on the one before); the last
    // one, or null when a connection refuses.
    static idp_Connection* chain(const Group& g, std::map<idp_Transport*, idp_Connection*>& pending);

    std::vector<Group> groups_;
    // Every transport once, in the order the groups brought them.
    std::vector<idp_Transport*> transports_;
    std::map<idp_Transport*, idp_Connection*> pendingIn_;
    std::map<idp_Transport*, idp_Connection*> pendingOut_;
    std::string applicationName_;
    int limit_ = 1;
    std::string password_;
};
