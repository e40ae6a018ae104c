// The observer's outgoing half: which local objects' creations, updates and
// deletions the peer gets this frame, ranked by the send planner, and how
// the packet writer writes those it takes.
#include <algorithm>
#include <map>

#include "engine/wire/wire_messages.h"
#include "engine/wire/wire_object.h"
#include "engine/wire/wire_object_factory.h"
#include "engine/wire/wire_observer.h"
#include "engine/wire/wire_version.h"
#include "engine/wire/wire_world.h"
#include "vorn2/runtime.h"

using namespace wire_status;

namespace {
constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr uint32_t kCandidateMark = wire_Object::kSyncMarkA;
constexpr uint32_t kReferencedMark = wire_Object::kSyncMarkB;

uint32_t readHandle(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Appends a candidate built where it stays: one put together on the stack
// and copied is read back before its stores land. The sizes are at most
// MAX_ITEM, checked by the caller.
void addCandidate(std::vector<wire_SendCandidate>& list, wire_Object* o, wire_ObserverObject* r, wire_Version* v,
                  bool lengthField, float relevance, float priority, size_t itemSize, size_t dataSize) {
    list.emplace_back(o, r, v, lengthField ? static_cast<int>(dataSize) : -1, relevance, priority,
                      static_cast<uint32_t>(itemSize), static_cast<uint32_t>(dataSize));
}
}  // namespace

// ---- wire form of version data ------------------------------------------

std::vector<wire_Object*> wire_Observer::references(wire_Version* version) const {
    std::vector<wire_Object*> out;
    const int* fix = version->getFixups();
    if (!fix || !version->getImage()) return out;
    for (int i = 1; i <= fix[0]; ++i)
        if (wire_Object* o = wire_Object::fromHandle(readHandle(version->getImage() + fix[i]))) out.push_back(o);
    return out;
}

void wire_Observer::wireData(wire_Version* version, std::vector<uint8_t>& out) const {
    out.clear();
    const uint8_t* image = version->getImage();
    const int* fix = version->getFixups();
    size_t length = version->getImageLength();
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
        w.bytes(image + at, slot - at);
        wire_Object* o = wire_Object::fromHandle(readHandle(image + slot));
        wire_ObserverObject* r = o ? slotRecord(o) : nullptr;
        w.varint32(r ? static_cast<uint32_t>(r->id()) : 0);
        at = slot + 4;
    }
    w.bytes(image + at, length - at);
}

size_t wire_Observer::wireDataSize(wire_Version* version) const {
    const int* fix = version->getFixups();
    size_t n = version->getImageLength();
    if (!fix || fix[0] == 0) return n;
    n += wire::varintSize(static_cast<uint32_t>(fix[0]));
    for (int i = 1; i <= fix[0]; ++i) {
        n += wire::varintSize(static_cast<uint32_t>(fix[i]));
        wire_Object* o = wire_Object::fromHandle(readHandle(version->getImage() + fix[i]));
        wire_ObserverObject* r = o ? slotRecord(o) : nullptr;
        n = n - 4 + (o && !r ? 5 : wire::varintSize(r ? static_cast<uint32_t>(r->id()) : 0));
    }
    return n;
}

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

void wire_Observer::syncOutbound() {
    if (!transport_ || id_ == 0 || !(status_ & SENDABLE) || !bw_.budgetsLeft()) return;
    if (syncedAnnounced_ || !world_) {
        _sendPacket(0);
        return;
    }
    buildCandidates();
    _sendPacket(0);
    plan_.endFrame();
}

void wire_Observer::buildCandidates() {
    plan_.beginFrame();
    const bool peerDeferrals = layer_.peerHoldsDeferrals();
    u_Time gameNow = u_Clock_sample(kClockGame);
    auto& creations = plan_.candidates(CREATION);
    auto& updates = plan_.candidates(UPDATE);
    auto& deletions = plan_.candidates(DELETION);
    std::vector<size_t> updateBoosters, creationBoosters;

    for (auto it = pendingCreations_.begin(); it != pendingCreations_.end();) {
        wire_Object* o = it->second.get();
        if (o->isRemote() || o->isDead() || !o->isValidFor(this)) {
            it = pendingCreations_.erase(it);
            continue;
        }
        o->flags |= kCandidateMark;
        ++it;
    }

    if (!peerDeferrals) {
        std::vector<wire_ObserverObject*> keep;
        for (wire_ObserverObject* r : netStatic_) {
            if (!r->getObject()) continue;
            retire(r);
            if (!r->createdRemotely()) keep.push_back(r);
        }
        netStatic_ = std::move(keep);
    }

    std::vector<wire_ObserverObject*>& stillLive = liveScratch_;
    stillLive.clear();
    stillLive.reserve(live_.size());
    // Every record is visited in every tick, more of them than the caches
    // hold: their memory is asked for ahead of the walk.
    // A record whose entries' statuses did not change since it was last
    // retired is not retired again: its entries stay unread.
    // The records whose entries will be retired get those asked for too,
    // once their own fields are there.
    // Which ones will be retired is asked once, ahead; that answer only
    // steers what is asked for (a callback may change it meanwhile).
    constexpr size_t kRecordsAhead = 16, kVersionsAhead = 8, kTargetsAhead = 4;
    bool retiresAhead[kVersionsAhead] = {};
    const auto& changed = layer_.changedSpans();
    for (size_t i = 0; i < live_.size(); ++i) {
        // Read once here: nothing runs between these reads that could
        // change the list.
        const size_t n = live_.size();
        wire_ObserverObject* const* ahead = live_.data() + i;
        if (i + kRecordsAhead < n) ahead[kRecordsAhead]->prefetch();
        if (i + kVersionsAhead < n) {
            ahead[kVersionsAhead]->prefetchVersion();
            ahead[kVersionsAhead]->prefetchObject();
            bool retires = ahead[kVersionsAhead]->acksMayMatter(changed);
            retiresAhead[i % kVersionsAhead] = retires;
            if (retires) ahead[kVersionsAhead]->prefetchEntries();
        }
        // That record's answer was kept when it was kVersionsAhead on, in
        // slot (i + kTargetsAhead - kVersionsAhead) % kVersionsAhead, which
        // is this one; slots not written yet say no.
        if (i + kTargetsAhead < n && retiresAhead[(i + kTargetsAhead) % kVersionsAhead])
            ahead[kTargetsAhead]->prefetchEntryTargets();
        wire_ObserverObject* r = ahead[0];
        if (r->acksMayMatter(changed)) retire(r);
        wire_Object* o = r->getObject();
        if (!o || o->isRemote() || o->isDead() || !o->isValidFor(this)) {
            r->markDeleted();
            pendingDeletions_[r->id()] = idp_Ref<wire_ObserverObject>::share(r);
            continue;
        }
        stillLive.push_back(r);
        wire_Version* v = r->getVersion();
        wire_Version* main = o->getMainVersion();
        if (!v || !main) continue;
        if (v->getDifference() < 0) {
            if (syncLists_) syncLists_->touchVersion(v);
            v->ageTo(gameNow);
            v->computeDifference();
        }
        uint32_t forced = r->getForcedGroups();
        // The peer holds the main version itself: nothing can differ.
        if ((v->getDifference() <= 0 && !forced) || v == main) continue;
        if ((!v->getImage() || forced) && !v->serialize(main, forced)) continue;
        const float priority = v->getDifference() * r->weight;
        const float relevance = o->getRelevance(this, 1);
        bool refs = v->getFixups() && v->getFixups()[0] > 0;
        size_t dataSize = refs ? wireDataSize(v) : v->getImageLength();
        bool lengthField = refs || !r->createdRemotely();
        size_t itemSize = wire::varintSize(static_cast<uint32_t>(r->id()) * 4 + 3) +
                          (lengthField ? wire::varintSize(dataSize) : 0) + dataSize;
        if (itemSize > wire_packet::MAX_ITEM) {
            if (!r->refusedLogged)
                slog("*** wire_Observer::syncOutbound: Error - update of %s (%zu bytes) does not fit into a packet.",
                     o->getTypeName(), itemSize);
            r->refusedLogged = true;
            continue;
        }
        bool marks = false;
        if (refs)
            for (wire_Object* ref : references(v))
                if (ref->flags & kCandidateMark) ref->flags |= kReferencedMark, marks = true;
        addCandidate(updates, o, r, v, lengthField, relevance, priority, itemSize, dataSize);
        if (marks) updateBoosters.push_back(updates.size() - 1);
    }
    live_.swap(stillLive);
    layer_.clearChangedSpans();

    for (auto& [id, r] : pendingDeletions_) {
        retire(r.get());
        wire_Object* o = r->getObject();
        wire_SendCandidate c;
        c.object = o;
        c.record = r.get();
        c.priority = (o ? o->diffDelete() : 900.0f) * r->weight;
        c.relevance = o ? o->getRelevance(this, 2) : 1.0f;
        deletions.push_back(c);
    }

    for (auto& [key, ref] : pendingCreations_) {
        wire_Object* o = ref.get();
        wire_Version* main = o->getMainVersion();
        if (!main) continue;
        if (!main->getImage()) {
            if (syncLists_) syncLists_->touchVersion(main);
            main->computeDifference();
            if (!main->serialize(main, kAll)) continue;
        }
        for (wire_Object* r : references(main))
            if (r->flags & kCandidateMark) r->flags |= kReferencedMark;
    }

    // A creation that is no longer pending may be logged again.
    std::erase_if(oversizeLogged_, [&](uint16_t key) { return !pendingCreations_.count(key); });
    std::map<wire_Object*, size_t> creationIndex;
    for (auto it = pendingCreations_.begin(); it != pendingCreations_.end();) {
        wire_Object* o = it->second.get();
        wire_Version* main = o->getMainVersion();
        float relevance = o->getRelevance(this, 0);
        if (relevance < 0) {
            o->flags &= ~(kCandidateMark | kReferencedMark);
            it = pendingCreations_.erase(it);
            continue;
        }
        ++it;
        if (relevance == 0 || !main || !main->getImage()) continue;
        const float priority = 1.0f * o->diffNew();
        size_t dataSize = wireDataSize(main);
        bool refs = main->getFixups() && main->getFixups()[0] > 0;
        size_t itemSize = 5 + wire::varintSize(static_cast<uint32_t>(o->getType())) +
                          (refs ? wire::varintSize(dataSize) : 0) + dataSize;
        if (itemSize > wire_packet::MAX_ITEM) {
            if (oversizeLogged_.insert(o->getKey()).second)
                slog("*** wire_Observer::syncOutbound: Error - creation of %s (%zu bytes) does not fit into a packet.",
                     o->getTypeName(), itemSize);
            continue;
        }
        addCandidate(creations, o, nullptr, main, refs, relevance, priority, itemSize, dataSize);
        const size_t at = creations.size() - 1;
        if (o->flags & kReferencedMark) creationIndex[o] = at;
        bool marks = false;
        for (wire_Object* r : references(main))
            if (r->flags & kReferencedMark) marks = true;
        if (marks) creationBoosters.push_back(at);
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
                if (&c == &b || wire_SendPlanner::score(c) > wire_SendPlanner::score(b)) continue;
                c.priority = b.priority;
                c.relevance = b.relevance + 0.1f;
                changed = true;
            }
        };
        for (size_t i : updateBoosters) boost(updates[i]);
        for (size_t i : creationBoosters) boost(creations[i]);
        if (!changed) break;
    }

    for (auto& [key, ref] : pendingCreations_) ref->flags &= ~(kCandidateMark | kReferencedMark);
    plan_.rank();
}

bool wire_Observer::head(int kind, uint64_t S, Head& out) {
    wire_SendCandidate* next = plan_.next(kind);
    if (!next) return false;
    wire_SendCandidate& c = *next;
    out.score = wire_SendPlanner::score(c);
    if (kind == DELETION) {
        out.size = out.fitSize = deletionItemSize(c.record, S);
    } else {
        out.size = c.itemSize;
        out.fitSize = kind == CREATION ? c.dataSize : c.itemSize;
    }
    return true;
}

void wire_Observer::take(int kind) {
    wire_SendCandidate& c = plan_.take(kind);
    if (kind == CREATION && !c.record) {
        int32_t id = ids_.allocate();
        idp_Ref<wire_ObserverObject> r = newObserverObject(c.object, id);
        r->weight = 1.0f;
        setSlot(c.object, r.get());
        (c.object->isNetStatic() ? netStatic_ : live_).push_back(r.get());
        c.record = r.get();
        putRecord(id, std::move(r));
        pendingCreations_.erase(c.object->getKey());
    }
}

void wire_Observer::writeObjectItem(wire::PacketWriter& out, wire_SendCandidate& c, bool creation, uint64_t number,
                                    idp_BufStatus* status, idp_BufStatus* content) {
    bool refs = c.version->getFixups() && c.version->getFixups()[0] > 0;
    bool lengthField = c.dataLength >= 0;
    out.varint32(static_cast<uint32_t>(c.record->id()) * 4 | (refs ? 1 : 0) | (lengthField ? 2 : 0));
    if (creation) out.varint32(static_cast<uint32_t>(c.object->getType()));
    if (refs) {
        wireData(c.version, itemData_);
        if (lengthField) out.varint32(static_cast<uint32_t>(itemData_.size()));
        out.bytes(itemData_.data(), itemData_.size());
    } else {
        // Without references the wire form is the image itself.
        if (lengthField) out.varint32(c.version->getImageLength());
        out.bytes(c.version->getImage(), c.version->getImageLength());
    }

    wire_Version* main = c.object->getMainVersion();
    uint32_t groups = creation ? main->getGroups() : (c.version->getGroups() | c.record->getForcedGroups());
    c.record->addSentVersion(main, status, number, groups);
    if (creation) c.record->setCreationStatus(status);
    if (c.object->isChanged()) {
        c.object->clearChanged();
        if (syncLists_) syncLists_->objectSent(c.object);
    }
    // The content status: a copy sent again acknowledges the item's number
    // even when it leaves an update out.
    if (refs)
        for (wire_Object* ref : references(c.version))
            if (wire_ObserverObject* rr = slotRecord(ref)) rr->addDependency(content, number);
}

void wire_Observer::writeTaken(int kind, wire::PacketWriter& out, uint64_t S, uint64_t firstNumber,
                               const wire_SentStatuses& statuses) {
    uint64_t number = firstNumber;
    plan_.visitTaken(kind, [&](wire_SendCandidate& c) {
        if (kind == CREATION) {
            writeObjectItem(out, c, true, number, statuses.content.get(), statuses.content.get());
            c.object->createdIn(this);
        } else if (kind == UPDATE) {
            writeObjectItem(out, c, false, number, statuses.updates.get(), statuses.content.get());
        } else {
            std::vector<uint64_t> waits;
            c.record->deletionWaits(waits);
            out.varint32(static_cast<uint32_t>(c.record->id()) * 2 | (waits.empty() ? 0 : 1));
            if (!waits.empty()) {
                out.varint32(static_cast<uint32_t>(waits.size()));
                for (uint64_t d : waits) out.varint32(static_cast<uint32_t>(S - d));
            }
            if (c.object) c.object->deletedIn(this);
            idp_Ref<wire_ObserverObject> keep = idp_Ref<wire_ObserverObject>::share(c.record);
            pendingDeletions_.erase(c.record->id());
            removeRecord(c.record);
        }
        ++number;
    });
}

void wire_Observer::endPacket() { plan_.endPacket(); }
