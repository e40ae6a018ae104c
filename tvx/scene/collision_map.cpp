#include "tvx/scene/collision_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "tvx/scene/bound_owner.h"
#include "tvx/scene/model_interaction.h"
#include "vorn2/runtime.h"

namespace {

// Little-endian reads that fail once the stream runs out.
struct Bytes {
    GenericIORef* s;
    bool ok = true;

    bool read(void* out, int32_t n) {
        if (!ok || n < 0) return ok = false;
        int32_t got = 0;
        if (n > 0 && (!GenericOI_read(s, out, n, &got) || got != n)) ok = false;
        return ok;
    }
    uint32_t u32() {
        uint8_t b[4] = {0, 0, 0, 0};
        read(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    float f32() {
        uint32_t v = u32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    // 16-bit values; false when one is above the limit (0xFFFF passes as
    // `none` when given).
    bool u16s(std::vector<uint16_t>& out, size_t n) {
        out.resize(n);
        std::vector<uint8_t> raw(2 * n);
        if (!read(raw.data(), int32_t(raw.size()))) return false;
        for (size_t i = 0; i < n; ++i) out[i] = uint16_t(raw[2 * i] | raw[2 * i + 1] << 8);
        return true;
    }
    int64_t remaining() const {
        return int64_t(GenericOI_Size(s)) - int64_t(GenericOI_Tell(s));
    }
};

uint32_t word(const uint8_t* h, int at) {
    return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24;
}

// A table of byte indices stored as 16-bit values: each below `limit`, or
// 255 / 0xFFFF for none where `none` allows it.
bool byteTable(Bytes& in, size_t n, int limit, bool none, std::vector<uint8_t>& out) {
    std::vector<uint16_t> raw;
    if (!in.u16s(raw, n)) return false;
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        if (none && (raw[i] == 0xFFFF || raw[i] == 255)) {
            out[i] = 255;
        } else if (raw[i] < limit && raw[i] < 255) {
            out[i] = uint8_t(raw[i]);
        } else {
            return false;
        }
    }
    return true;
}

bool boxesMeet(const int32_t* a, const int32_t* b) {
    for (int k = 0; k < 3; ++k)
        if (a[k] > b[k + 3] || b[k] > a[k + 3]) return false;
    return true;
}

}  // namespace

qx_CollisionMap::qx_CollisionMap() = default;

qx_CollisionMap::~qx_CollisionMap() { clear(); }

void qx_CollisionMap::clear() {
    for (auto& b : bounds) b->text = nullptr;
    bounds.clear();
    groups.clear();
    text_.clear();
    if (ownsTransform_) delete transform_;
    transform_ = nullptr;
    ownsTransform_ = false;
    if (ownsTree_ && tree_) delete_BSP_Tree(tree_);
    tree_ = nullptr;
    ownsTree_ = false;
    firstCount = secondCount = 0;
}

bool qx_CollisionMap::read(GenericIORef* stream, BSP_TreeRef* tree, bool ownsTree, v_RoomRef* room, uint32_t readFlags,
                           const BoundTransform* placement) {
    clear();
    room_ = room;
    tree_ = tree;
    ownsTree_ = ownsTree && tree;
    if (!tree_ && room) tree_ = v_Room_getBSP(room);
    auto fail = [&](const char* why) {
        slog("qx_CollisionMap::read - collision file refused: %s", why);
        for (auto& b : bounds) b->text = nullptr;
        bounds.clear();
        groups.clear();
        text_.clear();
        firstCount = secondCount = 0;
        return false;
    };
    Bytes in{stream};
    if (in.u32() != 4 || !in.ok) return fail("not a collision file (format tag is not 4)");
    GenericOI_Seek(stream, 0, 0);
    uint8_t h[kHeaderSize];
    if (!in.read(h, kHeaderSize)) return fail("header cut short");
    flags = (readFlags & ~kFixedBounds) | (word(h, 112) & 1u);
    const uint32_t textSize = word(h, 64);
    const uint32_t indexLength = word(h, 72);
    const uint32_t groupCount = word(h, 76);
    const uint32_t first = in.u32();
    const uint32_t second = word(h, 128) == 2 ? in.u32() : 0;
    if (!in.ok) return fail("bound counts cut short");
    const int64_t total = int64_t(first) + int64_t(second);
    if (total > 32767) return fail("more than 32767 bounds");
    if (total * kBoundHeaderSize > in.remaining()) return fail("more bounds than the file holds");
    if (int64_t(textSize) > in.remaining()) return fail("text block larger than the file");
    text_.assign(size_t(textSize) + 1, '\0');
    if (!in.read(text_.data(), int32_t(textSize))) return fail("text block cut short");
    if (int64_t(indexLength) * 4 > in.remaining()) return fail("index list larger than the file");
    std::vector<uint32_t> indices(indexLength);
    for (auto& v : indices) {
        v = in.u32();
        if (int64_t(v) >= total) return fail("index list names a bound that is not there");
    }
    if (int64_t(groupCount) * 4 > in.remaining()) return fail("group table larger than the file");
    std::vector<uint32_t> groupSizes(groupCount);
    uint64_t used = 0;
    for (auto& g : groupSizes) {
        g = in.u32();
        used += g;
        if (used > indexLength) return fail("groups run past the index list");
    }
    if (!in.ok) return fail("index list or group table cut short");
    firstCount = int32_t(first);
    secondCount = int32_t(second);
    category = interactsWith = blockMask = 0;
    bounds.reserve(size_t(total));
    for (int32_t i = 0; i < int32_t(total); ++i)
        if (!readBound(stream, i, flags, placement)) return fail("bound record damaged or cut short");
    groups.assign(groupCount, {});
    size_t at = 0;
    for (uint32_t g = 0; g < groupCount; ++g) {
        for (uint32_t k = 0; k < groupSizes[g]; ++k) groups[g].push_back(bounds[indices[at++]].get());
        std::sort(groups[g].begin(), groups[g].end(),
                  [](const qx_ModelBound* a, const qx_ModelBound* b) { return a->index < b->index; });
        groups[g].erase(std::unique(groups[g].begin(), groups[g].end()), groups[g].end());
    }
    boxValid_ = positioned_ = true;
    return true;
}

bool qx_CollisionMap::readBound(GenericIORef* s, int32_t i, uint32_t mapFlags, const BoundTransform* placement) {
    Bytes in{s};
    uint8_t h[kBoundHeaderSize];
    if (!in.read(h, kBoundHeaderSize)) return false;
    uint32_t bits = mapFlags;
    if (bits & kFixedBounds) bits &= ~kTwoCopies;
    const uint32_t sections = word(h, 0);
    const uint32_t n = word(h, 16), e = word(h, 20), f = word(h, 24), l = word(h, 28);
    if (n > 255 || e > 255 || f > 255 || l > 65535) {
        slog("qx_CollisionMap::read - bound %d has more vertices, edges or faces than 255", i);
        return false;
    }
    const uint32_t nameOffset = word(h, 32) & 0xFFFFu;
    const int32_t textOffset = int32_t(word(h, 36));
    if (nameOffset != 0xFFFF && nameOffset >= text_.size() - 1) return false;
    if (textOffset != -1 && (textOffset < 0 || size_t(textOffset) >= text_.size() - 1)) return false;
    auto bound = std::make_unique<qx_ModelBound>(bits, word(h, 4), word(h, 8), word(h, 12));
    bound->setVertexCount(int(n));
    bound->numEdges = uint8_t(e);
    bound->numFaces = uint8_t(f);
    bound->nameOffset = uint16_t(nameOffset);
    bound->groupBits = uint16_t(word(h, 64));
    float* v = bound->localVertices();
    for (uint32_t k = 0; k < 3 * n; ++k) {
        v[k] = in.f32();
        if (!std::isfinite(v[k])) return false;
    }
    if ((sections & (1u << 1)) && !in.u16s(bound->vertexValues, n)) return false;
    if ((sections & (1u << 2)) && !byteTable(in, 2 * e, int(n), false, bound->edges)) return false;
    if ((sections & (1u << 4)) && !byteTable(in, 2 * e, int(f), true, bound->edgeFaces)) return false;
    if ((sections & (1u << 6)) && !in.u16s(bound->faceValues, f)) return false;
    if ((sections & (1u << 7)) && !byteTable(in, f, 256, false, bound->faceEdgeCounts)) return false;
    if ((sections & (1u << 9)) && !byteTable(in, l, int(e), false, bound->faceEdges)) return false;
    if (sections & (1u << 10)) {
        bound->planes.resize(4 * size_t(f));
        for (float& p : bound->planes) {
            p = in.f32();
            if (!std::isfinite(p)) return false;
        }
    }
    if ((sections & (1u << 11)) && !byteTable(in, f, 256, true, bound->faceMaterials)) return false;
    if (!in.ok) return false;
    // Every face's edges must lie in the face edge list.
    if (!bound->faceEdgeCounts.empty() && !bound->faceEdges.empty()) {
        size_t sum = 0;
        for (uint8_t c : bound->faceEdgeCounts) sum += c;
        if (sum > bound->faceEdges.size()) return false;
    } else if (!bound->faceEdgeCounts.empty() || !bound->faceEdges.empty()) {
        bound->faceEdgeCounts.clear();
        bound->faceEdges.clear();
    }
    if (placement) {
        for (uint32_t k = 0; k < n; ++k) {
            float w[3];
            placement->toWorld(&v[3 * k], w);
            std::memcpy(&v[3 * k], w, sizeof w);
        }
        for (size_t p = 0; p < bound->planes.size(); p += 4) {
            float* pl = &bound->planes[p];
            const float on[3] = {-pl[3] * pl[0], -pl[3] * pl[1], -pl[3] * pl[2]};
            float moved[3], nrm[3];
            placement->toWorld(on, moved);
            const float* r = placement->rotation;
            for (int k = 0; k < 3; ++k) nrm[k] = r[3 * k] * pl[0] + r[3 * k + 1] * pl[1] + r[3 * k + 2] * pl[2];
            float len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
            if (len > 0)
                for (float& c : nrm) c /= len;
            pl[0] = nrm[0];
            pl[1] = nrm[1];
            pl[2] = nrm[2];
            pl[3] = -(nrm[0] * moved[0] + nrm[1] * moved[1] + nrm[2] * moved[2]);
        }
    }
    bound->index = int16_t(i);
    bound->update();
    bound->text = textOffset == -1 ? nullptr : text_.data() + textOffset;
    category |= bound->category;
    interactsWith |= bound->interactsWith;
    blockMask |= bound->blockMask;
    const int32_t* b = bound->integerBox();
    if (bounds.empty()) {
        std::memcpy(box, b, sizeof box);
    } else {
        for (int k = 0; k < 3; ++k) {
            box[k] = std::min(box[k], b[k]);
            box[k + 3] = std::max(box[k + 3], b[k + 3]);
        }
    }
    bounds.push_back(std::move(bound));
    return true;
}

qx_ModelBound* qx_CollisionMap::findBound(int32_t id) const {
    for (auto& b : bounds) {
        int32_t name = b->nameOffset == 0xFFFF ? -1 : b->nameOffset;
        if (name == id) return b.get();
    }
    return nullptr;
}

const char* qx_CollisionMap::boundName(const qx_ModelBound* bound) const {
    if (!bound || bound->nameOffset == 0xFFFF || size_t(bound->nameOffset) >= text_.size()) return nullptr;
    return text_.data() + bound->nameOffset;
}

void qx_CollisionMap::setTransform(const BoundTransform* t, bool copy) {
    if (copy) {
        if (!ownsTransform_) {
            transform_ = new BoundTransform;
            ownsTransform_ = true;
        }
        *transform_ = *t;
    } else {
        if (ownsTransform_) delete transform_;
        ownsTransform_ = false;
        transform_ = const_cast<BoundTransform*>(t);
    }
    for (auto& b : bounds) b->setTransform(transform_, false, false);
    boxValid_ = positioned_ = false;
}

void qx_CollisionMap::clearTransform() {
    for (auto& b : bounds) b->clearTransform();
    if (ownsTransform_) delete transform_;
    transform_ = nullptr;
    ownsTransform_ = false;
    boxValid_ = positioned_ = false;
}

void qx_CollisionMap::setOwner(BoundOwner* o, bool notify) {
    owner_ = o;
    for (auto& b : bounds) b->setOwner(o, notify);
}

void qx_CollisionMap::position() {
    if (owner_) owner_->updateJoints(this);
    positioned_ = true;
}

void qx_CollisionMap::recomputeBox() {
    if (!positioned_) position();
    for (size_t i = 0; i < bounds.size(); ++i) {
        bounds[i]->update();
        const int32_t* b = bounds[i]->integerBox();
        for (int k = 0; k < 3; ++k) {
            box[k] = i == 0 ? b[k] : std::min(box[k], b[k]);
            box[k + 3] = i == 0 ? b[k + 3] : std::max(box[k + 3], b[k + 3]);
        }
    }
    boxValid_ = true;
}

const std::vector<int32_t>& qx_CollisionMap::hullsInBox(const int32_t q[6]) {
    hulls_.clear();
    if (!tree_) return hulls_;
    float corners[8][3];
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k) corners[c][k] = float((c >> k) & 1 ? q[k + 3] : q[k]);
    float centre[3], half = 0;
    for (int k = 0; k < 3; ++k) {
        centre[k] = float((double(q[k]) + double(q[k + 3])) * 0.5);
        double d = double(q[k + 3]) - double(q[k]);
        half += float(d * d);
    }
    half = std::sqrt(half) * 0.5f;
    if (transform_) {
        for (auto& c : corners) {
            float l[3];
            transform_->toLocal(c, l);
            std::memcpy(c, l, sizeof l);
        }
        float l[3];
        transform_->toLocal(centre, l);
        std::memcpy(centre, l, sizeof l);
    }
    const float sphere[4] = {centre[0], centre[1], centre[2], half};
    if (const HullList* list = BSP_Tree_getHulls(tree_, sphere, corners, 8))
        for (int32_t i = 0; i < list->count; ++i) hulls_.push_back(Hull_index(list->hulls[i]));
    std::sort(hulls_.begin(), hulls_.end());
    return hulls_;
}

void qx_CollisionMap::updateLink(MapLink* link, qx_ModelBound* bound, const int32_t q[6], bool update) {
    if (isDead()) return;
    if (!boxValid_) recomputeBox();
    if (!tree_) {
        if (!link->entries) {
            MapLinkEntry** tail = &link->entries;
            for (auto& b : bounds) {
                *tail = new MapLinkEntry;
                (*tail)->bound = b.get();
                tail = &(*tail)->next;
            }
        }
    } else {
        const std::vector<int32_t>& hulls = hullsInBox(q);
        if (hulls != link->hulls) {
            link->hulls = hulls;
            std::vector<qx_ModelBound*> all;
            boundsOfHulls(hulls, all);
            const uint32_t required = requiredGroups & 0xFFFFu;
            MapLinkEntry** at = &link->entries;
            for (qx_ModelBound* u : all) {
                while (*at && (*at)->bound->index < u->index) {
                    MapLinkEntry* gone = *at;
                    *at = gone->next;
                    NBodyInteraction* i = gone->interaction;
                    delete gone;
                    if (i) i->deref();
                }
                if (*at && (*at)->bound == u) {
                    at = &(*at)->next;
                    continue;
                }
                bool matches = (u->category & bound->interactsWith) || (u->interactsWith & bound->category);
                if (matches && (u->groupBits & required) == required) {
                    MapLinkEntry* e = new MapLinkEntry;
                    e->bound = u;
                    e->next = *at;
                    *at = e;
                    at = &e->next;
                }
            }
        }
    }
    for (MapLinkEntry* e = link->entries; e; e = e->next) {
        if (!boxesMeet(e->bound->integerBox(), q)) {
            if (NBodyInteraction* i = std::exchange(e->interaction, nullptr)) i->deref();
            continue;
        }
        if (!e->interaction && !bound->isLeaving() && !e->bound->isLeaving()) {
            NBodyInteraction* made = bound->createInteraction(bound, e->bound);
            if (made) made->ref();
            e->interaction = made;
        }
        if (auto* i = static_cast<qx_ModelInteraction*>(e->interaction)) {
            if (i->aUsesBHitMesh && e->bound->hitMesh) bound->updateMapLink(e->bound->hitMesh, update);
            if (update) i->update(nullptr);
        }
    }
}

void qx_CollisionMap::boundsOfHulls(const std::vector<int32_t>& hulls, std::vector<qx_ModelBound*>& out) const {
    out.clear();
    for (int32_t h : hulls)
        if (h >= 0 && size_t(h) < groups.size()) out.insert(out.end(), groups[size_t(h)].begin(), groups[size_t(h)].end());
    std::sort(out.begin(), out.end(), [](const qx_ModelBound* a, const qx_ModelBound* b) { return a->index < b->index; });
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void qx_CollisionMap::collectContacts(std::vector<ContactRecord>& list, qx_ModelBound* bound, const int32_t q[6]) {
    if (isDead() || !bound) return;
    validateBox();
    std::vector<qx_ModelBound*> candidates;
    if (!tree_) {
        for (auto& b : bounds) candidates.push_back(b.get());
    } else if (const MapLink* link = bound->findMapLink(this)) {
        boundsOfHulls(link->hulls, candidates);
    } else {
        const std::vector<int32_t> hulls = hullsInBox(q);
        boundsOfHulls(hulls, candidates);
    }
    for (qx_ModelBound* c : candidates) {
        if (c == bound || !boxesMeet(c->integerBox(), q) || c->vertexCount() == 0 || bound->vertexCount() == 0)
            continue;
        double v[3];
        int32_t n = 0, ia[4] = {0, 0, 0, 0}, ib[4] = {0, 0, 0, 0};
        if (findClosestFeatures(bound->worldVertices(), bound->vertexCount(), c->worldVertices(), c->vertexCount(), v,
                                &n, ia, ib) == 0)
            continue;
        list.push_back(ContactRecord{{float(v[0]), float(v[1]), float(v[2])}, c});
    }
}

qx_ModelBound* qx_CollisionMap::boundAtPoint(int32_t hull, const float point[3]) {
    if (!boxValid_) recomputeBox();
    if (hull < 0 || size_t(hull) >= groups.size()) return nullptr;
    qx_ModelBound* best = nullptr;
    double bestDistance = 3.37e38;
    for (qx_ModelBound* b : groups[size_t(hull)]) {
        if (b->isLeaving() || !(b->category & 1u) || b->vertexCount() == 0) continue;
        const int32_t* q = b->integerBox();
        bool inside = true;
        for (int k = 0; k < 3; ++k) inside = inside && point[k] > float(q[k]) && point[k] < float(q[k + 3]);
        if (!inside) continue;
        float local[3] = {point[0], point[1], point[2]};
        if (b->transform()) b->transform()->toLocal(point, local);
        double v[3];
        int32_t n = 0, ia[4] = {0, 0, 0, 0}, ib[4] = {0, 0, 0, 0};
        if (findClosestFeatures(b->localVertices(), b->vertexCount(), local, 1, v, &n, ia, ib) == 0) continue;
        double d = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        if (d < bestDistance) {
            bestDistance = d;
            best = b;
        }
    }
    return best;
}
