#pragma once
// The interface of the transports and of the transport manager.
#include <memory>

#include "engine/wire/idp_connection.h"
#include "engine/wire/url.h"

class idp_Transport {
public:
    virtual ~idp_Transport() { *alive_ = false; }
    // A connection may outlive its transport (an observer the game still
    // holds after the world's network is gone); it keeps this flag and does
    // nothing once it drops.
    const std::shared_ptr<bool>& liveness() const { return alive_; }
    // The int is passed through; no transport reads it.
    virtual bool listen(const URL& address, int unused) = 0;
    virtual void deafen(const URL& address) = 0;
    // A connection accepted on a listened address, or null; the caller owns it.
    virtual idp_Connection* accept(const URL& address) = 0;
    virtual idp_Connection* connect(const URL& address) = 0;
    virtual void poll() {}
    virtual void setMaxConnections(int) {}
    virtual int getMaxConnections() { return 65535; }
    virtual void setPassword(const char*) {}
    virtual const char* getPassword() { return nullptr; }
    virtual const char* getTypeName() = 0;
    virtual int getAddressLength() = 0;

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
