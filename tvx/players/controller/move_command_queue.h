#pragma once
// A player's movement on its way from the machine that moves the player to
// the machines that hold a copy: the owner records the new position every
// step (overwriting the newest entry while it is a plain position update)
// and appends discrete commands; the copy merges what it receives and hands
// the entries out in sequence order; an acknowledgement trims the owner's
// list to what the peer does not hold yet. A 16-bit millisecond stamp times
// the positions, and the aim state (eye position and precise view angles)
// travels with them while it differs from what the peer acknowledged.
//
// The list is a ring of fixed cells, newest first, never empty and never
// longer than 255 entries on either side, so sequence numbers (modulo 256)
// cannot alias and a position update costs no allocation.
#include <cstdint>

#include "tvx/framework/vec3.h"
#include "vorn2/clock.h"

// A plain record: the cells of a list are not cleared until used, and
// MoveCommand{} is the neutral command.
struct MoveCommand {
    vec3 vector;
    // 0 a position update; any other value a discrete command (6 a
    // teleport to the vector).
    int32_t kind;
    uint8_t sequence;
};

class MoveCommandQueue {
public:
    static constexpr int kMaxCommands = 255;
    // The kinds a record may carry; any other fails it.
    static constexpr int32_t kMaxKind = 6;
    // Vectors, eye positions and angles beyond this fail a record.
    static constexpr float kMaxCoordinate = 1048576.0f;  // 2^20
    // The difference of a changed list, newest kind or a stale stamp.
    static constexpr double kListChange = 99.9;

    MoveCommandQueue();
    MoveCommandQueue(const MoveCommandQueue& other);
    MoveCommandQueue& operator=(const MoveCommandQueue& other);

    // One neutral command (zero vector, kind 0, sequence 0), fresh, angles,
    // eye position and stamp zero, the clock started again.
    void reset();
    void resetClock();
    bool isIdle() const;

    // The owner's side. `now` is a game-clock sample.
    void record(const vec3& vector, int32_t kind);
    void record(const vec3& vector, int32_t kind, u_Time now);
    // The replica's side: the kind of the next unconsumed command and its
    // vector (0 and the newest vector once everything is consumed).
    int32_t next(vec3& out);
    // Drops what the peer's acknowledged copy shows it holds.
    void acknowledge(const MoveCommandQueue& acknowledged);
    double stateDistance(const MoveCommandQueue& other) const;
    // This is the queue last sent to a peer, `current` the one of the
    // controller's current state. It stores the aim difference in
    // `current`: see the definition.
    double diff(MoveCommandQueue& current) const;

    // The wire record.
    int serializeLength() const;
    void serialize(uint8_t** cursor) const;
    // Reads one record and merges it; false, the queue unchanged, for a
    // record that ends early, has no commands or carries a kind or a
    // position out of range.
    bool unserialize(const uint8_t** cursor, const uint8_t* end);
    bool unserialize(const uint8_t** cursor, const uint8_t* end, u_Time now);
    // Every field but `fresh`, which stays this queue's own.
    void assign(const MoveCommandQueue& other);
    // Received commands, newest first.
    void merge(const MoveCommand* received, int count);

    // The save record; the reader fails on data that ends early or holds
    // a list the wire could not carry.
    int saveSerializeLength() const;
    void saveSerialize(char** cursor) const;
    bool saveUnserialize(const char** cursor, const char* end);

    // The list, 0 the newest.
    int size() const { return count_; }
    const MoveCommand& at(int i) const { return ring_[uint8_t(head_ + i)]; }
    const MoveCommand& newest() const { return at(0); }
    const MoveCommand& oldest() const { return at(count_ - 1); }

    // The wire's angle codes.
    static uint32_t yawByte(float yaw);
    static uint32_t pitchByte(float pitch);

    float viewYaw = 0;
    float viewPitch = 0;
    float aimYaw = 0;
    float aimPitch = 0;
    vec3 eyePosition{0, 0, 0};
    u_Time baseTime = 0;
    u_Time latestTime = 0;
    uint16_t stamp = 0;
    bool clockStarted = false;
    bool fresh = true;
    uint32_t receivedMs = 0;
    uint8_t consumeSequence = 0;
    double cachedAimDiff = 0;

private:
    MoveCommand& cell(int i) { return ring_[uint8_t(head_ + i)]; }
    void pushNewest(const MoveCommand& c);
    void copyList(const MoveCommandQueue& other);

    MoveCommand ring_[256];
    uint8_t head_ = 0;
    int count_ = 0;
};

// The queue's stamp minus `earlier`, in milliseconds modulo 65536.
uint16_t moveStampDelta(const MoveCommandQueue& queue, uint16_t earlier);
// Into [0, 2π), computed in double precision.
void wrapAngle2Pi(float& angle);
