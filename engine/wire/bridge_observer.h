#pragma once
// The engine-side bridge of the game's observers (its client class): the
// frame steps, the game's messages, the disconnect and the challenge of a
// connection go through the game's callback table.
#include "engine/wire/bridge_handles.h"
#include "engine/wire/wire_observer.h"
#include "vorn2/wire_callbacks.h"

class wire_ObjectFactory;

class wire_ObserverSubclass : public wire_Observer, public wire_Bridged {
public:
    wire_ObserverSubclass(wire_ObjectFactory* factory, wire_World* world, void* handle,
                          const wire_ObserverAPI* api);
    wire_Bridged* bridged() override { return this; }
    // The game releases its own object first.
    ~wire_ObserverSubclass() override;

    // The factory the game made the observer with, which alone makes the
    // peer's objects: null refuses them all.
    wire_ObjectFactory* objectFactory() const override { return factory_; }
    void setObjectFactory(wire_ObjectFactory* factory) { factory_ = factory; }

    void finalize() override;
    void beginFrame(double frameSeconds) override;
    void syncInbound() override;
    void doUpdate() override;
    void syncOutbound() override;
    void endFrame(double elapsed) override;
    void onGamePaused() override;
    void onGameResumed() override;
    void onGameReset() override;
    bool _processBuffer(uint32_t type, size_t length, const uint8_t* data) override;
    void _disconnect() override;
    bool _challenge() override;

private:
    const wire_ObserverAPI* api_;
    wire_ObjectFactory* factory_;
};
