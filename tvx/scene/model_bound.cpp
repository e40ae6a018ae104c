#include "tvx/scene/model_bound.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "tvx/scene/bound_owner.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_interaction.h"
#include "vorn2/runtime.h"

void BoundTransform::setPosition(const float p[3]) {
    std::memcpy(position, p, sizeof position);
    for (int r = 0; r < 3; ++r)
        inversePosition[r] = -(inverseRotation[3 * r] * p[0] + inverseRotation[3 * r + 1] * p[1] +
                               inverseRotation[3 * r + 2] * p[2]);
}

void BoundTransform::setRotation(const float rows[9]) {
    std::memcpy(rotation, rows, sizeof rotation);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) inverseRotation[3 * r + c] = rows[3 * c + r];
    setPosition(position);
}

void BoundTransform::toWorld(const float l[3], float out[3]) const {
    for (int r = 0; r < 3; ++r)
        out[r] = rotation[3 * r] * l[0] + rotation[3 * r + 1] * l[1] + rotation[3 * r + 2] * l[2] + position[r];
}

void BoundTransform::toLocal(const float w[3], float out[3]) const {
    for (int r = 0; r < 3; ++r)
        out[r] = inverseRotation[3 * r] * w[0] + inverseRotation[3 * r + 1] * w[1] + inverseRotation[3 * r + 2] * w[2] +
                 inversePosition[r];
}

namespace {

// Floor of the minimum and ceiling of the maximum, kept inside the broad
// phase's range; false for a box that is not finite (a NaN position from a
// script or a packet), which is not placed.
bool toIntegerBox(const float f[6], int32_t out[6]) {
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(f[i])) return false;
        double v = i < 3 ? std::floor(double(f[i])) : std::ceil(double(f[i]));
        out[i] = int32_t(std::clamp(v, double(INT32_MIN + 1), double(INT32_MAX - 1)));
    }
    return true;
}

const float kBoxCorners[8][3] = {{1, 0, 1}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
const uint8_t kBoxEdges[24] = {3, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 0, 2, 6, 6, 4, 1, 7, 7, 6, 5, 7};
const uint8_t kBoxEdgeFaces[24] = {1, 0, 4, 0, 3, 0, 2, 0, 2, 1, 5, 1, 4, 1, 3, 2, 5, 2, 4, 3, 5, 3, 5, 4};
const uint8_t kBoxFaceEdges[24] = {0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 4, 3, 9, 10, 7, 2, 6, 11, 9, 1, 8, 10, 11, 5};

}  // namespace

// ---- construction

void qx_ModelBound::initFlags(uint32_t construction) {
    flags = construction & (kFixed | kTwoCopies);
    if (flags & kFixed) flags &= ~kTwoCopies;
    flags |= kMaySetOffTriggers;
}

qx_ModelBound::qx_ModelBound(uint32_t f, uint32_t category, uint32_t touchMask, uint32_t blockMask)
    : NBodyObject(category, touchMask, blockMask) {
    initFlags(f);
}

qx_ModelBound::qx_ModelBound(const std::vector<float>& points, uint32_t f, uint32_t category, uint32_t touchMask,
                             uint32_t blockMask)
    : NBodyObject(category, touchMask, blockMask) {
    initFlags(f);
    size_t n = points.size() / 3;
    if (n > 255) {
        slog("qx_ModelBound: %zu points cut to 255", n);
        n = 255;
    }
    setVertexCount(int(n));
    for (size_t i = 0; i < n; ++i) {
        float p[3] = {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
        snapToEighth(p);
        std::memcpy(&vertices_[3 * i], p, sizeof p);
    }
    updateWorldVertices();
}

qx_ModelBound::qx_ModelBound(const float box[6], uint32_t f, uint32_t category, uint32_t touchMask, uint32_t blockMask)
    : NBodyObject(category, touchMask, blockMask) {
    initFlags(f);
    setVertexCount(8);
    for (int v = 0; v < 8; ++v)
        for (int k = 0; k < 3; ++k) vertices_[size_t(3 * v + k)] = kBoxCorners[v][k] != 0 ? box[k + 3] : box[k];
    numEdges = 12;
    numFaces = 6;
    edges.assign(kBoxEdges, kBoxEdges + 24);
    edgeFaces.assign(kBoxEdgeFaces, kBoxEdgeFaces + 24);
    faceEdgeCounts.assign(6, 4);
    faceEdges.assign(kBoxFaceEdges, kBoxFaceEdges + 24);
    updateWorldVertices();
}

qx_ModelBound::~qx_ModelBound() {
    while (links_) {
        MapLink* link = links_;
        links_ = link->next;
        emptyLink(link);
        delete link;
    }
    removeInteractions();
    while (NBodySystem* s = firstSystem()) s->remove(this);
    if (hitMesh) hitMesh->deref();
    if (flags & kOwnsTransform) delete transform_;
}

int qx_ModelBound::copies() const {
    if (flags & kFixed) return 1;
    return (flags & kTwoCopies) ? 2 : 3;
}

void qx_ModelBound::setVertexCount(int n) {
    vertexCount_ = uint8_t(n);
    vertices_.assign(size_t(copies()) * size_t(n) * 3, 0.0f);
}

const float* qx_ModelBound::worldVertices() const {
    if ((flags & kFixed) || !transform_) return vertices_.data();
    return vertices_.data() + 3 * vertexCount_;
}

const float* qx_ModelBound::previousVertices() const {
    return copies() == 3 ? vertices_.data() + 6 * vertexCount_ : nullptr;
}

void qx_ModelBound::updateWorldVertices() {
    if ((flags & kFixed) || !transform_) return;
    float* world = vertices_.data() + 3 * vertexCount_;
    for (int v = 0; v < vertexCount_; ++v) transform_->toWorld(&vertices_[size_t(3 * v)], &world[3 * v]);
}

// ---- box and broad phase

void qx_ModelBound::computeBox(float out[6]) const {
    const float* v = worldVertices();
    if (vertexCount_ == 0) {
        for (int k = 0; k < 3; ++k) out[k] = out[k + 3] = transform_ ? transform_->position[k] : 0.0f;
    } else {
        for (int k = 0; k < 3; ++k) out[k] = out[k + 3] = v[k];
        for (int i = 1; i < vertexCount_; ++i)
            for (int k = 0; k < 3; ++k) {
                out[k] = std::min(out[k], v[3 * i + k]);
                out[k + 3] = std::max(out[k + 3], v[3 * i + k]);
            }
    }
    for (int k = 0; k < 3; ++k) {
        out[k] -= 1.0f;
        out[k + 3] += 1.0f;
    }
}

void qx_ModelIsotheticBound::computeBox(float out[6]) const {
    const float* v = localVertices();
    const float zero[3] = {0, 0, 0};
    const float* p = transform_ ? transform_->position : zero;
    for (int k = 0; k < 3; ++k) out[k] = out[k + 3] = vertexCount_ ? v[k] : 0.0f;
    for (int i = 1; i < vertexCount_; ++i)
        for (int k = 0; k < 3; ++k) {
            out[k] = std::min(out[k], v[3 * i + k]);
            out[k + 3] = std::max(out[k + 3], v[3 * i + k]);
        }
    for (int k = 0; k < 3; ++k) {
        out[k] += p[k] - 1.0f;
        out[k + 3] += p[k] + 1.0f;
    }
}

void qx_ModelBound::refresh(const int32_t* box, bool links, bool updateInteractions) {
    int32_t b[6];
    if (box) {
        std::memcpy(b, box, sizeof b);
    } else {
        float f[6];
        computeBox(f);
        if (!toIntegerBox(f, b)) {
            slog("qx_ModelBound::refresh - a bound at a position that is not a number is left where it was");
            return;
        }
    }
    std::memcpy(box_, b, sizeof b);
    boxSet_ = true;
    if (!isFixed() && links) {
        for (MapLink* link = links_; link; link = link->next) {
            qx_CollisionMap* map = link->map.get();
            if (!map)
                emptyLink(link);
            else
                map->updateLink(link, this, box_, updateInteractions);
        }
    }
    setBounds(box_);
}

void qx_ModelBound::update() {
    updateWorldVertices();
    refresh(nullptr, true, false);
}

NBodyInteraction* qx_ModelBound::createInteraction(NBodyObject* first, NBodyObject* second) {
    auto* a = static_cast<qx_ModelBound*>(first);
    auto* b = static_cast<qx_ModelBound*>(second);
    bool solidPair = (a->category & b->blockMask) != 0 || (a->blockMask & b->category) != 0;
    return new qx_ModelInteraction(a, b, solidPair);
}

// ---- transform, owner, state

void qx_ModelBound::setTransform(const BoundTransform* t, bool copy, bool doUpdate) {
    if (copy) {
        if (!(flags & kOwnsTransform)) {
            transform_ = new BoundTransform;
            flags |= kOwnsTransform;
        }
        *transform_ = *t;
    } else {
        if (flags & kOwnsTransform) delete transform_;
        transform_ = const_cast<BoundTransform*>(t);
        flags &= ~kOwnsTransform;
    }
    if (doUpdate) update();
}

void qx_ModelBound::clearTransform() {
    if (flags & kOwnsTransform) delete transform_;
    transform_ = nullptr;
    flags &= ~kOwnsTransform;
}

void qx_ModelBound::setPosition(const float p[3], bool doUpdate) {
    if (!(flags & kOwnsTransform)) return;
    transform_->setPosition(p);
    if (doUpdate) update();
}

bool qx_ModelBound::getPosition(float out[3]) const {
    if (!(flags & kOwnsTransform)) return false;
    std::memcpy(out, transform_->position, 3 * sizeof(float));
    return true;
}

void qx_ModelBound::setOwner(BoundOwner* o, bool notify) {
    owner_ = o;
    if (o && notify)
        flags |= kWantsCallbacks;
    else
        flags &= ~kWantsCallbacks;
}

void qx_ModelBound::setNonSolid(bool on) {
    if (on) {
        if ((flags & kNonSolid) && !(flags & kSolidPending)) return;
        flags = (flags | kNonSolid) & ~kSolidPending;
    } else {
        if (!(flags & kNonSolid) || (flags & kSolidPending)) return;
        flags |= kSolidPending;
    }
}

std::vector<qx_ModelInteraction*> qx_ModelBound::snapshot(bool solidList) const {
    std::vector<qx_ModelInteraction*> out;
    for (qx_ModelInteraction* i = solidList ? solid : nonSolid; i; i = i->nextIn(this)) {
        i->ref();
        out.push_back(i);
    }
    return out;
}

void releaseSnapshot(std::vector<qx_ModelInteraction*>& list) {
    for (qx_ModelInteraction* i : list) i->deref();
    list.clear();
}

void qx_ModelBound::removeInteractions() {
    flags |= kLeaving;
    for (bool which : {true, false}) {
        auto list = snapshot(which);
        for (qx_ModelInteraction* i : list) i->unlink();
        releaseSnapshot(list);
    }
}

// ---- map links

void qx_ModelBound::emptyLink(MapLink* link) {
    while (MapLinkEntry* e = link->entries) {
        link->entries = e->next;
        NBodyInteraction* i = e->interaction;
        delete e;
        if (i) i->deref();
    }
    link->hulls.clear();
}

MapLink* qx_ModelBound::findMapLink(const qx_CollisionMap* map) const {
    for (MapLink* l = links_; l; l = l->next)
        if (l->map.held() == map) return l;
    return nullptr;
}

void qx_ModelBound::addMapLink(qx_CollisionMap* map, bool compute) {
    if (!map || map->isDead()) return;
    MapLink* link = new MapLink;
    link->map.set(map);
    link->next = links_;
    links_ = link;
    if (compute) map->updateLink(link, this, box_, false);
}

void qx_ModelBound::updateMapLink(qx_CollisionMap* map, bool doUpdate) {
    if (MapLink* link = findMapLink(map)) {
        if (map->isDead())
            emptyLink(link);
        else
            map->updateLink(link, this, box_, doUpdate);
    }
}

void qx_ModelBound::removeMapLink(qx_CollisionMap* map) {
    for (MapLink** l = &links_; *l; l = &(*l)->next) {
        if ((*l)->map.held() == map) {
            MapLink* link = *l;
            *l = link->next;
            emptyLink(link);
            delete link;
            return;
        }
    }
}

// ---- contacts

qx_ModelInteraction* qx_ModelBound::nearestSolidContact() {
    qx_ModelInteraction* best = nullptr;
    for (qx_ModelInteraction* i = solid; i; i = i->nextIn(this)) {
        i->computeDistance();
        if (i->distance <= kTouching && (!best || i->distance < best->distance)) best = i;
    }
    return best;
}

qx_ModelInteraction* qx_ModelBound::closestContact() {
    qx_ModelInteraction* found = nullptr;
    for (qx_ModelInteraction* i = solid; i; i = i->nextIn(this)) {
        if (!i->blocking) continue;
        if (!found || (i->touching && i->distance < found->distance)) found = i;
    }
    if (found) return found;
    for (qx_ModelInteraction* i = solid; i; i = i->nextIn(this))
        if (i->valid && (!found || i->distance < found->distance)) found = i;
    return found;
}

void qx_ModelBound::updateInteractions(bool solidList, bool hitMesh) {
    auto list = snapshot(solidList);
    for (qx_ModelInteraction* i : list) i->update(hitMesh ? this : nullptr);
    releaseSnapshot(list);
}

void qx_ModelBound::reportTouches() {
    auto list = snapshot(false);
    for (qx_ModelInteraction* i : list) i->reportTouch();
    releaseSnapshot(list);
}

int32_t qx_ModelBound::faceMaterialAt(const float p[3], bool direction) const {
    if (planes.empty() || faceMaterials.empty() || numFaces == 0) return -1;
    if (numFaces == 1) return faceMaterials[0] == 255 ? -1 : faceMaterials[0];
    float q[3] = {p[0], p[1], p[2]};
    if (transform_) {
        const float* r = transform_->inverseRotation;
        for (int k = 0; k < 3; ++k) q[k] = r[3 * k] * p[0] + r[3 * k + 1] * p[1] + r[3 * k + 2] * p[2];
        if (!direction)
            for (int k = 0; k < 3; ++k) q[k] += transform_->inversePosition[k];
    }
    int best = -1;
    float bestValue = -3.37e38f;
    for (int f = 0; f < numFaces; ++f) {
        const float* pl = &planes[size_t(4 * f)];
        float v = pl[0] * q[0] + pl[1] * q[1] + pl[2] * q[2] + (direction ? 0.0f : pl[3]);
        if (v > bestValue) {
            bestValue = v;
            best = f;
        }
    }
    if (best < 0) return -1;
    return faceMaterials[size_t(best)] == 255 ? -1 : faceMaterials[size_t(best)];
}
