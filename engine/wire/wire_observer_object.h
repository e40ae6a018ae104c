#pragma once
// What one observer knows of one replicated object: the id it travels
// under with this peer, the versions in flight with the statuses of the
// packets that carried them, the groups that must go again, and the items
// of other objects that reference it and are not yet acknowledged.
#include <cstdint>
#include <vector>

#include "engine/runtime/shared/refcount.h"
#include "engine/wire/idp_buffer.h"
#include "engine/wire/idp_ref.h"
#include "engine/wire/wire_object.h"
#include "engine/wire/wire_packet_layer.h"

class wire_Version;
class wire_WorldObserver;
class wire_GameSaver;
class wire_GameLoader;

class wire_ObserverObject : public u_Refcount {
public:
    struct Entry {
        idp_Ref<wire_Version> version;
        idp_Ref<idp_BufStatus> status; // null for received updates
        uint64_t seq = 0;
        uint32_t groups = 0;
    };
    struct Dependency {
        idp_Ref<idp_BufStatus> status;
        uint64_t seq = 0;
    };

    wire_ObserverObject(wire_Object* object, int32_t id);
    ~wire_ObserverObject() override;
    void finalize() override;

    int32_t id() const { return id_; }

    wire_Object* getObject() const { return object_ && object_->strong > 0 ? object_ : nullptr; }
    // The tracked object even when it is dead (the weak link keeps it).
    wire_Object* tracked() const { return object_; }
    wire_Version* getVersion() const { return front_; }
    // Newest first, up to and including the first acknowledged one; stops
    // at an entry without a status or version; at most `max`.
    int getVersions(wire_Version** out, int max) const;
    bool hasVersions() const { return !versions_.empty(); }
    // Asks for the lines of the fields that the walk over every record of
    // an observer reads (from id_ to inFlightHi_), a few records ahead.
    void prefetch() const {
        __builtin_prefetch(&id_);
        __builtin_prefetch(reinterpret_cast<const char*>(&inFlightHi_) + 7);
    }
    void prefetchVersion() const {
        if (front_) __builtin_prefetch(reinterpret_cast<const char*>(front_) + 32);
    }
    // The tracked object's counts, main version and flags (its first 64
    // bytes, on one or two lines), which the walk reads before anything
    // else of it.
    void prefetchObject() const {
        if (!object_) return;
        __builtin_prefetch(object_);
        __builtin_prefetch(reinterpret_cast<const char*>(object_) + 63);
    }
    // The block of entries, which processAcks reads.
    void prefetchEntries() const {
        if (versions_.empty()) return;
        const char* block = reinterpret_cast<const char*>(versions_.data());
        __builtin_prefetch(block);
        __builtin_prefetch(block + versions_.size() * sizeof(Entry) - 1);
    }
    // What processAcks then reads through the entries: their statuses, and
    // the reference counts of the versions it may release.
    void prefetchEntryTargets() const {
        for (const Entry& e : versions_) {
            if (e.status) __builtin_prefetch(&e.status->status);
            if (e.version) __builtin_prefetch(reinterpret_cast<const char*>(e.version.get()) + 16);
        }
    }
    int numVersions() const { return static_cast<int>(versions_.size()); }
    // A copy of the entries, newest first.
    std::vector<Entry> versions() const;

    bool createdRemotely() const { return !creationStatus_; }
    void setCreationStatus(idp_BufStatus* status) { creationStatus_ = idp_Ref<idp_BufStatus>::share(status); }
    bool isFullySynced();
    void setIsolated(bool on);
    bool isIsolated() const { return isolated_; }
    void setAckNotify(bool on) { ackNotify_ = on; }
    bool ackNotify() const { return ackNotify_; }
    void forceGroups(uint32_t groups) { forced_ |= groups; }
    uint32_t getForcedGroups() const { return forced_; }
    void clearForcedGroups() { forced_ = 0; }
    bool isDeleted() const { return deleted_; }
    void markDeleted() { deleted_ = true; }

    // A version sent to the peer under a delivery status.
    void addSentVersion(wire_Version* version, idp_BufStatus* status, uint64_t seq, uint32_t groups);
    // A version of a remote object, for the record's first entry.
    void addReceivedVersion(wire_Version* version, uint64_t seq, uint32_t groups);
    // An update received under number `seq`; returns its groups that are
    // newer than what the record holds (0: nothing to apply).
    uint32_t addReceivedUpdate(uint64_t seq, uint32_t groups);
    // Retires the versions in flight of a local object.
    void processAcks(bool peerHasDeferrals, wire_WorldObserver* observer);
    // False when processAcks would change nothing: every entry has a
    // status, none failed, at most one is acknowledged, no creation or
    // callback waits, and none of the entries still in flight was sent under
    // an item number whose status changed (`changed`, sorted spans).
    bool acksMayMatter(const std::vector<wire_PacketLayer::Span>& changed) const {
        if (!settled_ || ackNotify_ || creationStatus_) return true;
        return inFlightHi_ != 0 && wire_PacketLayer::touches(changed, inFlightLo_, inFlightHi_);
    }
    void addDependency(idp_BufStatus* status, uint64_t seq);
    // The item numbers that a deletion of this object must wait for.
    int deletionWaits(std::vector<uint64_t>& out);

    // Saved form. Loading enters the object's main version: acknowledged
    // for a local object (the peer counts as having the saved state),
    // without a status for a remote one. False when the record is cut short.
    void save(wire_GameSaver& out);
    bool load(wire_GameLoader& in);

private:
    void dropAcknowledgedDependencies() {
        if (!dependencies_.empty()) dropAcknowledged();
    }
    void dropAcknowledged();
    // Keeps front_ and the settled summary in step with versions_.
    void versionsChanged();

    // What the walk over every record in every tick reads comes first, in
    // as few cache lines as the record allows.
    int32_t id_;

public:
    float weight = 16.0f;
    // An update of this object was refused as too large (logged once).
    bool refusedLogged = false;

private:
    bool isolated_ = false, deleted_ = false, ackNotify_ = false;
    // Whether the entries were left as processAcks leaves them, and the
    // item numbers of those in flight since (0: none).
    bool settled_ = false;
    uint32_t forced_ = 0;
    // The newest version, read without reaching into the block of entries.
    wire_Version* front_ = nullptr;
    wire_Object* object_ = nullptr; // weak
    idp_Ref<idp_BufStatus> creationStatus_;
    uint64_t inFlightLo_ = 0, inFlightHi_ = 0;
    // Oldest first (the newest at the back); a few entries at most are in
    // flight.
    std::vector<Entry> versions_;
    std::vector<Dependency> dependencies_;

public:
    // The handle given to the game module is this cell's address.
    void* handleCell = this;
};
