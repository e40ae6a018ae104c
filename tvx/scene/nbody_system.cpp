#include "tvx/scene/nbody_system.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "tvx/framework/random.h"
#include "vorn2/runtime.h"

using nbody::AxisList;
using nbody::EndPoint;
using nbody::PairRecord;
using nbody::Proxy;

namespace {

// Released ids, reused last released first, and the next never-used one.
struct IdPool {
    std::vector<uint32_t> released;
    uint32_t unused = 0;
};

IdPool& idPool() {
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
    if (id != NBodyObject::kNoId) idPool().released.push_back(id);
}

// The objects whose intervals a placement overlaps, reused by every call.
std::vector<NBodyObject*>& scratchSet() {
    static std::vector<NBodyObject*> set;
    return set;
}

bool masksMatch(const NBodyObject* a, const NBodyObject* b) {
    return (a->category & b->interactsWith) != 0 || (a->interactsWith & b->category) != 0;
}

// Puts the pair in the order in which its record is kept: a fixed object
// second, else the lower id first. False when both are fixed: neither has a
// table to hold the pair.
bool orderPair(NBodyObject*& a, NBodyObject*& b) {
    if (a->isFixed()) {
        if (b->isFixed()) return false;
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

// ---- axis lists

nbody::AxisList::AxisList() {
    head.coord = INT32_MIN;
    tail.coord = INT32_MAX;
    head.next = &tail;
    tail.prev = &head;
}

namespace {

void unlinkEnd(EndPoint* e) {
    e->prev->next = e->next;
    e->next->prev = e->prev;
    e->next = e->prev = nullptr;
}

void linkBefore(EndPoint* e, EndPoint* at) {
    e->prev = at->prev;
    e->next = at;
    at->prev->next = e;
    at->prev = e;
}

void linkAfter(EndPoint* e, EndPoint* at) { linkBefore(e, at->next); }

}  // namespace

// ---- objects

NBodyObject::NBodyObject(uint32_t categoryBits, uint32_t touchMask, uint32_t block)
    : category(categoryBits), interactsWith(touchMask | block), blockMask(block), id_(allocateId()) {
    hash_ = uint16_t((uint32_t(qx_Random::second().next()) >> 25) & 63u);
    if (id_ == kNoId) slog("NBodyObject: all %u collision ids are in use; the object takes no part in collision", kIdCount);
}

NBodyObject::~NBodyObject() {
    while (proxies_) proxies_->system->remove(this);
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
    releaseId(id_);
}

void NBodyObject::setBounds(const int32_t box[6]) {
    int32_t b[6];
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
    for (PairRecord* r = pairs_[second->hash_]; r; r = r->next)
        if (r->second == second) return r;
    return nullptr;
}

PairRecord* NBodyObject::findOrCreatePair(NBodyObject* second) {
    if (PairRecord* r = findPair(second)) return r;
    PairRecord* r = new PairRecord;
    r->first = this;
    r->second = second;
    r->next = pairs_[second->hash_];
    pairs_[second->hash_] = r;
    return r;
}

// Unlinks and frees the record, then releases its interaction, whose end may
// call back into the broad phase.
void NBodyObject::deletePair(PairRecord* record) {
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

namespace {

// The six end points of the proxy that holds e, an end point on the axis.
const EndPoint* endsOf(const EndPoint* e, int axis) { return e - (2 * axis + (e->isMax() ? 1 : 0)); }

// Whether two proxies' closed boxes meet on every axis, the end point
// `moved` standing at `value`.
bool boxesMeet(const EndPoint* a, const EndPoint* b, const EndPoint* moved, int32_t value) {
    auto at = [&](const EndPoint* e) { return e == moved ? value : e->coord; };
    for (int k = 0; k < 6; k += 2)
        if (at(&a[k]) > at(&b[k + 1]) || at(&b[k]) > at(&a[k + 1])) return false;
    return true;
}

}  // namespace

// The boxes are tested first: the end points are at hand, the objects not.
void NBodySystem::gain(const EndPoint* other, const EndPoint* moving, int axis, int32_t value) {
    if (!boxesMeet(endsOf(other, axis), endsOf(moving, axis), moving, value)) return;
    begin(other->owner, moving->owner);
}

void NBodySystem::lose(const EndPoint* other, const EndPoint* moving, int axis) {
    // Boxes that did not meet before this step hold no record.
    if (!boxesMeet(endsOf(other, axis), endsOf(moving, axis), nullptr, 0)) return;
    end(other->owner, moving->owner);
}

void NBodySystem::begin(NBodyObject* a, NBodyObject* b) {
    if (!masksMatch(a, b) || !orderPair(a, b) || a->findPair(b)) return;
    PairRecord* r = a->findOrCreatePair(b);
    if (a->isLeaving() || b->isLeaving()) return;
    NBodyInteraction* made = a->createInteraction(a, b);
    if (made) made->ref();
    // The subclass's callbacks may have ended the pair meanwhile.
    r = a->findPair(b);
    if (!r) {
        release(made);
        return;
    }
    NBodyInteraction* old = r->interaction;
    r->interaction = made;
    release(old);
}

void NBodySystem::end(NBodyObject* a, NBodyObject* b) {
    if (!orderPair(a, b)) return;
    if (PairRecord* r = a->findPair(b)) a->deletePair(r);
}

// ---- systems

NBodySystem::NBodySystem() = default;

NBodySystem::~NBodySystem() {
    while (!members_.empty()) {
        NBodyObject* object = members_.back();
        Proxy* proxy = object->proxyFor(this);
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
    for (int k = 0; k < 6; ++k) {
        proxy->ends[k].owner = object;
        if (k & 1) proxy->ends[k].partner = &proxy->ends[k - 1];
    }
    proxy->next = object->proxies_;
    object->proxies_ = proxy;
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
    delete proxy;
}

int32_t NBodySystem::collectObjects(int axis, NBodyObject** out, int32_t maximum) const {
    if (axis < 0 || axis > 2) return 0;
    int32_t n = 0;
    const AxisList& list = axes_[axis];
    for (const EndPoint* e = list.head.next; e != &list.tail && n < maximum; e = e->next)
        if (!e->isMax()) out[n++] = e->owner;
    return n;
}

int32_t NBodySystem::collectObjectsUpTo(int axis, int32_t upTo, NBodyObject** out, int32_t maximum) const {
    if (axis < 0 || axis > 2) return 0;
    int32_t n = 0;
    const AxisList& list = axes_[axis];
    for (const EndPoint* e = list.head.next; e != &list.tail && n < maximum && e->coord <= upTo; e = e->next)
        if (!e->isMax()) out[n++] = e->owner;
    return n;
}

void NBodySystem::place(Proxy* proxy, const int32_t box[6]) {
    NBodyObject* self = proxy->object;
    for (int axis = 0; axis < 3; ++axis) {
        proxy->ends[2 * axis].coord = box[axis];
        proxy->ends[2 * axis + 1].coord = box[axis + 3];
    }
    // The objects whose x intervals meet [m, M] (closed): a minimum at or
    // below M whose own maximum is at or above m.
    std::vector<NBodyObject*>& set = scratchSet();
    set.clear();
    const EndPoint* m = &proxy->ends[0];
    const EndPoint* big = &proxy->ends[1];
    for (const EndPoint* e = axes_[0].head.next; e->coord <= big->coord; e = e->next)
        if (!e->isMax() && (e + 1)->coord >= m->coord && boxesMeet(e, proxy->ends, nullptr, 0) &&
            masksMatch(e->owner, self))
            set.push_back(e->owner);
    for (int axis = 0; axis < 3; ++axis) {
        EndPoint* lo = &proxy->ends[2 * axis];
        EndPoint* hi = &proxy->ends[2 * axis + 1];
        AxisList& list = axes_[axis];
        EndPoint* at = list.head.next;
        while (at->coord <= hi->coord) at = at->next;
        linkBefore(hi, at);
        at = list.head.next;
        while (at->coord < lo->coord) at = at->next;
        linkBefore(lo, at);
    }
    proxy->placed = true;
    std::sort(set.begin(), set.end(), [](const NBodyObject* a, const NBodyObject* b) { return a->id() < b->id(); });
    for (NBodyObject* other : set) begin(self, other);
}

void NBodySystem::move(Proxy* proxy, const int32_t box[6]) {
    const int32_t target[6] = {box[0], box[3], box[1], box[4], box[2], box[5]};
    // Shrinking ends first, growing ones after: a pair's count then only
    // falls and then only rises, so a box that jumps over another never
    // makes and drops an interaction on the way.
    for (int k = 0; k < 6; ++k) {
        EndPoint* e = &proxy->ends[k];
        bool shrinks = (k & 1) ? target[k] < e->coord : target[k] > e->coord;
        if (shrinks) moveEnd(e, k / 2, target[k]);
    }
    for (int k = 0; k < 6; ++k)
        if (target[k] != proxy->ends[k].coord) moveEnd(&proxy->ends[k], k / 2, target[k]);
}

void NBodySystem::moveEnd(EndPoint* e, int axis, int32_t v) {
    NBodyObject* self = e->owner;
    if (!e->isMax()) {
        if (v <= e->coord) {
            EndPoint* p = e->prev;
            for (; p->coord >= v; p = p->prev)
                if (p->isMax() && p->owner != self) gain(p, e, axis, v);
            if (p != e->prev) {
                unlinkEnd(e);
                linkAfter(e, p);
            }
        } else {
            EndPoint* n = e->next;
            for (; n->coord < v; n = n->next)
                if (n->isMax() && n->owner != self) lose(n, e, axis);
            if (n != e->next) {
                unlinkEnd(e);
                linkBefore(e, n);
            }
        }
    } else {
        if (v < e->coord) {
            EndPoint* p = e->prev;
            for (; p->coord > v; p = p->prev)
                if (!p->isMax() && p->owner != self) lose(p, e, axis);
            if (p != e->prev) {
                unlinkEnd(e);
                linkAfter(e, p);
            }
        } else {
            EndPoint* n = e->next;
            for (; n->coord <= v; n = n->next)
                if (!n->isMax() && n->owner != self) gain(n, e, axis, v);
            if (n != e->next) {
                unlinkEnd(e);
                linkBefore(e, n);
            }
        }
    }
    e->coord = v;
}

void NBodySystem::withdraw(Proxy* proxy) {
    NBodyObject* self = proxy->object;
    for (size_t i = 0; i < members_.size(); ++i) {
        NBodyObject* a = self;
        NBodyObject* b = members_[i];
        if (b == self || !masksMatch(a, b) || !orderPair(a, b)) continue;
        if (PairRecord* r = a->findPair(b)) a->deletePair(r);
    }
    for (int axis = 0; axis < 3; ++axis) {
        unlinkEnd(&proxy->ends[2 * axis + 1]);
        unlinkEnd(&proxy->ends[2 * axis]);
    }
    proxy->placed = false;
}
