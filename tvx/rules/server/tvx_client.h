#pragma once
// The game's connection object, one per connection: on a server the view of
// the player a client plays (its controller and player, its access level,
// its ping in the player's state, its readiness to spawn), on a client the
// link to the server.
#include <cstdint>

#include "tvx/framework/game/qx_client.h"

class ModelJoint;
class tvx_ClientController;
class tvx_Player;

class tvx_Client : public qx_Client {
public:
    // Access levels: not yet admitted, a connected player, administrator,
    // developer.
    enum Access : int32_t { kNoAccess = 0, kPlayerAccess = 1, kAdminAccess = 2, kDeveloperAccess = 3 };
    static constexpr float kPingPeriod = 5.0f;
    static constexpr uint8_t kNoPlayerReady = 255;

    explicit tvx_Client(wire_World* world);
    ~tvx_Client() override;

    // A server's, unless paused: the controller's movement commands left
    // over this frame are dropped and every 5 s the measured ping goes to
    // the player's state.
    void doUpdate() override;
    void onGameReset() override;
    void finalize() override;
    // Connections are admitted without a challenge step of their own.
    bool _challenge() override { return false; }
    // The first movement command's position and the view rotation.
    bool getViewpoint(JointPose& pose) override;

    // Levels outside 0 to 3 are ignored.
    void setAccessLevel(int32_t level);
    int32_t accessLevel() const { return accessLevel_; }
    bool hasAccess(int32_t level) const { return accessLevel_ >= level; }
    void disconnect();

    // The client's controller arrived: its player is kept, or made for it
    // in the client's scene and given to the world. A dead one is ignored.
    void setController(wire_Object* controller);
    // Null when gone (and then let go).
    wire_Object* controller();
    tvx_ClientController* controls();
    tvx_Player* player();
    // A level change or a join: the peer must learn the scene's shared
    // objects again.
    void setScene(wire_Object* scene);
    // Whether the peer has the current scene and every type object of it
    // that may go to it.
    bool sendSharedObjects();
    // Spawn readiness: admitted, controller and player alive, no model yet,
    // the peer has the private player, the player and the shared objects,
    // and the controller's ready byte is not 255.
    bool syncPlayerObjects();
    bool isPlayerReady();
    bool canSpawnSpectator();
    // A client not playing watches from a random start point of the scene
    // (its player then in state 7); false when it cannot yet.
    bool spawnSpectator();
    bool spawnSpectatorAt(ModelJoint* joint);
    void killPlayer();

    bool waitForReady() const { return waitForReady_; }
    void setWaitForReady(bool wait) { waitForReady_ = wait; }
    float pingTimer() const { return pingTimer_; }

    // The ping the player's state shows for a measurement in whole
    // milliseconds: less half the network tick, within 0 to 999.
    static int32_t reportedPing(int32_t measuredMs, double tickSeconds);

private:
    u_WeakPtr<wire_Object> controller_;
    u_WeakPtr<tvx_Player> player_;
    int32_t accessLevel_ = kNoAccess;
    bool waitForReady_ = false;
    float pingTimer_ = kPingPeriod;
    bool sharedObjectsKnown_ = false;
};

// The game's client of a connection, or null for another observer.
inline tvx_Client* clientOf(wire_Observer* observer) { return dynamic_cast<tvx_Client*>(observer); }
