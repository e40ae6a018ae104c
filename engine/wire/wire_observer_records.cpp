// The observer's records of the objects it shares with its peer, and its
// section of a saved game.
#include <algorithm>

#include "engine/wire/wire_game_loader.h"
#include "engine/wire/wire_game_saver.h"
#include "engine/wire/wire_messages.h"
#include "engine/wire/wire_object.h"
#include "engine/wire/wire_object_factory.h"
#include "engine/wire/wire_observer.h"
#include "engine/wire/wire_version.h"
#include "engine/wire/wire_world.h"
#include "vorn2/runtime.h"

using namespace wire_status;

// ---- records ---------------------------------------------------------------

wire_ObjectFactory* wire_Observer::objectFactory() const {
    return world_ ? world_->getObjectFactory() : nullptr;
}

idp_Ref<wire_ObserverObject> wire_Observer::newObserverObject(wire_Object* object, int32_t id) {
    return idp_Ref<wire_ObserverObject>::fresh(new wire_ObserverObject(object, id));
}

// Doubling spares a resize for each new key: with 8 slots, key 8 gives max(9, 16) = 16, while key
// 40 gives 41.
void wire_Observer::setSlot(wire_Object* object, wire_ObserverObject* record) {
    // Grown to the keys this observer's objects use, not the process's
    // whole key range.
    size_t key = object->getKey();
    if (key >= bySlot_.size()) bySlot_.resize(std::max(key + 1, bySlot_.size() * 2), nullptr);
    bySlot_[key] = record;
}

// A filled slot is not proof enough: the record must not be marked deleted and must still name
// this very object. Otherwise the answer is null, as it is for a key past the end of the table.
wire_ObserverObject* wire_Observer::slotRecord(wire_Object* object) const {
    if (!object || object->getKey() >= bySlot_.size()) return nullptr;
    wire_ObserverObject* r = bySlot_[object->getKey()];
    return r && !r->isDeleted() && r->getObject() == object ? r : nullptr;
}

wire_ObserverObject* wire_Observer::getObserverObject(wire_Object* object) const { return slotRecord(object); }

bool wire_Observer::createdRemotely(wire_Object* object) const {
    wire_ObserverObject* r = slotRecord(object);
    return r && r->createdRemotely();
}

void wire_Observer::setAckNotify(wire_Object* object, bool on) {
    if (wire_ObserverObject* r = slotRecord(object)) r->setAckNotify(on);
}

wire_ObserverObject* wire_Observer::recordById(int32_t id) const {
    auto it = recordIndex_.find(id);
    return it == recordIndex_.end() ? nullptr : it->second;
}

// byId_ owns the record and recordIndex_ keeps a plain pointer for lookups, so the two maps must
// change together. The pointer is taken before the reference is moved from.
void wire_Observer::putRecord(int32_t id, idp_Ref<wire_ObserverObject> record) {
    recordIndex_[id] = record.get();
    byId_[id] = std::move(record);
}

// Takes the record out of the slot table, both lists and both maps. The slot is cleared only if it
// still points here, since another record may have taken over the key.
void wire_Observer::removeRecord(wire_ObserverObject* record) {
    if (wire_Object* o = record->tracked())
        if (o->getKey() < bySlot_.size() && bySlot_[o->getKey()] == record) bySlot_[o->getKey()] = nullptr;
    std::erase(live_, record);
    std::erase(netStatic_, record);
    // The id is read out first because the last erase can destroy the record.
    int32_t id = record->id();
    recordIndex_.erase(id);
    byId_.erase(id); // may release the record
}

size_t wire_Observer::numDeferrals() const { return deferrals_.waiting(); }

// Queues a creation and holds a reference to the object meanwhile. The map goes by object key, so
// adding an object twice leaves one entry. False means the object was not eligible or already has
// a record.
bool wire_Observer::objectAdded(wire_Object* object) {
    if (!object || !object->isLocal() || object->isDead() || !object->isValidFor(this) || slotRecord(object))
        return false;
    pendingCreations_[object->getKey()] = idp_Ref<wire_Object>::share(object);
    return true;
}

// With a record the deletion is queued for the peer. Without one, dropping the pending creation is
// enough, and nothing about the object is queued.
void wire_Observer::objectDeleted(wire_Object* object) {
    if (!object || object->isRemote()) return;
    if (wire_ObserverObject* r = slotRecord(object)) {
        pendingDeletions_[r->id()] = idp_Ref<wire_ObserverObject>::share(r);
        r->markDeleted();
        std::erase(live_, r);
        std::erase(netStatic_, r);
        return;
    }
    pendingCreations_.erase(object->getKey());
}

void wire_Observer::forceGroups(wire_Object* object, uint32_t groups) {
    if (wire_ObserverObject* r = slotRecord(object)) r->forceGroups(groups);
}

// A live record counts as pending until its object is known to be created remotely, so taking a
// creation off the queue does not by itself make this false.
bool wire_Observer::areCreationsPending() const {
    if (!pendingCreations_.empty() || !netStatic_.empty()) return true;
    for (wire_ObserverObject* r : live_)
        if (!r->createdRemotely()) return true;
    return false;
}

bool wire_Observer::isFullySynced() {
    if (!pendingCreations_.empty() || !pendingDeletions_.empty() || !netStatic_.empty() || layer_.messagesQueued())
        return false;
    for (auto& [id, r] : byId_)
        if (!r->isFullySynced()) return false;
    return true;
}

// ---- saved games ----------------------------------------------------------------

bool wire_Observer::save(wire_GameSaver& out) {
    // The queues of pending work are not written to the save, so saving is refused until they are
    // empty.
    if (!isFullySynced()) return false;
    ids_.save(out);
    uint32_t count = static_cast<uint32_t>(byId_.size());
    // Low byte first on any machine: 300 is written as 2C 01 00 00.
    uint8_t word[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
    out.write(word, 4);
    for (auto& [id, r] : byId_) r->save(out);
    out.writeVarint(static_cast<uint32_t>(pendingIds_.size()));
    for (int32_t id : pendingIds_) out.writeSignedVarint(id);
    for (const std::string* text : {&greeting_, &peerGreeting_, &goodbye_, &peerGoodbye_}) out.writeString(text->c_str());
    return true;
}

bool wire_Observer::load(wire_GameLoader& in) {
    if (!isFullySynced() || !byId_.empty() || !ids_.load(in)) return false;
    uint8_t word[4];
    int32_t got = 0;
    in.read(word, 4, &got);
    uint32_t count = uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
    // The count comes from the input, so it is held to the number of bytes left before it drives
    // the loop.
    if (got != 4 || count > static_cast<uint64_t>(std::max<int64_t>(in.remaining(), 0))) return false;
    for (uint32_t i = 0; i < count; ++i) {
        idp_Ref<wire_ObserverObject> r = newObserverObject(nullptr, 0);
        if (!r->load(in) || r->id() == 0) return false;
        wire_Object* o = r->getObject();
        // Records with positive ids need both an object and versions. Negative ids are the peer's
        // objects; if such an object is missing, just its id is kept.
        if (r->id() > 0) {
            if (!o || !r->hasVersions()) return false;
        } else if (!o) {
            pendingIds_.insert(r->id());
            continue;
        } else {
            o->setOwner(this);
        }
        setSlot(o, r.get());
        if (r->id() > 0 && !o->isNetStatic()) live_.push_back(r.get());
        // Copied first: in the call below, the move into the parameter could happen before an
        // r->id() argument was read.
        int32_t id = r->id();
        putRecord(id, std::move(r));
    }
    uint32_t pending = in.readVarint();
    if (pending > static_cast<uint64_t>(std::max<int64_t>(in.remaining(), 0))) return false;
    for (uint32_t i = 0; i < pending; ++i) pendingIds_.insert(in.readSignedVarint());
    // The four texts come back in the order save writes them.
    for (std::string* text : {&greeting_, &peerGreeting_, &goodbye_, &peerGoodbye_})
        if (!in.readString(*text)) return false;
    return true;
}
