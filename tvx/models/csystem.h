#pragma once
// A node of a transform hierarchy: its transform relative to its parent
// (the local pair) and a cached one relative to the world (the world pair),
// each with its reverse. Local changes only mark the subtree out of date;
// the world pair is rebuilt when it is next read. Projections and model
// joints are coordinate systems.
#include <cstdint>

#include "tvx/framework/transform.h"
#include "tvx/models/csystem_list.h"

class CSystem {
public:
    // Flag bits.
    static constexpr std::uint32_t kOutOfDate = 1;
    static constexpr std::uint32_t kOrthonormal = 2;  // the local reverse is the transpose
    static constexpr std::uint32_t kStepMask = 0xC;   // orthonormalize's next axis
    static constexpr int kStepShift = 2;

    CSystem();
    // Detaches the node from its parent and its children, so that neither
    // keeps a pointer to it.
    virtual ~CSystem();
    CSystem(const CSystem&) = delete;
    CSystem& operator=(const CSystem&) = delete;

    virtual void reset();
    virtual void setLocal(const Transform& local, bool orthonormal);
    // setLocal (rotation and position, true) written out inline for the
    // per-frame pose path. The reverse, the transpose, is made when
    // something first reads it: most joints posed in a frame are never
    // asked for theirs.
    // Element by element: a caller's matrix just built is taken from
    // registers rather than read back from where it was stored.
    void setLocalRigid(const mat3& rotation, const vec3& position) {
        const float m0 = rotation.m[0], m1 = rotation.m[1], m2 = rotation.m[2];
        const float m3 = rotation.m[3], m4 = rotation.m[4], m5 = rotation.m[5];
        const float m6 = rotation.m[6], m7 = rotation.m[7], m8 = rotation.m[8];
        const float px = position.x, py = position.y, pz = position.z;
        local_.forward.rotation = mat3{{m0, m1, m2, m3, m4, m5, m6, m7, m8}};
        local_.forward.position = vec3{px, py, pz};
        reverseDue_ = true;
        flags_ |= kOrthonormal;
        markOutOfDate();
    }
    virtual void setLocalInverse(const Transform& reverse, bool orthonormal);
    virtual void setLocalPair(const TransformPair& pair, bool orthonormal);
    // Returns the stored local position.
    virtual vec3* setPosition(const vec3& position);
    // Re-attaches the node (before `before` among the new parent's children
    // when given) and returns the new parent. A parent that is this node or
    // one of its descendants would close a loop: the node stays where it
    // was and its current parent is returned.
    virtual CSystem* setParent(CSystem* parent, CSystem* before = nullptr);
    virtual void computeWorld();

    // Marks this node and every unmarked node below it out of date.
    void invalidate();
    // Marks the subtree unless this node is marked already.
    void markOutOfDate() {
        if (!(flags_ & kOutOfDate)) invalidate();
    }
    // Rebuilds the world pair, the out-of-date ancestors' first.
    void updateWorld();

    // The child array; these leave the child's parent field alone and set
    // the root fields of the child's whole subtree. -1 when the array
    // cannot grow.
    std::int32_t addChild(CSystem* child);
    std::int32_t insertChildBefore(CSystem* child, CSystem* before);
    bool removeChild(CSystem* child);

    // The other node's local pair and flag bits 1-3; parent and children
    // stay.
    void copyFrom(CSystem& other);
    void getWorldPosition(vec3& out);
    // The columns of the world rotation, the world pair brought up to date
    // first.
    void getWorldAxes(vec3& x, vec3& y, vec3& z);
    // The node lies on this node's parent chain (this node excluded).
    bool isAncestor(const CSystem* node) const;
    CSystem* commonAncestor(CSystem* other);
    // This node's frame to the other's, from local transforms only; false
    // for nodes of different trees.
    bool relativeTransform(TransformPair& out, CSystem* other);
    // This node, then each child's subtree in order.
    void collectTree(CSystemList& out);

    void setAxes(const vec3& x, const vec3& y, const vec3& z);
    // a and b normalised, c = a × b; (X, Y, Z) = (c, a, b) for mode 0,
    // (b, c, a) for 1, (a, b, c) for 2; other modes change nothing.
    void setAxesFromDirections(int mode, const vec3& a, const vec3& b);
    // Column i (0-2) of the local rotation; out unchanged for another i.
    void getAxis(vec3& out, int i) const;
    void setAxis(int i, const vec3& direction);
    // Rebuilds one axis from the other two (X, then Y, then Z on successive
    // calls) and normalises all three; twice over when the rotation was not
    // marked orthonormal.
    void orthonormalize();
    void scale(const vec3& s);
    void translate(const vec3& d);
    // Kinds 0-2 about the node's own X, Y, Z; 3-5 about the parent frame's;
    // others nothing. Keeps the axes' lengths.
    void rotate(int kind, double angle);

    // Asks the cache for this node and its local pair, ahead of a write.
    void prefetchLocal() const {
        const char* local = reinterpret_cast<const char*>(&local_);
        __builtin_prefetch(this, 1);
        __builtin_prefetch(local, 1);
        __builtin_prefetch(local + 64, 1);
        __builtin_prefetch(local + sizeof local_ - 1, 1);
    }
    std::uint32_t flags() const { return flags_; }
    CSystem* parent() const { return parent_; }
    CSystem* root() const { return root_; }
    const CSystemList& children() const { return children_; }
    const TransformPair& local() const {
        settleReverse();
        return local_;
    }
    // Up to date.
    const TransformPair& world() {
        if (flags_ & kOutOfDate) updateWorld();
        return world_;
    }

protected:
    // Makes the reverse a rigid pose left to be made; every use of the
    // local pair but the forward transform's goes through here first.
    void settleReverse() const {
        if (reverseDue_) makeRigidReverse();
    }
    void rebuildReverse();
    void rebuildForward();
    void setOrthonormalFlag(bool on) { flags_ = on ? flags_ | kOrthonormal : flags_ & ~kOrthonormal; }

    std::uint32_t flags_;
    // The local reverse is still to be made from the forward transform.
    mutable bool reverseDue_ = false;
    CSystem* parent_;
    CSystemList children_;
    TransformPair world_;
    mutable TransformPair local_;
    CSystem* root_;

private:
    void makeRigidReverse() const;
    void setSubtreeRoot(CSystem* root);
    void orthonormalizeStep();
};
