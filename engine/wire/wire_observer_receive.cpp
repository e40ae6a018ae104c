// The observer's incoming half: the creations, updates and deletions the
// peer sends, and those that came before what they need, kept in the
// deferral queue until it arrives.
#include <algorithm>
#include <cstring>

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

void putHandle(std::vector<uint8_t>& out, uint32_t h) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(h >> (8 * i)));
}
}  // namespace

// ---- receiving ----------------------------------------------------------------

bool wire_Observer::holdsDeferrals() const { return deferrals_.waiting() > 0; }

bool wire_Observer::processObjectItem(wire::PacketReader& in, const uint8_t* itemStart, uint32_t k, uint64_t S,
                                      uint64_t number, bool creation) {
    uint32_t st = wire_status::state(status_);
    if (st == CONNECTING || st == CHALLENGE_WAIT || !world_) return false;
    const int32_t id = -static_cast<int32_t>(k >> 2);
    const bool refs = k & 1, lengthField = k & 2;
    uint32_t typeId = 0, length = 0;
    if (creation && !in.varint32(typeId)) return false;
    if (lengthField && (!in.varint32(length) || length > in.remaining())) return false;
    const uint8_t* dataBegin = in.position();
    const uint8_t* dataEnd = lengthField ? dataBegin + length : in.end();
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
        if (!r.varint32(count) || count > r.remaining()) return false;
        std::vector<uint32_t> offsets(count);
        for (uint32_t i = 0; i < count; ++i) {
            if (!r.varint32(offsets[i]) || (i && offsets[i] < offsets[i - 1] + 4)) return false;
        }
        for (uint32_t off : offsets) {
            if (off < rebuilt.size()) return false;
            const uint8_t* view;
            if (!r.bytes(off - rebuilt.size(), view)) return false;
            rebuilt.insert(rebuilt.end(), view, view + (off - rebuilt.size()));
            uint32_t v;
            if (!r.varint32(v)) return false;
            wire_Object* target = nullptr;
            if (v) {
                int32_t refId = -static_cast<int32_t>(v);
                if (wire_ObserverObject* rr = recordById(refId))
                    target = rr->getObject();
                else if (std::find(missing.begin(), missing.end(), refId) == missing.end())
                    missing.push_back(refId);
            }
            putHandle(rebuilt, target ? target->handle() : 0);
        }
        rebuilt.insert(rebuilt.end(), r.position(), dataEnd);
        data = rebuilt.data();
        end = data + rebuilt.size();
    }
    if (!creation && !record && std::find(missing.begin(), missing.end(), id) == missing.end()) missing.push_back(id);
    if (!missing.empty()) {
        if (!lengthField) {
            slog("*** wire_Observer::_processUpdateBuffer: Error - Cannot defer. No data length supplied.");
            return false;
        }
        if (!deferrals_.defer(creation ? 0 : 1, id, S, number, itemStart, dataEnd, missing, {}, nullptr, appNow()))
            return false;
        return in.skip(static_cast<size_t>(dataEnd - in.position()));
    }

    const uint8_t* cursor = data;
    if (creation) {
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
        if (object->getMainVersion()) r->addReceivedVersion(object->getMainVersion(), number, kAll);
        putRecord(id, r);
        setSlot(object, r.get());
        ++remoteObjects_;
        world_->giveObject(object);
        object->createdFrom(this);
        object->deref();
    } else {
        wire_Object* object = record->getObject();
        wire_Version* v = record->getVersion();
        if (!object || !v) {
            if (!lengthField) return false;
            cursor = end; // the object is gone here; its data is left
        } else {
            uint32_t groups = object->peekUpdateGroups(data, end);
            uint32_t newer = record->addReceivedUpdate(number, groups);
            v = record->getVersion();
            if (!v->unserialize(0, &cursor, end, newer)) return false;
        }
    }
    if (lengthField ? cursor != end : cursor > end) return false;
    if (!in.skip(static_cast<size_t>((refs ? dataEnd : cursor) - in.position()))) return false;
    if (creation) deferrals_.creationArrived(id, appNow());
    deferrals_.numberArrived(number);
    return drainDeferrals();
}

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
    deferrals_.deletionWaits(id, deps, waits, group);
    if (waits.empty() && !group) {
        wire_ObserverObject* record = recordById(id);
        if (!record) {
            if (!pendingIds_.erase(id)) return false;
        } else {
            if (pendingIds_.count(id)) return false;
            idp_Ref<wire_ObserverObject> keep = idp_Ref<wire_ObserverObject>::share(record);
            wire_Object* o = record->getObject();
            if (o && !o->isDead()) {
                o->deletedFrom(this);
                o->destroy();
            }
            removeRecord(record);
            if (remoteObjects_) --remoteObjects_;
        }
        deferrals_.numberArrived(number);
        return drainDeferrals();
    }
    return deferrals_.defer(2, id, S, number, itemStart, in.position(), {}, waits, group, appNow());
}

bool wire_Observer::numbersWithoutData(uint64_t from, uint64_t to) {
    deferrals_.numbersArrived(from, to);
    return drainDeferrals();
}

// ---- deferrals -------------------------------------------------------------

bool wire_Observer::drainDeferrals() {
    return deferrals_.drain(
        [this](const wire_Deferral& d, std::vector<uint8_t>& bytes) { return reprocess(d, bytes); });
}

bool wire_Observer::reprocess(const wire_Deferral& d, std::vector<uint8_t>& bytes) {
    wire::PacketReader r(bytes.data(), bytes.data() + bytes.size());
    if (d.kind == 2) return processDeletion(r, d.S, d.number);
    uint32_t k;
    return r.varint32(k) && processObjectItem(r, bytes.data(), k, d.S, d.number, d.kind == 0);
}

void wire_Observer::checkDeferrals() {
    if (const char* reason = deferrals_.expired(appNow())) {
        _abortConnection(reason);
        deferrals_.clear();
    }
}
