#pragma once
// A tree of boxes over a broad phase's placed objects, from which the ray
// test takes the objects a segment may reach instead of walking every
// member along an axis. It is made again when objects join or leave and
// its boxes are brought up to date when they only moved.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nbody {

class SegmentIndex {
public:
    // Over the handles given, from their coordinates: six per handle, in
    // the order minimum x, maximum x, minimum y, maximum y, minimum z,
    // maximum z.
    void build(const std::vector<uint32_t>& handles, const int32_t* coords);
    // The same handles, moved.
    void refit(const int32_t* coords);
    // Appends the handles whose boxes meet `box` (minimum x, y, z, maximum
    // x, y, z) with strict inequalities on every axis and lie near enough
    // to the segment that it may cross them.
    void query(const float start[3], const float end[3], const int32_t box[6], const int32_t* coords,
               std::vector<uint32_t>& out) const;
    size_t refits() const { return refits_; }

private:
    struct Node {
        int32_t box[6];  // minimum x, y, z, maximum x, y, z
        int32_t first;   // a leaf's first item, or the right child
        int32_t count;   // a leaf's items; 0 for an inner node, whose left child follows it
    };
    int32_t buildRange(size_t from, size_t to, const int32_t* coords);

    std::vector<Node> nodes_;
    std::vector<uint32_t> items_;
    size_t refits_ = 0;
};

}  // namespace nbody
