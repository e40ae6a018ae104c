// Object replication through an observer: which local objects the peer
// gets, the ranking of each frame's creations, updates and deletions for the
// packet writer, and what arrives from the peer, with the deferral of items
// that come before what they need.
#include <algorithm>
#include <cstring>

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

namespace {
constexpr int ACKED = idp_BufStatusValue::RECEIVED;
constexpr uint32_t kAll = 0xFFFFFFFFu;
// Both marks sit on the objects themselves while buildCandidates runs: the first on creations
// waiting to be sent, the second on those of them that another item refers to. They are taken off
// again before it ends.
constexpr uint32_t kCandidateMark = wire_Object::kSyncMarkA;
constexpr uint32_t kReferencedMark = wire_Object::kSyncMarkB;

// A handle sits in an image as four bytes, low byte first, and putHandle writes the same order.
// Reading byte by byte puts no alignment demand on p.
uint32_t readHandle(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void putHandle(std::vector<uint8_t>& out, uint32_t h) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(h >> (8 * i)));
}
// The ranking value for the sort and for the boosting of references, so a zero in either factor
// puts a candidate at zero.
float score(const wire_SendCandidate& c) { return c.priority * c.relevance; }
} // namespace

// ---- records ---------------------------------------------------------------

wire_ObjectFactory* wire_Observer::objectFactory() const {
    return world_ ? world_->getObjectFactory() : nullptr;
}

idp_Ref<wire_ObserverObject> wire_Observer::newObserverObject(wire_Object* object, int32_t id) {
    return idp_Ref<wire_ObserverObject>::fresh(new wire_ObserverObject(object, id));
}

// Makes the table cover the whole key range, so that take can index it by an object's key without
// a check of its own. It grows the table but does not shrink it.
void wire_Observer::growSlots() {
    size_t n = std::max<size_t>(wire_Object::numKeys(), world_ ? world_->objectsEnd() : 0);
    if (bySlot_.size() < n) bySlot_.resize(n, nullptr);
}

// A slot counts only if its record is not marked deleted and still names this very object. Once
// objectDeleted has marked a record, callers here see the object as having none.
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
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second.get();
}

// The slot is cleared only if it still points to this record, as another may hold the same key by
// now. byId_ goes last because dropping its reference can destroy the record that the lines above
// use.
void wire_Observer::removeRecord(wire_ObserverObject* record) {
    if (wire_Object* o = record->tracked())
        if (o->getKey() < bySlot_.size() && bySlot_[o->getKey()] == record) bySlot_[o->getKey()] = nullptr;
    std::erase(live_, record);
    std::erase(netStatic_, record);
    byId_.erase(record->id()); // may release the record
}

// Counts items still held back, unlike the size of bufferDeferrals_, which can include finished
// ones.
size_t wire_Observer::numDeferrals() const { return waitingDeferrals_; }

// Queues the object for buildCandidates, with a reference that keeps it while it waits. An id and
// a record are not made until take picks it for a packet.
bool wire_Observer::objectAdded(wire_Object* object) {
    if (!object || !object->isLocal() || object->isDead() || !object->isValidFor(this) || slotRecord(object))
        return false;
    pendingCreations_[object->getKey()] = idp_Ref<wire_Object>::share(object);
    return true;
}

// The record is shared into pendingDeletions_, where buildCandidates picks it up, and leaves the
// lists of living objects. An object with no record was not yet taken for a packet, so forgetting
// its creation is enough.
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

// A live record counts until its object is known to be created remotely, so the answer can stay
// true after the creation queue has run empty.
bool wire_Observer::areCreationsPending() const {
    if (!pendingCreations_.empty() || !netStatic_.empty()) return true;
    for (wire_ObserverObject* r : live_)
        if (!r->createdRemotely()) return true;
    return false;
}

// Cheap checks of the queues come first; the walk over the records runs only when they are all
// empty.
bool wire_Observer::isFullySynced() {
    if (!pendingCreations_.empty() || !pendingDeletions_.empty() || !netStatic_.empty() || layer_.messagesQueued())
        return false;
    for (auto& [id, r] : byId_)
        if (!r->isFullySynced()) return false;
    return true;
}

// ---- wire form of version data ------------------------------------------

std::vector<wire_Object*> wire_Observer::references(wire_Version* version) const {
    // fix[0] is the number of references and fix[1] onward are the byte offsets of their handles
    // in the image. Handles that resolve to no object are left out, so the result can be shorter
    // than fix[0], and it can name one object twice.
    std::vector<wire_Object*> out;
    const int* fix = version->getFixups();
    if (!fix || !version->getImage()) return out;
    for (int i = 1; i <= fix[0]; ++i)
        if (wire_Object* o = wire_Object::fromHandle(readHandle(version->getImage() + fix[i]))) out.push_back(o);
    return out;
}

// Turns an image into its wire form by replacing local handles, which mean nothing to the peer,
// with record ids. The form is the number of references, their offsets, then the image with a
// varint id in place of each handle. A 12-byte image with one handle at offset 4 and id 7 becomes
// 1, 4, four bytes, 7, four bytes: 11 bytes in all.
void wire_Observer::wireData(wire_Version* version, std::vector<uint8_t>& out) const {
    out.clear();
    const uint8_t* image = version->getImage();
    const int* fix = version->getFixups();
    size_t length = version->getImageLength();
    // Without references the image goes out as it is, with no leading count; the low bit of the
    // item header tells the reader which form it gets.
    if (!fix || fix[0] == 0) {
        out.assign(image, image + length);
        return;
    }
    wire::PacketWriter w(out);
    w.varint32(static_cast<uint32_t>(fix[0]));
    for (int i = 1; i <= fix[0]; ++i) w.varint32(static_cast<uint32_t>(fix[i]));
    size_t at = 0;
    for (int i = 1; i <= fix[0]; ++i) {
        size_t slot = static_cast<size_t>(fix[i]);
        // The stretch between two handles is copied as it stands. This needs the offsets in rising
        // order, at least 4 apart, or the unsigned difference would wrap.
        w.bytes(image + at, slot - at);
        wire_Object* o = wire_Object::fromHandle(readHandle(image + slot));
        wire_ObserverObject* r = o ? slotRecord(o) : nullptr;
        // Zero stands for no object, and also for an object that has no record with this observer.
        w.varint32(r ? static_cast<uint32_t>(r->id()) : 0);
        at = slot + 4;
    }
    w.bytes(image + at, length - at);
}

// Works out the length of wireData's result without building it, so the two must follow the same
// layout. For the 12-byte image with one handle at 4 and id 7 it gives 12 + 1 + 1 - 4 + 1 = 11.
size_t wire_Observer::wireDataSize(wire_Version* version) const {
    const int* fix = version->getFixups();
    size_t n = version->getImageLength();
    if (!fix || fix[0] == 0) return n;
    n += wire::varintSize(static_cast<uint32_t>(fix[0]));
    for (int i = 1; i <= fix[0]; ++i) {
        n += wire::varintSize(static_cast<uint32_t>(fix[i]));
        wire_Object* o = wire_Object::fromHandle(readHandle(version->getImage() + fix[i]));
        wire_ObserverObject* r = o ? slotRecord(o) : nullptr;
        // An object with no record yet may be given an id before the data is written, so it is
        // counted at 5 bytes, the longest 32-bit varint. The result is then an upper bound, not
        // the exact length.
        n = n - 4 + (o && !r ? 5 : wire::varintSize(r ? static_cast<uint32_t>(r->id()) : 0));
    }
    return n;
}

// The waits are sent as distances back from S, so their size depends on the packet and is worked
// out per packet. Adding 1 to the doubled id cannot lengthen the varint, so the size holds with or
// without the flag bit.
size_t wire_Observer::deletionItemSize(wire_ObserverObject* record, uint64_t S) {
    std::vector<uint64_t> waits;
    size_t n = wire::varintSize(static_cast<uint32_t>(record->id()) * 2 + 1);
    if (record->deletionWaits(waits)) {
        n += wire::varintSize(waits.size());
        for (uint64_t d : waits) n += wire::varintSize(S - d);
    }
    return n;
}

// ---- candidates --------------------------------------------------------------

void wire_Observer::retire(wire_ObserverObject* record) { record->processAcks(layer_.peerHoldsDeferrals(), this); }

// Runs one frame: build the ranked lists, let _sendPacket draw from them, then empty them. Without
// a world, or once syncedAnnounced_ is set, the packet goes out with no new candidates.
void wire_Observer::syncOutbound() {
    if (!transport_ || id_ == 0 || !(status_ & SENDABLE) || !bw_.budgetsLeft()) return;
    if (syncedAnnounced_ || !world_) {
        _sendPacket(0);
        return;
    }
    buildCandidates();
    _sendPacket(0);
    for (int k = 0; k < 3; ++k) {
        auto& list = candidates_[k];
        size_t used = list.size();
        // The candidates hold plain pointers to objects and records, so they must not outlast the
        // frame.
        list.clear();
        // Gives memory back after a burst: with room for 128 and 20 used, 20 is at most 32, so the
        // list shrinks and reserves 40. Lists with room for 32 or fewer are left alone.
        if (list.capacity() > 32 && used <= list.capacity() / 4) list.shrink_to_fit(), list.reserve(used * 2);
        nextCandidate_[k] = 0;
    }
}

// Fills the three candidate lists. The order matters: pending creations are marked first so that
// updates and other creations can flag the ones they refer to, boosts follow when all scores are
// known, and sorting comes last because the boosts use list positions.
void wire_Observer::buildCandidates() {
    growSlots();
    const bool peerDeferrals = layer_.peerHoldsDeferrals();
    u_Time gameNow = u_Clock_sample(kClockGame);
    auto& creations = candidates_[CREATION];
    auto& updates = candidates_[UPDATE];
    auto& deletions = candidates_[DELETION];
    std::vector<size_t> updateBoosters, creationBoosters;

    for (auto it = pendingCreations_.begin(); it != pendingCreations_.end();) {
        wire_Object* o = it->second.get();
        // The object may have changed since objectAdded took it, so the same conditions are tested
        // again, and those that fail leave the queue unmarked.
        if (o->isRemote() || o->isDead() || !o->isValidFor(this)) {
            it = pendingCreations_.erase(it);
            continue;
        }
        o->flags |= kCandidateMark;
        ++it;
    }

    // Records of net-static objects are watched only until their creation is known to have
    // arrived; after that they leave the list. This pass is skipped when the peer can hold
    // deferrals.
    if (!peerDeferrals) {
        std::vector<wire_ObserverObject*> keep;
        for (wire_ObserverObject* r : netStatic_) {
            if (!r->getObject()) continue;
            retire(r);
            if (!r->createdRemotely()) keep.push_back(r);
        }
        netStatic_ = std::move(keep);
    }

    std::vector<wire_ObserverObject*> stillLive;
    for (wire_ObserverObject* r : live_) {
        retire(r);
        wire_Object* o = r->getObject();
        // Catches objects that ended or stopped being valid for this observer without a call to
        // objectDeleted. They take the same way out, and this loop drops them from live_ by not
        // copying them to stillLive.
        if (!o || o->isRemote() || o->isDead() || !o->isValidFor(this)) {
            r->markDeleted();
            pendingDeletions_[r->id()] = idp_Ref<wire_ObserverObject>::share(r);
            continue;
        }
        stillLive.push_back(r);
        wire_Version* v = r->getVersion();
        wire_Version* main = o->getMainVersion();
        if (!v || !main) continue;
        // A negative difference is treated as not worked out yet, so the version is brought up to
        // the present game time before it is compared.
        if (v->getDifference() < 0) {
            if (syncLists_) syncLists_->touchVersion(v);
            v->ageTo(gameNow);
            v->computeDifference();
        }
        uint32_t forced = r->getForcedGroups();
        // The peer holds the main version itself: nothing can differ.
        if ((v->getDifference() <= 0 && !forced) || v == main) continue;
        // An image that is already there is used again. Forced groups call for a new one, since
        // the old image may have been made without them.
        if ((!v->getImage() || forced) && !v->serialize(main, forced)) continue;
        wire_SendCandidate c;
        c.object = o;
        c.record = r;
        c.version = v;
        c.priority = v->getDifference() * r->weight;
        c.relevance = o->getRelevance(this, 1);
        c.dataSize = wireDataSize(v);
        bool refs = v->getFixups() && v->getFixups()[0] > 0;
        // The receiver needs the length to hold an item back or to undo references. An update may
        // arrive before its object's creation, so the length stays in until the creation is known
        // to have arrived.
        bool lengthField = refs || !r->createdRemotely();
        c.dataLength = lengthField ? static_cast<int>(c.dataSize) : -1;
        // The 3 stands for both header flags, which cannot change the varint's length. With id 40,
        // a length field and 200 data bytes, the header value 163 takes 2 bytes and the length 2,
        // giving 204.
        c.itemSize = wire::varintSize(static_cast<uint32_t>(r->id()) * 4 + 3) +
                     (lengthField ? wire::varintSize(c.dataSize) : 0) + c.dataSize;
        // An item too large for a packet is passed over, but its record stays in live_ and is
        // tried again next time. refusedLogged keeps the message to one per record.
        if (c.itemSize > wire_packet::MAX_ITEM) {
            if (!r->refusedLogged)
                slog("*** wire_Observer::syncOutbound: Error - update of %s (%zu bytes) does not fit into a packet.",
                     o->getTypeName(), c.itemSize);
            r->refusedLogged = true;
            continue;
        }
        bool marks = false;
        for (wire_Object* ref : references(v))
            if (ref->flags & kCandidateMark) ref->flags |= kReferencedMark, marks = true;
        updates.push_back(c);
        // Positions are kept rather than pointers, because push_back can move the list's elements.
        if (marks) updateBoosters.push_back(updates.size() - 1);
    }
    live_ = std::move(stillLive);

    for (auto& [id, r] : pendingDeletions_) {
        retire(r.get());
        wire_Object* o = r->getObject();
        wire_SendCandidate c;
        c.object = o;
        c.record = r.get();
        // A record whose object is already gone has nothing to ask for a priority, so fixed values
        // stand in. No size is set here, because it depends on the packet; head works it out.
        c.priority = (o ? o->diffDelete() : 900.0f) * r->weight;
        c.relevance = o ? o->getRelevance(this, 2) : 1.0f;
        deletions.push_back(c);
    }

    // A pass of its own, ahead of the one that builds the candidates: an object may be referred to
    // by a creation that comes later in the map, and the next loop must find its mark already set.
    for (auto& [key, ref] : pendingCreations_) {
        wire_Object* o = ref.get();
        wire_Version* main = o->getMainVersion();
        if (!main) continue;
        if (!main->getImage()) {
            if (syncLists_) syncLists_->touchVersion(main);
            main->computeDifference();
            // A creation carries the complete state, hence all groups. If it fails, the creation
            // stays pending and is passed over below for want of an image.
            if (!main->serialize(main, kAll)) continue;
        }
        for (wire_Object* r : references(main))
            if (r->flags & kCandidateMark) r->flags |= kReferencedMark;
    }

    // A creation that is no longer pending may be logged again.
    std::erase_if(oversizeLogged_, [&](uint16_t key) { return !pendingCreations_.count(key); });
    // Finds a referenced creation's position in the list, so that the boost can raise its score.
    std::map<wire_Object*, size_t> creationIndex;
    for (auto it = pendingCreations_.begin(); it != pendingCreations_.end();) {
        wire_Object* o = it->second.get();
        wire_Version* main = o->getMainVersion();
        float relevance = o->getRelevance(this, 0);
        // Negative relevance takes the creation off the queue, while zero merely leaves it out
        // this time. The marks must go before the erase, since the final clearing loop visits only
        // what is still pending.
        if (relevance < 0) {
            o->flags &= ~(kCandidateMark | kReferencedMark);
            it = pendingCreations_.erase(it);
            continue;
        }
        ++it;
        if (relevance == 0 || !main || !main->getImage()) continue;
        wire_SendCandidate c;
        c.object = o;
        c.version = main;
        c.priority = 1.0f * o->diffNew();
        c.relevance = relevance;
        c.dataSize = wireDataSize(main);
        bool refs = main->getFixups() && main->getFixups()[0] > 0;
        // A creation without references waits for nothing, so the receiver has no cause to hold it
        // back and can do without a length.
        c.dataLength = refs ? static_cast<int>(c.dataSize) : -1;
        // The id is not allocated until take, so its header is counted at the full 5 bytes of a
        // 32-bit varint.
        c.itemSize = 5 + wire::varintSize(static_cast<uint32_t>(o->getType())) +
                     (refs ? wire::varintSize(c.dataSize) : 0) + c.dataSize;
        if (c.itemSize > wire_packet::MAX_ITEM) {
            if (oversizeLogged_.insert(o->getKey()).second)
                slog("*** wire_Observer::syncOutbound: Error - creation of %s (%zu bytes) does not fit into a packet.",
                     o->getTypeName(), c.itemSize);
            continue;
        }
        creations.push_back(c);
        if (o->flags & kReferencedMark) creationIndex[o] = creations.size() - 1;
        bool marks = false;
        for (wire_Object* r : references(main))
            if (r->flags & kReferencedMark) marks = true;
        if (marks) creationBoosters.push_back(creations.size() - 1);
    }

    // A referenced object goes just before the items that refer to it; a
    // few passes carry the boost down chains of references.
    for (int pass = 0; pass < 4; ++pass) {
        bool changed = false;
        auto boost = [&](const wire_SendCandidate& b) {
            for (wire_Object* r : references(b.version)) {
                if (!(r->flags & kReferencedMark)) continue;
                auto at = creationIndex.find(r);
                if (at == creationIndex.end()) continue;
                wire_SendCandidate& c = creations[at->second];
                // An equal score is not enough, since the referenced object has to sort ahead.
                // With priority 2 and relevance 1 the item scores 2.0; the object it needs takes
                // priority 2 and relevance 1.1, so 2.2.
                if (&c == &b || score(c) > score(b)) continue;
                c.priority = b.priority;
                c.relevance = b.relevance + 0.1f;
                changed = true;
            }
        };
        for (size_t i : updateBoosters) boost(updates[i]);
        for (size_t i : creationBoosters) boost(creations[i]);
        if (!changed) break;
    }

    // The marks are on objects that outlive this call, and a leftover one would pass for a pending
    // creation in the next build.
    for (auto& [key, ref] : pendingCreations_) ref->flags &= ~(kCandidateMark | kReferencedMark);
    // The stable sort leaves equal scores in the order they were added, which for updates is the
    // order of live_.
    for (auto& list : candidates_)
        std::stable_sort(list.begin(), list.end(),
                         [](const wire_SendCandidate& a, const wire_SendCandidate& b) { return score(a) > score(b); });
}

// Shows the best candidate of a kind without using it up; false means the kind has run out. For a
// creation, fitSize counts the data without its header.
bool wire_Observer::head(int kind, uint64_t S, Head& out) {
    if (nextCandidate_[kind] >= candidates_[kind].size()) return false;
    wire_SendCandidate& c = candidates_[kind][nextCandidate_[kind]];
    out.score = score(c);
    if (kind == DELETION) {
        out.size = out.fitSize = deletionItemSize(c.record, S);
    } else {
        out.size = c.itemSize;
        out.fitSize = kind == CREATION ? c.dataSize : c.itemSize;
    }
    return true;
}

// Moves the best candidate to the taken list, where writeTaken finds it. The caller must have seen
// head succeed for this kind, as the position is not checked here.
void wire_Observer::take(int kind) {
    wire_SendCandidate c = candidates_[kind][nextCandidate_[kind]++];
    // The first taking of a creation gives it an id and a record. Once the slot is set, wireData
    // can write this id into other items that refer to the object.
    if (kind == CREATION && !c.record) {
        int32_t id = ids_.allocate();
        idp_Ref<wire_ObserverObject> r = newObserverObject(c.object, id);
        r->weight = 1.0f;
        // The slot is indexed without a check on the next line, so the table has to cover the key
        // first.
        growSlots();
        bySlot_[c.object->getKey()] = r.get();
        (c.object->isNetStatic() ? netStatic_ : live_).push_back(r.get());
        c.record = r.get();
        byId_[id] = std::move(r);
        pendingCreations_.erase(c.object->getKey());
    }
    taken_[kind].push_back(c);
}

// Writes one creation or update and notes in the record what was sent, so that a later
// acknowledgement can be matched to it. Two statuses are passed because an update and the
// references in it are tracked separately.
void wire_Observer::writeObjectItem(wire::PacketWriter& out, wire_SendCandidate& c, bool creation, uint64_t number,
                                    idp_BufStatus* status, idp_BufStatus* content) {
    std::vector<uint8_t> data;
    wireData(c.version, data);
    bool refs = c.version->getFixups() && c.version->getFixups()[0] > 0;
    bool lengthField = c.dataLength >= 0;
    // The id is shifted up two bits to make room for the flags: id 5 with references and a length
    // gives 20 + 1 + 2 = 23.
    out.varint32(static_cast<uint32_t>(c.record->id()) * 4 | (refs ? 1 : 0) | (lengthField ? 2 : 0));
    if (creation) out.varint32(static_cast<uint32_t>(c.object->getType()));
    if (lengthField) out.varint32(static_cast<uint32_t>(data.size()));
    out.bytes(data.data(), data.size());

    wire_Version* main = c.object->getMainVersion();
    // A creation covers all groups of the main version; an update covers those in its image plus
    // the ones forced on the record.
    uint32_t groups = creation ? main->getGroups() : (c.version->getGroups() | c.record->getForcedGroups());
    c.record->addSentVersion(main, status, number, groups);
    if (creation) c.record->setCreationStatus(status);
    if (c.object->isChanged()) {
        c.object->clearChanged();
        if (syncLists_) syncLists_->objectSent(c.object);
    }
    // The content status: a copy sent again acknowledges the item's number
    // even when it leaves an update out.
    for (wire_Object* ref : references(c.version))
        if (wire_ObserverObject* rr = slotRecord(ref)) rr->addDependency(content, number);
}

// Numbers the items of one kind in a row from firstNumber, in the order they were taken. The
// receiver's deferrals go by these numbers, so each item must use up exactly one.
void wire_Observer::writeTaken(int kind, wire::PacketWriter& out, uint64_t S, uint64_t firstNumber,
                               const wire_SentStatuses& statuses) {
    uint64_t number = firstNumber;
    for (wire_SendCandidate& c : taken_[kind]) {
        if (kind == CREATION) {
            writeObjectItem(out, c, true, number, statuses.content.get(), statuses.content.get());
            c.object->createdIn(this);
        } else if (kind == UPDATE) {
            writeObjectItem(out, c, false, number, statuses.updates.get(), statuses.content.get());
        } else {
            std::vector<uint64_t> waits;
            c.record->deletionWaits(waits);
            // Here the id moves up a single bit, the flag for waits: id 5 with waits gives 11. A
            // wait on number 97 with S = 100 is then sent as 3.
            out.varint32(static_cast<uint32_t>(c.record->id()) * 2 | (waits.empty() ? 0 : 1));
            if (!waits.empty()) {
                out.varint32(static_cast<uint32_t>(waits.size()));
                for (uint64_t d : waits) out.varint32(static_cast<uint32_t>(S - d));
            }
            if (c.object) c.object->deletedIn(this);
            // The next two lines drop references to the record, so this one keeps it in being
            // until removeRecord is done with it.
            idp_Ref<wire_ObserverObject> keep = idp_Ref<wire_ObserverObject>::share(c.record);
            pendingDeletions_.erase(c.record->id());
            removeRecord(c.record);
        }
        ++number;
    }
    taken_[kind].clear();
}

// Moves each position to the end of its list, so that head reports nothing more from this frame's
// candidates, and drops whatever was taken but not written.
void wire_Observer::endPacket() {
    for (int k = 0; k < 3; ++k) {
        nextCandidate_[k] = candidates_[k].size();
        taken_[k].clear();
    }
}

// ---- receiving ----------------------------------------------------------------

bool wire_Observer::holdsDeferrals() const { return waitingDeferrals_ > 0; }

// Handles a creation or update that has just arrived or is being tried again by reprocess. If
// something it needs is unknown, its bytes are set aside; otherwise it is applied and whatever
// waited for it is released. False means the item was refused.
bool wire_Observer::processObjectItem(wire::PacketReader& in, const uint8_t* itemStart, uint32_t k, uint64_t S,
                                      uint64_t number, bool creation) {
    uint32_t st = wire_status::state(status_);
    if (st == CONNECTING || st == CHALLENGE_WAIT || !world_) return false;
    // The sender's positive id becomes negative here, which keeps the peer's objects apart from
    // this side's own in byId_. A header of 23 gives -5.
    const int32_t id = -static_cast<int32_t>(k >> 2);
    const bool refs = k & 1, lengthField = k & 2;
    uint32_t typeId = 0, length = 0;
    if (creation && !in.varint32(typeId)) return false;
    if (lengthField && (!in.varint32(length) || length > in.remaining())) return false;
    const uint8_t* dataBegin = in.position();
    // Without a length the item's end is not known yet; the data may run up to the packet's end,
    // and the object's own reading shows where it stops.
    const uint8_t* dataEnd = lengthField ? dataBegin + length : in.end();
    // These ids came from a saved game without an object, so there is nothing to create or update;
    // processDeletion is where such an id is given up.
    if (pendingIds_.count(id)) return false;
    wire_ObserverObject* record = recordById(id);
    if (creation && record) return false;

    std::vector<uint8_t> rebuilt;
    std::vector<int32_t> missing;
    const uint8_t* data = dataBegin;
    const uint8_t* end = dataEnd;
    if (refs) {
        if (!lengthField) return false;
        wire::PacketReader r(dataBegin, dataEnd);
        uint32_t count;
        // An offset takes at least one byte, so a count above the bytes left cannot be right.
        // Checking first keeps the count from driving a huge allocation.
        if (!r.varint32(count) || count > r.remaining()) return false;
        std::vector<uint32_t> offsets(count);
        for (uint32_t i = 0; i < count; ++i) {
            if (!r.varint32(offsets[i]) || (i && offsets[i] < offsets[i - 1] + 4)) return false;
        }
        for (uint32_t off : offsets) {
            // Keeps the subtraction on the next lines from going below zero.
            if (off < rebuilt.size()) return false;
            const uint8_t* view;
            if (!r.bytes(off - rebuilt.size(), view)) return false;
            rebuilt.insert(rebuilt.end(), view, view + (off - rebuilt.size()));
            uint32_t v;
            if (!r.varint32(v)) return false;
            wire_Object* target = nullptr;
            // Zero is a null reference. An unknown id is listed once however often it appears, and
            // the item will wait for it; a known record whose object is gone gives a null handle.
            if (v) {
                int32_t refId = -static_cast<int32_t>(v);
                if (wire_ObserverObject* rr = recordById(refId))
                    target = rr->getObject();
                else if (std::find(missing.begin(), missing.end(), refId) == missing.end())
                    missing.push_back(refId);
            }
            putHandle(rebuilt, target ? target->handle() : 0);
        }
        // What follows the last reference is copied unchanged, and the result has the layout of a
        // local image again, with this side's handles in it.
        rebuilt.insert(rebuilt.end(), r.position(), dataEnd);
        data = rebuilt.data();
        end = data + rebuilt.size();
    }
    // An update for an unknown object waits for the creation in the same way as for a missing
    // reference.
    if (!creation && !record && std::find(missing.begin(), missing.end(), id) == missing.end()) missing.push_back(id);
    if (!missing.empty()) {
        if (!lengthField) {
            slog("*** wire_Observer::_processUpdateBuffer: Error - Cannot defer. No data length supplied.");
            return false;
        }
        // The bytes are kept from the header on, so that reprocess can read the item from the
        // start once the missing objects exist. The skip then moves the reader on to the next
        // item.
        if (!deferItem(creation ? 0 : 1, id, S, number, itemStart, dataEnd, missing, {}, nullptr)) return false;
        return in.skip(static_cast<size_t>(dataEnd - in.position()));
    }

    const uint8_t* cursor = data;
    if (creation) {
        // Bounds what a peer can make this side hold; processDeletion lowers the count again.
        if (remoteObjects_ >= kMaxRemoteObjects) {
            slog("*** wire_Observer::_processUpdateBuffer: Error - peer created more than %zu objects.",
                 kMaxRemoteObjects);
            return false;
        }
        wire_ObjectFactory* factory = objectFactory();
        wire_Object* object = factory ? factory->createObject(static_cast<int>(typeId), &cursor, end, 0) : nullptr;
        if (!object) {
            slog("*** wire_Observer::_processUpdateBuffer: Error - Could not create incoming object.");
            return false;
        }
        // A newly made object is born: its first reference only makes it
        // live, and that reference is the one handed to us.
        if (std::strcmp(object->stateName(), "born") == 0) object->ref();
        object->setOwner(this);
        idp_Ref<wire_ObserverObject> r = newObserverObject(object, id);
        // The state that came with the creation is recorded under the item's number for all
        // groups, so later updates can be compared with it.
        if (object->getMainVersion()) r->addReceivedVersion(object->getMainVersion(), number, kAll);
        byId_[id] = r;
        growSlots();
        if (object->getKey() < bySlot_.size()) bySlot_[object->getKey()] = r.get();
        ++remoteObjects_;
        world_->giveObject(object);
        object->createdFrom(this);
        // The reference that came with the new object is given up last, after the calls that still
        // use it.
        object->deref();
    } else {
        wire_Object* object = record->getObject();
        wire_Version* v = record->getVersion();
        if (!object || !v) {
            if (!lengthField) return false;
            cursor = end; // the object is gone here; its data is left
        } else {
            uint32_t groups = object->peekUpdateGroups(data, end);
            // Updates can arrive out of order. The mask that comes back is passed to unserialize,
            // so it decides which of the groups in the data are taken over.
            uint32_t newer = record->addReceivedUpdate(number, groups);
            v = record->getVersion();
            if (!v->unserialize(0, &cursor, end, newer)) return false;
        }
    }
    // With a length the object must have read exactly that much; without one, it merely must not
    // have run past the end.
    if (lengthField ? cursor != end : cursor > end) return false;
    // With references the cursor points into the rebuilt copy, not the packet, so the skip has to
    // be measured from dataEnd.
    if (!in.skip(static_cast<size_t>((refs ? dataEnd : cursor) - in.position()))) return false;
    // Items waiting for the object are released before those waiting for this number. When
    // reprocess made this call, drainReady returns at once and the loop already running picks them
    // up.
    if (creation) releaseCreationDeferrals(id);
    releaseNumber(number);
    return drainReady();
}

// Deletes a peer's object once nothing that may still need it is outstanding. Until then the
// deletion is set aside, tied to the numbers it waits for and to a group of held items, if there
// is one.
bool wire_Observer::processDeletion(wire::PacketReader& in, uint64_t S, uint64_t number) {
    uint32_t st = wire_status::state(status_);
    if (st == CONNECTING || st == CHALLENGE_WAIT) return false;
    const uint8_t* itemStart = in.position();
    uint32_t k;
    if (!in.varint32(k)) return false;
    const int32_t id = -static_cast<int32_t>(k >> 1);
    std::vector<uint64_t> deps;
    if (k & 1) {
        uint32_t n;
        if (!in.varint32(n) || n > in.remaining()) return false;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t d;
            // Waits arrive as distances back from S: with S = 100, a 3 means number 97. A distance
            // above S would go below zero and is refused.
            if (!in.varint32(d) || d > S) return false;
            deps.push_back(S - d);
        }
    }
    std::vector<uint64_t> waits;
    auto wait = [&](uint64_t n) {
        if (std::find(waits.begin(), waits.end(), n) == waits.end()) waits.push_back(n);
    };
    for (uint64_t d : deps) {
        if (!layer_.received().isReceived(d)) wait(d);
    }
    wire_DeferralGroup* group = nullptr;
    // A number can have been received while its item is still held back here, so the waits are
    // checked against the held items too. Earlier creations and updates of the same object also
    // have to go first.
    for (const auto& d : bufferDeferrals_) {
        if (d->done) continue;
        if (d->id == id && d->kind != 2) wait(d->number);
        for (uint64_t dep : deps)
            if (d->number == dep) wait(dep);
    }
    // Such a group stands for items that waited for this object's creation and still lack
    // something else. The deletion has to come after the last of them, and a group takes one
    // deletion.
    for (const auto& g : deletionDeferrals_)
        if (g->outstanding > 0 && g->id == id && !g->deletion) group = g.get();
    if (waits.empty() && !group) {
        wire_ObserverObject* record = recordById(id);
        if (!record) {
            // With no record, the id must be one that load kept without an object; any other
            // unknown id is refused.
            if (!pendingIds_.erase(id)) return false;
        } else {
            if (pendingIds_.count(id)) return false;
            // Holds the record through the object's callbacks and through removeRecord, which can
            // drop the last other reference.
            idp_Ref<wire_ObserverObject> keep = idp_Ref<wire_ObserverObject>::share(record);
            wire_Object* o = record->getObject();
            if (o && !o->isDead()) {
                o->deletedFrom(this);
                o->destroy();
            }
            removeRecord(record);
            // load does not add to this count, so it can already be zero when a restored object is
            // deleted.
            if (remoteObjects_) --remoteObjects_;
        }
        releaseNumber(number);
        return drainReady();
    }
    return deferItem(2, id, S, number, itemStart, in.position(), {}, waits, group);
}

// Releases what waits for numbers that bring no item, from included and to excluded: 5 to 8 covers
// 5, 6 and 7. The numbers are gathered first because releaseNumber erases from the map being
// walked.
bool wire_Observer::numbersWithoutData(uint64_t from, uint64_t to) {
    std::vector<uint64_t> numbers;
    for (auto it = numberDeferrals_.lower_bound(from); it != numberDeferrals_.end() && it->first < to; ++it)
        numbers.push_back(it->first);
    for (uint64_t n : numbers) releaseNumber(n);
    return drainReady();
}

// ---- deferrals ------------------------------------------------------------------

bool wire_Observer::deferItem(int kind, int32_t id, uint64_t S, uint64_t number, const uint8_t* begin,
                              const uint8_t* end, const std::vector<int32_t>& missingIds,
                              const std::vector<uint64_t>& numbers, wire_DeferralGroup* group) {
    size_t bytes = static_cast<size_t>(end - begin);
    // The third limit is on the list's length, which can include finished entries, since
    // checkDeferrals trims only at the two ends.
    if (waitingDeferrals_ >= kMaxDeferrals || deferredBytes_ + bytes > kMaxDeferredBytes ||
        bufferDeferrals_.size() >= 4 * kMaxDeferrals) {
        slog("*** wire_Observer: Error - peer made this side hold more than %zu deferred items.", kMaxDeferrals);
        return false;
    }
    auto d = std::make_unique<wire_Deferral>();
    // Must equal the number of places registered below, as each calls lose once. An item lacking
    // two objects starts at 2; a deletion waiting for one number and a group also starts at 2.
    d->dependencies = static_cast<int>(missingIds.size() + numbers.size()) + (group ? 1 : 0);
    d->kind = kind;
    d->id = id;
    d->S = S;
    d->number = number;
    // Copied, because the range points into a buffer that belongs to the caller.
    d->bytes.assign(begin, end);
    d->made = appNow();
    // The lists hold plain pointers while bufferDeferrals_ owns the items. Each item is allocated
    // separately, so its address holds when that list grows.
    for (int32_t m : missingIds) creationDeferrals_[m].push_back(d.get());
    for (uint64_t n : numbers) numberDeferrals_[n].push_back(d.get());
    if (group) group->deletion = d.get();
    deferredBytes_ += bytes;
    ++waitingDeferrals_;
    bufferDeferrals_.push_back(std::move(d));
    return true;
}

// One need is met. At zero the item is merely queued; drainReady does the processing, so releasing
// a list does not start work halfway through it.
void wire_Observer::lose(wire_Deferral* d) {
    if (--d->dependencies == 0) ready_.push_back(d);
}

// Releases the items that waited for this object. Those with further needs are gathered in a group
// first, so that a deletion arriving in the meantime waits until they have used the object.
void wire_Observer::releaseCreationDeferrals(int32_t id) {
    auto it = creationDeferrals_.find(id);
    if (it == creationDeferrals_.end()) return;
    std::vector<wire_Deferral*> list = std::move(it->second);
    creationDeferrals_.erase(it);
    std::vector<wire_Deferral*> still;
    // The counts have not been lowered yet, so more than 1 means the item still waits for
    // something besides this creation. An item with 2 needs joins the group; one with 1 becomes
    // ready below.
    for (wire_Deferral* d : list)
        if (d->dependencies > 1) still.push_back(d);
    if (!still.empty()) {
        auto g = std::make_unique<wire_DeferralGroup>();
        g->outstanding = static_cast<int>(still.size());
        g->id = id;
        g->made = appNow();
        for (wire_Deferral* d : still) itemGroups_[d->number].push_back(g.get());
        deletionDeferrals_.push_back(std::move(g));
    }
    for (wire_Deferral* d : list) lose(d);
}

void wire_Observer::releaseNumber(uint64_t number) {
    auto it = numberDeferrals_.find(number);
    if (it == numberDeferrals_.end()) return;
    // Moved out and erased from the map before the items are released, so a number is let go just
    // once.
    std::vector<wire_Deferral*> list = std::move(it->second);
    numberDeferrals_.erase(it);
    for (wire_Deferral* d : list) lose(d);
}

// Processes deferrals whose dependencies are all met, one after another, so
// that a long chain of them needs no deep recursion.
bool wire_Observer::drainReady() {
    // Reached from inside reprocess, this returns at once, and the outer loop goes on with
    // anything newly added to ready_.
    if (draining_) return true;
    draining_ = true;
    bool ok = true;
    while (ok && !ready_.empty()) {
        wire_Deferral* d = ready_.back();
        ready_.pop_back();
        ok = reprocess(d);
    }
    // After a failure, the items that were ready but not yet tried are dropped from the queue.
    ready_.clear();
    draining_ = false;
    return ok;
}

// Runs a held item through the normal path again. It is marked done and taken off the totals
// first, so that processDeletion ignores this entry and a second deferral of the same item is
// counted afresh.
bool wire_Observer::reprocess(wire_Deferral* d) {
    d->done = true;
    --waitingDeferrals_;
    std::vector<uint8_t> bytes = std::move(d->bytes);
    deferredBytes_ -= bytes.size();
    wire::PacketReader r(bytes.data(), bytes.data() + bytes.size());
    bool ok;
    if (d->kind == 2) {
        ok = processDeletion(r, d->S, d->number);
    } else {
        uint32_t k;
        ok = r.varint32(k) && processObjectItem(r, bytes.data(), k, d->S, d->number, d->kind == 0);
    }
    // With the item dealt with, each group it belonged to has one less to wait for. The last one
    // out releases the deletion attached to the group, if one has arrived.
    auto it = itemGroups_.find(d->number);
    if (it != itemGroups_.end()) {
        std::vector<wire_DeferralGroup*> groups = std::move(it->second);
        itemGroups_.erase(it);
        for (wire_DeferralGroup* g : groups)
            if (--g->outstanding == 0 && g->deletion) lose(g->deletion);
    }
    return ok;
}

void wire_Observer::checkDeferrals() {
    const double now = appNow();
    // Drops resolved entries from both ends; a resolved one in the middle stays until its
    // neighbours on one side are gone. This is why other code tests done and outstanding rather
    // than relying on an entry's presence.
    auto trim = [](auto& list, auto resolved) {
        while (!list.empty() && resolved(*list.back())) list.pop_back();
        while (!list.empty() && resolved(*list.front())) list.pop_front();
    };
    trim(bufferDeferrals_, [](const wire_Deferral& d) { return d.done; });
    trim(deletionDeferrals_, [](const wire_DeferralGroup& g) { return g.outstanding == 0; });
    if (!bufferDeferrals_.empty() && now - bufferDeferrals_.back()->made > 60.0) {
        _abortConnection("Buffer deferral timed out");
        clearDeferrals();
    } else if (!deletionDeferrals_.empty() && now - deletionDeferrals_.back()->made > 60.0) {
        _abortConnection("Deletion deferral timed out");
        clearDeferrals();
    }
}

// The maps and ready_ hold plain pointers to entries owned by the two deferral lists, so they must
// all be emptied together, along with the totals that limit deferItem.
void wire_Observer::clearDeferrals() {
    creationDeferrals_.clear();
    numberDeferrals_.clear();
    itemGroups_.clear();
    bufferDeferrals_.clear();
    deletionDeferrals_.clear();
    ready_.clear();
    deferredBytes_ = 0;
    waitingDeferrals_ = 0;
}

// ---- saved games ----------------------------------------------------------------

bool wire_Observer::save(wire_GameSaver& out) {
    // Pending creations and deletions have no place in the saved form, so nothing is written while
    // any remain. This test comes before the first write, so a refusal leaves the output
    // untouched.
    if (!isFullySynced()) return false;
    ids_.save(out);
    uint32_t count = static_cast<uint32_t>(byId_.size());
    // The count is stored low byte first, independent of the machine: 258 becomes 02 01 00 00.
    uint8_t word[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
    out.write(word, 4);
    for (auto& [id, r] : byId_) r->save(out);
    out.writeVarint(static_cast<uint32_t>(pendingIds_.size()));
    for (int32_t id : pendingIds_) out.writeSignedVarint(id);
    for (const std::string* text : {&greeting_, &peerGreeting_, &goodbye_, &peerGoodbye_}) out.writeString(text->c_str());
    return true;
}

bool wire_Observer::load(wire_GameLoader& in) {
    // Expects an observer that holds no records. The id allocator's state is read first, as save
    // writes it first.
    if (!isFullySynced() || !byId_.empty() || !ids_.load(in)) return false;
    uint8_t word[4];
    int32_t got = 0;
    in.read(word, 4, &got);
    uint32_t count = uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
    // A negative remaining size is taken as zero, so the conversion to unsigned cannot turn it
    // into a huge limit.
    if (got != 4 || count > static_cast<uint64_t>(std::max<int64_t>(in.remaining(), 0))) return false;
    growSlots();
    for (uint32_t i = 0; i < count; ++i) {
        // The object and id given here are placeholders; load fills in the record, and an id still
        // at 0 afterwards is refused.
        idp_Ref<wire_ObserverObject> r = newObserverObject(nullptr, 0);
        if (!r->load(in) || r->id() == 0) return false;
        wire_Object* o = r->getObject();
        if (r->id() > 0) {
            if (!o || !r->hasVersions()) return false;
        } else if (!o) {
            // The peer's object could not be restored, so the id alone is remembered and the
            // record is let go. A later deletion for it is then accepted rather than refused.
            pendingIds_.insert(r->id());
            continue;
        } else {
            o->setOwner(this);
        }
        // Repeated for each record, because the key range may have grown since the call before the
        // loop.
        growSlots();
        if (o->getKey() < bySlot_.size()) bySlot_[o->getKey()] = r.get();
        // Only this side's own objects are watched for updates. Net-static ones go in neither
        // list: save required netStatic_ to be empty, so none was still waiting.
        if (r->id() > 0 && !o->isNetStatic()) live_.push_back(r.get());
        int32_t id = r->id();
        byId_[id] = std::move(r);
    }
    uint32_t pending = in.readVarint();
    if (pending > static_cast<uint64_t>(std::max<int64_t>(in.remaining(), 0))) return false;
    // Adds to the ids gathered in the loop above; the container is a set of ids, so these join
    // rather than replace them.
    for (uint32_t i = 0; i < pending; ++i) pendingIds_.insert(in.readSignedVarint());
    for (std::string* text : {&greeting_, &peerGreeting_, &goodbye_, &peerGoodbye_})
        if (!in.readString(*text)) return false;
    return true;
}
