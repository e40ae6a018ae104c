#include "engine/wire/wire_observer_object.h"

#include <algorithm>

#include "engine/wire/wire_game_loader.h"
#include "engine/wire/wire_game_saver.h"
#include "engine/wire/wire_object.h"
#include "engine/wire/wire_version.h"

namespace {
constexpr int ACKED = idp_BufStatusValue::RECEIVED;
constexpr int FAILED = idp_BufStatusValue::FAILED;

idp_Ref<wire_Version> held(wire_Version* v) { return idp_Ref<wire_Version>::share(v); }
// A clone is born; the first reference takes it over.
idp_Ref<wire_Version> cloneOf(wire_Version* v) { return idp_Ref<wire_Version>::fresh(v->clone()); }
} // namespace

wire_ObserverObject::wire_ObserverObject(wire_Object* object, int32_t id) : id_(id), object_(object) {
    if (object_) object_->weakRef();
}

wire_ObserverObject::~wire_ObserverObject() {
    dependencies_.clear();
    if (object_) object_->weakDeref();
}

void wire_ObserverObject::finalize() {
    versions_.clear();
    versionsChanged();
    creationStatus_.reset();
    if (object_) object_->weakDeref();
    object_ = nullptr;
    id_ = 0;
}

void wire_ObserverObject::versionsChanged() {
    front_ = versions_.empty() ? nullptr : versions_.back().version.get();
    settled_ = false;
}

std::vector<wire_ObserverObject::Entry> wire_ObserverObject::versions() const {
    return std::vector<Entry>(versions_.rbegin(), versions_.rend());
}

int wire_ObserverObject::getVersions(wire_Version** out, int max) const {
    int n = 0;
    for (auto e = versions_.rbegin(); e != versions_.rend(); ++e) {
        if (n >= max || !e->status || !e->version) break;
        out[n++] = e->version.get();
        if (e->status->status == ACKED) break;
    }
    return n;
}

void wire_ObserverObject::setIsolated(bool on) {
    if (on && !isolated_)
        for (Entry& e : versions_)
            if (e.version) e.version = cloneOf(e.version.get());
    isolated_ = on;
    front_ = versions_.empty() ? nullptr : versions_.back().version.get();
}

void wire_ObserverObject::addSentVersion(wire_Version* version, idp_BufStatus* status, uint64_t seq,
                                         uint32_t groups) {
    if (!version || version->isDead()) return;
    Entry e;
    e.version = isolated_ ? cloneOf(version) : held(version);
    e.status = idp_Ref<idp_BufStatus>::share(status);
    e.seq = seq;
    e.groups = groups;
    const bool settled = settled_;
    if (versions_.capacity() == 0) versions_.reserve(3);
    // Appended: the entries already there are not read, so a block of
    // entries that is not in the cache does not hold the writer up.
    versions_.push_back(std::move(e));
    front_ = versions_.back().version.get();
    // A new entry in flight keeps the summary; any other state is looked at
    // in full next time.
    int s = status ? status->status : FAILED;
    settled_ = settled && s != FAILED && s != ACKED;
    if (settled_) {
        inFlightLo_ = inFlightHi_ ? std::min(inFlightLo_, seq) : seq;
        inFlightHi_ = std::max(inFlightHi_, seq);
    }
    forced_ &= ~groups;
}

void wire_ObserverObject::addReceivedVersion(wire_Version* version, uint64_t seq, uint32_t groups) {
    Entry e;
    e.version = held(version);
    e.seq = seq;
    e.groups = groups;
    versions_.push_back(std::move(e));
    versionsChanged();
}

uint32_t wire_ObserverObject::addReceivedUpdate(uint64_t seq, uint32_t groups) {
    uint32_t covered = groups, remaining = groups;
    // Entries are stored oldest first: the newer ones are at the back.
    size_t at = versions_.size();
    for (; at > 0 && versions_[at - 1].seq > seq; --at) {
        covered |= versions_[at - 1].groups;
        remaining &= ~versions_[at - 1].groups;
    }
    if (!remaining) return 0;
    Entry e;
    if (!versions_.empty()) e.version = versions_.back().version;
    e.seq = seq;
    e.groups = groups;
    versions_.insert(versions_.begin() + static_cast<ptrdiff_t>(at), std::move(e));
    // Older entries whose groups this one covers are no longer needed.
    for (size_t j = at; j-- > 0;) {
        uint32_t g = versions_[j].groups;
        if ((g & ~covered) == 0)
            versions_.erase(versions_.begin() + static_cast<ptrdiff_t>(j));
        else
            covered |= g;
    }
    versionsChanged();
    return remaining;
}

void wire_ObserverObject::processAcks(bool peerHasDeferrals, wire_WorldObserver* observer) {
    if (!peerHasDeferrals && creationStatus_ && creationStatus_->status == ACKED) creationStatus_.reset();
    uint32_t covered = 0;
    bool acked = false;
    // Newest first, from the back.
    for (size_t i = versions_.size(); i-- > 0;) {
        Entry& e = versions_[i];
        if (!e.status) {
            versions_.erase(versions_.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        int s = e.status->status;
        if (s == FAILED) {
            forced_ |= e.groups & ~covered;
            versions_.erase(versions_.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        if (s == ACKED) {
            if (acked) {
                versions_.erase(versions_.begin() + static_cast<ptrdiff_t>(i));
                continue;
            }
            acked = true;
            covered |= e.groups;
            wire_Object* o = getObject();
            if (ackNotify_ && o && !o->isDead()) o->onVersionAck(e.version.get(), observer);
        } else {
            covered |= e.groups;
        }
    }
    dropAcknowledgedDependencies();
    front_ = versions_.empty() ? nullptr : versions_.back().version.get();
    settled_ = true;
    inFlightLo_ = inFlightHi_ = 0;
    for (const Entry& e : versions_) {
        if (e.status->status == ACKED) continue;
        inFlightLo_ = inFlightHi_ ? std::min(inFlightLo_, e.seq) : e.seq;
        inFlightHi_ = std::max(inFlightHi_, e.seq);
    }
}

void wire_ObserverObject::dropAcknowledged() {
    std::erase_if(dependencies_, [](const Dependency& d) { return d.status && d.status->status == ACKED; });
}

void wire_ObserverObject::addDependency(idp_BufStatus* status, uint64_t seq) {
    dropAcknowledgedDependencies();
    dependencies_.push_back({idp_Ref<idp_BufStatus>::share(status), seq});
}

int wire_ObserverObject::deletionWaits(std::vector<uint64_t>& out) {
    out.clear();
    for (auto e = versions_.rbegin(); e != versions_.rend(); ++e)
        if (e->status && e->status->status != ACKED && e->seq != 0) out.push_back(e->seq);
    dropAcknowledgedDependencies();
    for (const Dependency& d : dependencies_) out.push_back(d.seq);
    return static_cast<int>(out.size());
}

bool wire_ObserverObject::isFullySynced() {
    dropAcknowledgedDependencies();
    if (id_ > 0) {
        wire_Object* o = getObject();
        if (versions_.size() != 1 || !o || o->isDead()) return false;
    }
    if (!versions_.empty() && versions_.back().status && versions_.back().status->status != ACKED) return false;
    if (creationStatus_ || !dependencies_.empty() || forced_) return false;
    return !deleted_;
}

void wire_ObserverObject::save(wire_GameSaver& out) {
    dropAcknowledgedDependencies();
    out.writeSignedVarint(id_);
    wire_Object* o = getObject();
    if (o && o->isDead()) o = nullptr;
    out.writePointer(o);
    if (o) {
        out.writeVarint(isolated_ ? 1 : 0);
        out.writeVarint(ackNotify_ ? 1 : 0);
    }
}

bool wire_ObserverObject::load(wire_GameLoader& in) {
    if (in.remaining() <= 0) return false;
    id_ = in.readSignedVarint();
    if (in.remaining() <= 0) return false;
    wire_Object* o = in.readObjectPointer();
    if (object_) object_->weakDeref();
    object_ = o;
    if (object_) object_->weakRef();
    if (!o) return true;
    if (in.remaining() <= 0) return false;
    isolated_ = in.readVarint() != 0;
    if (in.remaining() <= 0) return false;
    ackNotify_ = in.readVarint() != 0;
    wire_Version* main = o->getMainVersion();
    if (!main) return true;
    if (id_ > 0) {
        auto status = idp_Ref<idp_BufStatus>::fresh(new idp_BufStatus);
        status->status = ACKED;
        addSentVersion(main, status.get(), 0, 0xFFFFFFFFu);
    } else {
        addReceivedVersion(main, 0, 0xFFFFFFFFu);
    }
    return true;
}
