#pragma once
// The framework's connection to one peer: it builds the peer's objects with
// a factory of its own, knows the object the peer views the world through
// and the current scene, weighs objects for the peer and carries the game's
// control messages (saved-game coordination) both ways. The game's
// connection class derives from it.
#include "tvx/framework/object_binding.h"
#include "tvx/framework/observer_binding.h"
#include "tvx/framework/quaternion.h"

class qx_EffectCreation;

class qx_Client : public wire_Observer {
public:
    explicit qx_Client(wire_World* world);
    ~qx_Client() override;

    void finalize() override;
    void onGameReset() override;
    void syncOutbound() override;
    bool _processBuffer(unsigned type, unsigned length, const char* data) override;

    // The pose the peer views the world from: its own object's frame when
    // that is a model. False (the pose untouched) without one; an own object
    // without a replicated pose (a camera) gives none either.
    virtual bool getViewpoint(JointPose& pose);
    // A value the game's connection class reports from its game object;
    // the framework keeps none.
    virtual float getClientValue() { return 0.0f; }
    // 3 for the peer's own object, 1 for any other.
    virtual float getObjectWeight(wire_Object* object);

    // How much the peer needs a model's updates: 1 without a viewpoint, for
    // a dead object or one without a position; 8 for its own object; else
    // by the distance of the model's position from the viewpoint.
    float getRelevance(wire_Object* object, int mode);
    // An effect creation's for the peer; only a first offer (mode 0) is
    // judged, by the creation's range and remaining life.
    float getCreationRelevance(qx_EffectCreation* creation, int mode);
    // 1 / max(d, 0.25) for a point d units from the own object's position;
    // 1 without an own model.
    float getPointRelevance(const vec3& point);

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
    // duration is judged by distance alone while it lasts) and range (units, 0 or less for
    // any), its relevance factor and its remaining seconds: -1 when it is
    // not to be sent.
    static float creationRelevance(float distance, int durationMs, int range, float factor, float remainingSeconds);

private:
    qx_Client(wire_World* world, wire_ObjectFactory* factory);

    wire_ObjectFactory* factory_ = nullptr;
    u_RefPtr<wire_Object> ownObject_;
    u_RefPtr<wire_Object> scene_;
};
