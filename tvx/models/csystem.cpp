#include "tvx/models/csystem.h"

#include <cmath>

namespace {

// Local transforms from `node` up to `stop` (excluded; null for the whole
// chain), the nearest applied first, with their reverse alongside.
TransformPair chainTo(const CSystem* node, const CSystem* stop) {
    TransformPair p = TransformPair::kIdentity;
    for (; node && node != stop; node = node->parent()) {
        composeTransforms(p.forward, node->local().forward, p.forward);
        composeTransforms(p.reverse, p.reverse, node->local().reverse);
    }
    return p;
}

vec3 normalised(vec3 v) {
    v.normalize();
    return v;
}

}  // namespace

CSystem::CSystem()
    : flags_(kOutOfDate | kOrthonormal),
      parent_(nullptr),
      world_(TransformPair::kIdentity),
      local_(TransformPair::kIdentity),
      root_(this) {}

CSystem::~CSystem() {
    if (parent_) parent_->removeChild(this);
    while (children_.count() > 0) {
        CSystem* child = children_.at(children_.count() - 1);
        children_.removeAt(children_.count() - 1);
        child->parent_ = nullptr;
        child->setSubtreeRoot(child);
        child->markOutOfDate();
    }
}

void CSystem::reset() {
    local_ = TransformPair::kIdentity;
    reverseDue_ = false;
    flags_ = (flags_ & ~kStepMask) | kOrthonormal;
    markOutOfDate();
}

void CSystem::setLocal(const Transform& local, bool orthonormal) {
    // A singular rotation keeps the reverse it had.
    settleReverse();
    local_.forward = local;
    setOrthonormalFlag(orthonormal);
    rebuildReverse();
    markOutOfDate();
}

void CSystem::setLocalInverse(const Transform& reverse, bool orthonormal) {
    // A singular rotation keeps the forward transform it had.
    local_.reverse = reverse;
    reverseDue_ = false;
    setOrthonormalFlag(orthonormal);
    rebuildForward();
    markOutOfDate();
}

void CSystem::setLocalPair(const TransformPair& pair, bool orthonormal) {
    local_ = pair;
    reverseDue_ = false;
    setOrthonormalFlag(orthonormal);
    markOutOfDate();
}

vec3* CSystem::setPosition(const vec3& position) {
    settleReverse();
    markOutOfDate();
    local_.forward.position = position;
    local_.reverse.rotation.transform(local_.reverse.position, position.neg());
    return &local_.forward.position;
}

CSystem* CSystem::setParent(CSystem* parent, CSystem* before) {
    if (parent == this || (parent && parent->isAncestor(this))) return parent_;
    if (parent_) parent_->removeChild(this);
    parent_ = parent;
    // A child array that cannot grow leaves the node detached.
    if (parent && (before ? parent->insertChildBefore(this, before) : parent->addChild(this)) < 0) parent_ = nullptr;
    markOutOfDate();
    return parent_;
}

void CSystem::computeWorld() {
    settleReverse();
    if (!parent_) {
        world_ = local_;
        return;
    }
    const TransformPair& p = parent_->world_;
    composeTransforms(world_.forward, p.forward, local_.forward);
    composeTransforms(world_.reverse, local_.reverse, p.reverse);
}

void CSystem::invalidate() {
    flags_ |= kOutOfDate;
    for (std::int32_t i = 0; i < children_.count(); ++i) children_.at(i)->markOutOfDate();
}

void CSystem::updateWorld() {
    flags_ &= ~kOutOfDate;
    if (parent_ && (parent_->flags_ & kOutOfDate)) parent_->updateWorld();
    computeWorld();
}

void CSystem::setSubtreeRoot(CSystem* root) {
    root_ = root;
    for (std::int32_t i = 0; i < children_.count(); ++i) children_.at(i)->setSubtreeRoot(root);
}

std::int32_t CSystem::addChild(CSystem* child) {
    const std::int32_t index = children_.append(child);
    if (index >= 0) child->setSubtreeRoot(root_);
    return index;
}

std::int32_t CSystem::insertChildBefore(CSystem* child, CSystem* before) {
    const std::int32_t index = children_.insert(children_.indexOf(before), child);
    if (index >= 0) child->setSubtreeRoot(root_);
    return index;
}

bool CSystem::removeChild(CSystem* child) {
    const std::int32_t index = children_.indexOf(child);
    if (index < 0) return false;
    children_.removeAt(index);
    child->setSubtreeRoot(child);
    return true;
}

void CSystem::copyFrom(CSystem& other) {
    if (other.flags_ & kOutOfDate) other.updateWorld();
    local_ = other.local();
    reverseDue_ = false;
    const std::uint32_t kept = kOrthonormal | kStepMask;
    flags_ = (flags_ & ~kept) | (other.flags_ & kept);
    markOutOfDate();
}

void CSystem::getWorldPosition(vec3& out) {
    if (!parent_) {
        out = local_.forward.position;
        return;
    }
    parent_->world().forward.apply(out, local_.forward.position);
}

void CSystem::getWorldAxes(vec3& x, vec3& y, vec3& z) {
    const mat3& rotation = world().forward.rotation;
    x = rotation.column(0);
    y = rotation.column(1);
    z = rotation.column(2);
}

bool CSystem::isAncestor(const CSystem* node) const {
    for (const CSystem* p = parent_; p; p = p->parent_)
        if (p == node) return true;
    return false;
}

CSystem* CSystem::commonAncestor(CSystem* other) {
    if (!other) return nullptr;
    for (CSystem* n = this; n; n = n->parent_)
        if (other->isAncestor(n)) return n;
    return nullptr;
}

bool CSystem::relativeTransform(TransformPair& out, CSystem* other) {
    if (other == this) {
        out = TransformPair::kIdentity;
        return true;
    }
    CSystem* c = commonAncestor(other);
    // When `other` is an ancestor with no parent (the root of this tree) no
    // common ancestor exists below the top: both chains then run to the
    // top, and the root's own transform cancels out.
    if (!c && !(other && isAncestor(other))) return false;
    const TransformPair a = chainTo(this, c);
    const TransformPair b = chainTo(other, c);
    composeTransforms(out.forward, b.reverse, a.forward);
    composeTransforms(out.reverse, a.reverse, b.forward);
    return true;
}

void CSystem::collectTree(CSystemList& out) {
    out.append(this);
    for (std::int32_t i = 0; i < children_.count(); ++i) children_.at(i)->collectTree(out);
}

void CSystem::makeRigidReverse() const {
    const float* m = local_.forward.rotation.m;
    const float px = local_.forward.position.x, py = local_.forward.position.y, pz = local_.forward.position.z;
    local_.reverse.rotation = mat3{{m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}};
    local_.reverse.position = vec3{-(m[0] * px + m[3] * py + m[6] * pz), -(m[1] * px + m[4] * py + m[7] * pz),
                                   -(m[2] * px + m[5] * py + m[8] * pz)};
    reverseDue_ = false;
}

// Callers that changed the forward transform settled the reverse before.
void CSystem::rebuildReverse() {
    reverseTransform(local_.reverse, local_.forward, flags_ & kOrthonormal);
    reverseDue_ = false;
}

void CSystem::rebuildForward() { reverseTransform(local_.forward, local_.reverse, flags_ & kOrthonormal); }

void CSystem::setAxes(const vec3& x, const vec3& y, const vec3& z) {
    settleReverse();
    local_.forward.rotation.setColumns(x, y, z);
    flags_ |= kOrthonormal;
    rebuildReverse();
    markOutOfDate();
}

void CSystem::setAxesFromDirections(int mode, const vec3& a, const vec3& b) {
    const vec3 na = normalised(a), nb = normalised(b);
    const vec3 c = na.cross(nb);
    switch (mode) {
    case 0: setAxes(c, na, nb); break;
    case 1: setAxes(nb, c, na); break;
    case 2: setAxes(na, nb, c); break;
    default: break;
    }
}

void CSystem::getAxis(vec3& out, int i) const {
    if (i >= 0 && i <= 2) out = local_.forward.rotation.column(i);
}

void CSystem::setAxis(int i, const vec3& direction) {
    settleReverse();
    if (i >= 0 && i <= 2) local_.forward.rotation.setAxisDirection(direction, i);
    flags_ |= kOrthonormal;
    rebuildReverse();
    markOutOfDate();
}

void CSystem::orthonormalizeStep() {
    const mat3& r = local_.forward.rotation;
    vec3 x = r.column(0), y = r.column(1), z = r.column(2);
    const std::uint32_t step = (flags_ & kStepMask) >> kStepShift;
    std::uint32_t next;
    if (step == 1) {
        y = z.cross(x);
        next = 2;
    } else if (step == 2) {
        z = x.cross(y);
        next = 0;
    } else {
        x = y.cross(z);
        next = 1;
    }
    flags_ = (flags_ & ~kStepMask) | (next << kStepShift);
    setAxes(normalised(x), normalised(y), normalised(z));
}

void CSystem::orthonormalize() {
    const bool wasOrthonormal = flags_ & kOrthonormal;
    orthonormalizeStep();
    if (!wasOrthonormal) orthonormalizeStep();
}

void CSystem::scale(const vec3& s) {
    orthonormalize();
    Transform t = local_.forward;
    t.rotation.setColumn(0, t.rotation.column(0).mulScalar(s.x));
    t.rotation.setColumn(1, t.rotation.column(1).mulScalar(s.y));
    t.rotation.setColumn(2, t.rotation.column(2).mulScalar(s.z));
    setLocal(t, s == vec3{1, 1, 1});
}

void CSystem::translate(const vec3& d) { setPosition(local_.forward.position.add(d)); }

void CSystem::rotate(int kind, double angle) {
    vec3 axis;
    if (kind >= 0 && kind <= 2)
        axis = normalised(local_.forward.rotation.column(kind));
    else if (kind >= 3 && kind <= 5)
        axis = mat3::kIdentity.column(kind - 3);
    else
        return;
    mat3 m;
    m.setAxisAngle(axis, angle);
    Transform t = local_.forward;
    mat3Multiply(t.rotation, m, local_.forward.rotation);
    setLocal(t, flags_ & kOrthonormal);

    vec3 lengths;
    local_.forward.rotation.getColumnLengths(lengths);
    orthonormalize();
    mat3& r = local_.forward.rotation;
    r.setColumn(0, r.column(0).mulScalar(lengths.x));
    r.setColumn(1, r.column(1).mulScalar(lengths.y));
    r.setColumn(2, r.column(2).mulScalar(lengths.z));
    auto unit = [](float l) { return std::fabs(l - 1.0f) < 0.001f; };
    setOrthonormalFlag(unit(lengths.x) && unit(lengths.y) && unit(lengths.z));
    rebuildReverse();
    markOutOfDate();
}
