#pragma once
// The framework's connection to one peer: it builds the peer's objects with
// a factory of its own, knows the object the peer views the world through
// and the current scene, weighs objects for the peer and carries the game's
// control messages (saved-game coordination) both ways. The game's
// connection class derives from it.
#include "tvx/framework/object_binding.h"
#include "tvx/framework/observer_binding.h"

class qx_Client : public wire_Observer {
public:
    explicit qx_Client(wire_World* world);
    ~qx_Client() override;

    void finalize() override;
    void onGameReset() override;
    void syncOutbound() override;
    bool _processBuffer(unsigned type, unsigned length, const char* data) override;

    // 3 for the peer's own object, 1 for any other.
    virtual float getObjectWeight(wire_Object* object);

    // Queues a control message of the code for the peer.
    void sendControlMessage(unsigned code, const char* name, int a, int b);

    void setOwnObject(wire_Object* object) { ownObject_ = u_RefPtr<wire_Object>(object); }
    wire_Object* getOwnObject() const { return ownObject_.get(); }
    void setScene(wire_Object* scene) { scene_ = u_RefPtr<wire_Object>(scene); }
    wire_Object* getScene() const { return scene_.get(); }

    // The relevance of something d units from the peer's viewpoint: full
    // within 40 units, falling as 40 / d beyond.
    static float distanceRelevance(float distance);
    // An effect creation's, from its type's duration (ms; a creation of no
    // duration is judged by distance alone) and range (units, 0 or less for
    // any), its relevance factor and its remaining seconds: -1 when it is
    // not to be sent.
    static float creationRelevance(float distance, int durationMs, int range, float factor, float remainingSeconds);

private:
    qx_Client(wire_World* world, wire_ObjectFactory* factory);

    wire_ObjectFactory* factory_ = nullptr;
    u_RefPtr<wire_Object> ownObject_;
    u_RefPtr<wire_Object> scene_;
};
