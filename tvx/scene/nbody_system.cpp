/*
 * Tracks which objects' boxes meet and keeps a record for such a pair, with the interaction made
 * for it. An object joins a system through add, its next setBounds places it, and later ones run
 * move and moveEnd, which slide the changed end points along the sorted axis arrays. End points
 * passed on the way reach begin and end through gain and lose, and these create or drop the
 * records; remove undoes it all through withdraw and detach. coords_, slots_ and handles_ are all
 * indexed by a proxy's handle, and between calls slots_ must give the place of each end point in
 * its axis array. Ids come from one pool shared by all systems; they order the members and decide
 * which object of a pair holds the record.
 */
#include "tvx/scene/nbody_system.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "tvx/framework/random.h"
#include "vorn2/runtime.h"

using nbody::Edge;
using nbody::PairRecord;
using nbody::Proxy;

namespace {

// Released ids, reused last released first, and the next never-used one.
struct IdPool {
    std::vector<uint32_t> released;
    uint32_t unused = 0;
};

IdPool& idPool() {
    // Built on first use, so objects constructed during static initialisation can draw ids too.
    static IdPool pool;
    return pool;
}

uint32_t allocateId() {
    IdPool& pool = idPool();
    if (!pool.released.empty()) {
        uint32_t id = pool.released.back();
        pool.released.pop_back();
        return id;
    }
    if (pool.unused >= NBodyObject::kIdCount) return NBodyObject::kNoId;
    return pool.unused++;
}

void releaseId(uint32_t id) {
    // An object that got no id gives none back; otherwise kNoId would be handed out later as a
    // real id.
    if (id != NBodyObject::kNoId) idPool().released.push_back(id);
}

// The objects whose intervals a placement overlaps, reused by every call.
std::vector<NBodyObject*>& scratchSet() {
    static std::vector<NBodyObject*> set;
    return set;
}

bool masksMatch(const NBodyObject* a, const NBodyObject* b) {
    // One direction is enough: category 1 touching 2 matches an object of category 2 that itself
    // touches nothing, since 2 & 2 is not zero.
    return (a->category & b->interactsWith) != 0 || (a->interactsWith & b->category) != 0;
}

// Puts the pair in the order in which its record is kept: a fixed object
// second, else the lower id first. False when both are fixed: neither has a
// table to hold the pair.
bool orderPair(NBodyObject*& a, NBodyObject*& b) {
    if (a->isFixed()) {
        if (b->isFixed()) return false;
        // The swap acts on the caller's own pointers, so a->findPair(b) afterwards looks in the
        // one table that can hold the record, whichever way round the pair came in.
        std::swap(a, b);
    } else if (!b->isFixed() && a->id() > b->id()) {
        std::swap(a, b);
    }
    return true;
}

void release(NBodyInteraction* interaction) {
    if (interaction) interaction->deref();
}

}  // namespace

namespace {

constexpr uint32_t kSentinel = 0xFFFFFFFFu;  // reads as a minimum of no proxy

}  // namespace

// ---- objects

NBodyObject::NBodyObject(uint32_t categoryBits, uint32_t touchMask, uint32_t block)
    : category(categoryBits), interactsWith(touchMask | block), blockMask(block), id_(allocateId()) {
    // The shift leaves 7 bits and the mask 6, so the value is 0 to 63 and indexes the kBuckets
    // chains of a pair table directly.
    hash_ = uint16_t((uint32_t(qx_Random::second().next()) >> 25) & 63u);
    if (id_ == kNoId) slog("NBodyObject: all %u collision ids are in use; the object takes no part in collision", kIdCount);
}

NBodyObject::~NBodyObject() {
    while (proxies_) proxies_->system->remove(this);
    // Leaving the systems has already ended the pairs withdraw could find; records still in the
    // table are freed here, each unlinked before its interaction is released.
    if (pairs_) {
        for (int b = 0; b < kBuckets; ++b) {
            while (PairRecord* r = pairs_[b]) {
                pairs_[b] = r->next;
                NBodyInteraction* interaction = r->interaction;
                delete r;
                release(interaction);
            }
        }
        delete[] pairs_;
    }
    // The id goes back last, because remove finds the object among the members by its id.
    releaseId(id_);
}

void NBodyObject::setBounds(const int32_t box[6]) {
    int32_t b[6];
    // Keeps every end point strictly between the sentinels, which is what stops the walks in
    // moveEnd without a bounds test.
    for (int i = 0; i < 6; ++i) b[i] = std::clamp(box[i], INT32_MIN + 1, INT32_MAX - 1);
    for (Proxy* p = proxies_; p; p = p->next) {
        if (p->placed)
            p->system->move(p, b);
        else
            p->system->place(p, b);
    }
}

PairRecord* NBodyObject::findPair(const NBodyObject* second) const {
    if (!pairs_) return nullptr;
    // The bucket comes from the second object's hash, and different objects can share one, so the
    // pointer decides.
    for (PairRecord* r = pairs_[second->hash_]; r; r = r->next)
        if (r->second == second) return r;
    return nullptr;
}

PairRecord* NBodyObject::findOrCreatePair(NBodyObject* second) {
    if (PairRecord* r = findPair(second)) return r;
    PairRecord* r = new PairRecord;
    r->first = this;
    r->second = second;
    // The caller must have put the pair in order first: a fixed object has no table, so this would
    // write through null.
    r->next = pairs_[second->hash_];
    pairs_[second->hash_] = r;
    return r;
}

// Unlinks and frees the record, then releases its interaction, whose end may
// call back into the broad phase.
void NBodyObject::deletePair(PairRecord* record) {
    // Walking the links rather than the records lets the head of a bucket be unlinked like any
    // other entry.
    for (PairRecord** link = &pairs_[record->second->hash_]; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            break;
        }
    }
    NBodyInteraction* interaction = record->interaction;
    delete record;
    release(interaction);
}

Proxy* NBodyObject::proxyFor(const NBodySystem* system) const {
    for (Proxy* p = proxies_; p; p = p->next)
        if (p->system == system) return p;
    return nullptr;
}

bool NBodyObject::isPlacedIn(const NBodySystem* system) const {
    const Proxy* p = proxyFor(system);
    return p && p->placed;
}

// ---- pairs

bool NBodySystem::boxesMeet(uint32_t a, uint32_t b, uint32_t moved, int k, int32_t value) const {
    const int32_t* ca = &coords_[size_t(a) * 6];
    const int32_t* cb = &coords_[size_t(b) * 6];
    for (int axis = 0; axis < 6; axis += 2) {
        int32_t a0 = ca[axis], a1 = ca[axis + 1], b0 = cb[axis], b1 = cb[axis + 1];
        // k counts minimum x, maximum x, minimum y and so on, so k without its lowest bit is the
        // axis's offset and the lowest bit picks the maximum. With kSentinel as `moved` no handle
        // matches, and both boxes are read as stored.
        if ((k & ~1) == axis) {
            if (moved == a) (k & 1 ? a1 : a0) = value;
            if (moved == b) (k & 1 ? b1 : b0) = value;
        }
        // Touching counts as meeting: for 0 to 10 and 10 to 20, neither 0 > 20 nor 10 > 10 holds.
        if (a0 > b1 || b0 > a1) return false;
    }
    return true;
}

// The boxes are tested first: their coordinates are at hand, the objects
// not.
void NBodySystem::gain(uint32_t other, uint32_t moving, int k, int32_t value) {
    // coords_ still holds the old end point here, so the new value is passed in. A maximum going
    // from 10 to 20 past a minimum at 15 would fail the test with the stored 10.
    if (!boxesMeet(other, moving, moving, k, value)) return;
    begin(handles_[other]->object, handles_[moving]->object);
}

void NBodySystem::lose(uint32_t other, uint32_t moving) {
    // Boxes that did not meet before this step hold no record.
    if (!boxesMeet(other, moving, kSentinel, 0, 0)) return;
    end(handles_[other]->object, handles_[moving]->object);
}

void NBodySystem::begin(NBodyObject* a, NBodyObject* b) {
    if (!masksMatch(a, b) || !orderPair(a, b) || a->findPair(b)) return;
    // The record enters the table before the subclass is called, so a nested begin for the same
    // pair finds it and returns.
    PairRecord* r = a->findOrCreatePair(b);
    // The record stays with a null interaction, so the pair is not offered again until the boxes
    // have parted and met anew.
    if (a->isLeaving() || b->isLeaving()) return;
    NBodyInteraction* made = a->createInteraction(a, b);
    if (made) made->ref();
    // The subclass's callbacks may have ended the pair meanwhile.
    r = a->findPair(b);
    if (!r) {
        release(made);
        return;
    }
    // Not null if the callbacks ended the pair and made it again. The record takes the new
    // interaction before the old one is released, since that release may call back.
    NBodyInteraction* old = r->interaction;
    r->interaction = made;
    release(old);
}

void NBodySystem::end(NBodyObject* a, NBodyObject* b) {
    if (!orderPair(a, b)) return;
    if (PairRecord* r = a->findPair(b)) a->deletePair(r);
}

// ---- systems

NBodySystem::NBodySystem() {
    // An empty axis already holds both sentinels, so real end points occupy index 1 to size - 2.
    for (auto& list : axes_) list = {{INT32_MIN, kSentinel}, {INT32_MAX, kSentinel}};
}

NBodySystem::~NBodySystem() {
    while (!members_.empty()) {
        NBodyObject* object = members_.back();
        Proxy* proxy = object->proxyFor(this);
        // Withdrawing comes before detach, which frees the handle that the end points are filed
        // under.
        if (proxy->placed) withdraw(proxy);
        members_.pop_back();
        detach(object, proxy);
    }
}

bool NBodySystem::add(NBodyObject* object) {
    if (object->proxyFor(this)) return true;
    if (object->id_ == NBodyObject::kNoId) {
        slog("NBodySystem::add - an object without a collision id is refused");
        return false;
    }
    Proxy* proxy = new Proxy;
    proxy->system = this;
    proxy->object = object;
    // A reused handle takes over its old six entries in coords_ and slots_; place fills them
    // before they count.
    if (!freeHandles_.empty()) {
        proxy->handle = freeHandles_.back();
        freeHandles_.pop_back();
        handles_[proxy->handle] = proxy;
    } else {
        proxy->handle = uint32_t(handles_.size());
        handles_.push_back(proxy);
        coords_.resize(coords_.size() + 6);
        slots_.resize(slots_.size() + 6);
    }
    proxy->next = object->proxies_;
    object->proxies_ = proxy;
    // The table is made only on joining, so kFixed must be settled before add; an object that
    // joined as fixed has no table to hold pairs.
    if (!object->isFixed() && !object->pairs_) object->pairs_ = new PairRecord*[NBodyObject::kBuckets]();
    auto at = std::lower_bound(members_.begin(), members_.end(), object,
                               [](const NBodyObject* m, const NBodyObject* o) { return m->id() < o->id(); });
    if (at == members_.end() || (*at)->id() != object->id()) members_.insert(at, object);
    return true;
}

void NBodySystem::remove(NBodyObject* object) {
    Proxy* proxy = object->proxyFor(this);
    if (!proxy) return;
    if (proxy->placed) withdraw(proxy);
    auto at = std::lower_bound(members_.begin(), members_.end(), object,
                               [](const NBodyObject* m, const NBodyObject* o) { return m->id() < o->id(); });
    if (at != members_.end() && *at == object) members_.erase(at);
    detach(object, proxy);
}

void NBodySystem::detach(NBodyObject* object, Proxy* proxy) {
    for (Proxy** link = &object->proxies_; *link; link = &(*link)->next) {
        if (*link == proxy) {
            *link = proxy->next;
            break;
        }
    }
    // The end points must be out of the axes by now, since the next add may give this handle to
    // another object.
    handles_[proxy->handle] = nullptr;
    freeHandles_.push_back(proxy->handle);
    delete proxy;
}

int32_t NBodySystem::collectObjects(int axis, NBodyObject** out, int32_t maximum) const {
    return collectObjectsUpTo(axis, INT32_MAX, out, maximum);
}

int32_t NBodySystem::collectObjectsUpTo(int axis, int32_t upTo, NBodyObject** out, int32_t maximum) const {
    if (axis < 0 || axis > 2) return 0;
    int32_t n = 0;
    const std::vector<Edge>& list = axes_[axis];
    // The bounds skip both sentinels, whose handle belongs to no proxy.
    for (size_t i = 1; i + 1 < list.size() && n < maximum && list[i].coord <= upTo; ++i)
        if (!list[i].isMax()) out[n++] = handles_[list[i].handle()]->object;
    return n;
}

void NBodySystem::collectAlongSegment(int axis, const float start[3], const float end[3], const int32_t box[6],
                                      std::vector<NBodyObject*>& out) {
    out.clear();
    if (axis < 0 || axis > 2) return;
    // A refitted tree's boxes grow looser as objects wander; it is made
    // again now and then.
    constexpr size_t kRefitsPerBuild = 16;
    // indexedLayout_ starts at a value layoutChanges_ does not have, so the first query builds the
    // tree. After that, placing or withdrawing forces a build, while moves alone lead to a refit
    // until kRefitsPerBuild is reached.
    if (indexedLayout_ != layoutChanges_ || (indexedMoves_ != moves_ && segments_.refits() >= kRefitsPerBuild)) {
        found_.clear();
        for (uint32_t h = 0; h < handles_.size(); ++h)
            if (handles_[h] && handles_[h]->placed) found_.push_back(h);
        segments_.build(found_, coords_.data());
        indexedLayout_ = layoutChanges_;
        indexedMoves_ = moves_;
    } else if (indexedMoves_ != moves_) {
        segments_.refit(coords_.data());
        indexedMoves_ = moves_;
    }
    found_.clear();
    segments_.query(start, end, box, coords_.data(), found_);
    const size_t slot = size_t(2 * axis);
    // Places in the axis array are unique, so sorting by the minimum's place gives one fixed
    // order, even among equal coordinates.
    std::sort(found_.begin(), found_.end(),
              [&](uint32_t a, uint32_t b) { return slots_[size_t(a) * 6 + slot] < slots_[size_t(b) * 6 + slot]; });
    for (uint32_t h : found_) out.push_back(handles_[h]->object);
}

void NBodySystem::renumber(int axis, size_t from) {
    std::vector<Edge>& list = axes_[size_t(axis)];
    for (size_t i = from; i + 1 < list.size(); ++i)
        slots_[size_t(list[i].handle()) * 6 + size_t(2 * axis) + (list[i].isMax() ? 1 : 0)] = uint32_t(i);
}

void NBodySystem::place(Proxy* proxy, const int32_t box[6]) {
    NBodyObject* self = proxy->object;
    int32_t* c = coords(proxy->handle);
    // Stored before the search below, because boxesMeet reads the new box from coords_. The box
    // arrives as three minima and three maxima, and is kept as a minimum and maximum per axis.
    for (int axis = 0; axis < 3; ++axis) {
        c[2 * axis] = box[axis];
        c[2 * axis + 1] = box[axis + 3];
    }
    // The objects whose boxes meet the new one, found along x: a minimum
    // at or below its maximum whose box meets it.
    std::vector<NBodyObject*>& set = scratchSet();
    set.clear();
    const std::vector<Edge>& xs = axes_[0];
    // Gathered before the new end points go in, so the object cannot find itself.
    for (size_t i = 1; i + 1 < xs.size() && xs[i].coord <= c[1]; ++i) {
        if (xs[i].isMax() || !boxesMeet(xs[i].handle(), proxy->handle, kSentinel, 0, 0)) continue;
        NBodyObject* other = handles_[xs[i].handle()]->object;
        if (masksMatch(other, self)) set.push_back(other);
    }
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<Edge>& list = axes_[axis];
        const int32_t lo = c[2 * axis], hi = c[2 * axis + 1];
        // The maximum after all equal end points, the minimum before them.
        auto at = std::upper_bound(list.begin() + 1, list.end() - 1, hi,
                                   [](int32_t v, const Edge& e) { return v < e.coord; });
        list.insert(at, Edge{hi, proxy->handle * 2 + 1});
        auto low = std::lower_bound(list.begin() + 1, list.end() - 1, lo,
                                    [](const Edge& e, int32_t v) { return e.coord < v; });
        // Taken as an index before the insertion invalidates the iterator. The minimum goes in at
        // or before the maximum, so renumbering from here covers both and everything they pushed
        // along.
        size_t from = size_t(low - list.begin());
        list.insert(low, Edge{lo, proxy->handle * 2});
        renumber(axis, from);
    }
    proxy->placed = true;
    ++layoutChanges_;
    // Pairs begin in order of id, so the order of the subclass's calls does not depend on where
    // the boxes lie.
    std::sort(set.begin(), set.end(), [](const NBodyObject* a, const NBodyObject* b) { return a->id() < b->id(); });
    for (NBodyObject* other : set) begin(self, other);
}

void NBodySystem::move(Proxy* proxy, const int32_t box[6]) {
    const int32_t target[6] = {box[0], box[3], box[1], box[4], box[2], box[5]};
    ++moves_;
    // Shrinking ends first, growing ones after: a pair's boxes then only
    // come apart and then only come together, so a box that jumps over
    // another never makes and drops an interaction on the way.
    const int32_t* c = coords(proxy->handle);
    // Going from 0..10 to 20..30 past an object at 12..18, the minimum moves first and the maximum
    // then reaches 30 with the minimum already at 20, so no pair is made. Growing first would give
    // 0..30 and a short-lived interaction.
    for (int k = 0; k < 6; ++k) {
        bool shrinks = (k & 1) ? target[k] < c[k] : target[k] > c[k];
        if (shrinks) moveEnd(proxy, k, target[k]);
    }
    // Ends moved by the first loop already equal their target and are skipped.
    for (int k = 0; k < 6; ++k)
        if (target[k] != c[k]) moveEnd(proxy, k, target[k]);
}

void NBodySystem::moveEnd(Proxy* proxy, int k, int32_t v) {
    const int axis = k / 2;
    const uint32_t me = proxy->handle;
    std::vector<Edge>& list = axes_[axis];
    int32_t& coord = coords_[size_t(me) * 6 + size_t(k)];
    uint32_t& place = slots_[size_t(me) * 6 + size_t(k)];
    size_t i = place;
    const Edge self = list[i];
    const bool isMax = (k & 1) != 0;
    // Every end point passed moves one place the other way; the object's
    // own end points pass without events.
    auto shift = [&](size_t from, size_t to) {
        const Edge e = list[from];
        list[to] = e;
        slots_[size_t(e.handle()) * 6 + size_t(2 * axis) + (e.isMax() ? 1 : 0)] = uint32_t(to);
        return e;
    };
    if (v < coord) {
        // Toward lower coordinates: a minimum passes end points at or above
        // the new value, a maximum those above it.
        while (isMax ? list[i - 1].coord > v : list[i - 1].coord >= v) {
            const Edge e = shift(i - 1, i);
            if (e.handle() != me) {
                // A minimum moving down enters an interval by passing its maximum; a maximum
                // moving down leaves one by passing its minimum. Passing an end of the same kind
                // changes no overlap.
                if (!isMax && e.isMax()) gain(e.handle(), me, k, v);
                if (isMax && !e.isMax()) lose(e.handle(), me);
            }
            --i;
        }
    } else {
        // The mirror case: a maximum also passes equal end points and comes to touch a minimum at
        // v, while a minimum stops before an equal maximum and keeps touching it.
        while (isMax ? list[i + 1].coord <= v : list[i + 1].coord < v) {
            const Edge e = shift(i + 1, i);
            if (e.handle() != me) {
                if (!isMax && e.isMax()) lose(e.handle(), me);
                if (isMax && !e.isMax()) gain(e.handle(), me, k, v);
            }
            ++i;
        }
    }
    // The moved end point is written once, into the gap the shifts left; its coordinate is stored
    // last because lose needed the old one.
    list[i] = Edge{v, self.tag};
    slots_[size_t(me) * 6 + size_t(k)] = uint32_t(i);
    coords_[size_t(me) * 6 + size_t(k)] = v;
}

void NBodySystem::withdraw(Proxy* proxy) {
    NBodyObject* self = proxy->object;
    // Partners are looked up member by member, since a record may sit in the other object's table
    // and this object keeps no list of those.
    for (size_t i = 0; i < members_.size(); ++i) {
        NBodyObject* a = self;
        NBodyObject* b = members_[i];
        if (b == self || !masksMatch(a, b) || !orderPair(a, b)) continue;
        if (PairRecord* r = a->findPair(b)) a->deletePair(r);
    }
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<Edge>& list = axes_[axis];
        size_t hi = slots_[size_t(proxy->handle) * 6 + size_t(2 * axis) + 1];
        size_t lo = slots_[size_t(proxy->handle) * 6 + size_t(2 * axis)];
        // The higher place is erased first so that the lower one stays valid: with places 3 and 7,
        // erasing 3 first would move the other to 6.
        list.erase(list.begin() + std::ptrdiff_t(std::max(hi, lo)));
        list.erase(list.begin() + std::ptrdiff_t(std::min(hi, lo)));
        renumber(axis, std::min(hi, lo));
    }
    proxy->placed = false;
    ++layoutChanges_;
}
