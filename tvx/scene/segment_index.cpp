#include "tvx/scene/segment_index.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace nbody {

namespace {

constexpr size_t kLeafItems = 4;

void boxOf(const int32_t* c, int32_t out[6]) {
    for (int k = 0; k < 3; ++k) {
        out[k] = c[2 * k];
        out[k + 3] = c[2 * k + 1];
    }
}

void unite(int32_t into[6], const int32_t b[6]) {
    for (int k = 0; k < 3; ++k) {
        into[k] = std::min(into[k], b[k]);
        into[k + 3] = std::max(into[k + 3], b[k + 3]);
    }
}

bool meetsStrictly(const int32_t a[6], const int32_t b[6]) {
    for (int k = 0; k < 3; ++k)
        if (!(a[k] < b[k + 3] && b[k] < a[k + 3])) return false;
    return true;
}

// Whether the segment passes within a unit of the box: a test that never
// turns away a box the exact clipping would accept.
bool segmentNear(const double s[3], const double d[3], const int32_t box[6]) {
    double lo = 0.0, hi = 1.0;
    for (int k = 0; k < 3; ++k) {
        const double min = double(box[k]) - 1.0, max = double(box[k + 3]) + 1.0;
        if (d[k] == 0.0) {
            if (s[k] < min || s[k] > max) return false;
            continue;
        }
        double t0 = (min - s[k]) / d[k], t1 = (max - s[k]) / d[k];
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
        if (lo > hi) return false;
    }
    return true;
}

}  // namespace

void SegmentIndex::build(const std::vector<uint32_t>& handles, const int32_t* coords) {
    items_ = handles;
    nodes_.clear();
    refits_ = 0;
    if (!items_.empty()) buildRange(0, items_.size(), coords);
}

int32_t SegmentIndex::buildRange(size_t from, size_t to, const int32_t* coords) {
    const int32_t at = int32_t(nodes_.size());
    nodes_.push_back(Node{});
    int32_t box[6];
    boxOf(&coords[size_t(items_[from]) * 6], box);
    for (size_t i = from + 1; i < to; ++i) {
        int32_t b[6];
        boxOf(&coords[size_t(items_[i]) * 6], b);
        unite(box, b);
    }
    std::copy(box, box + 6, nodes_[size_t(at)].box);
    if (to - from <= kLeafItems) {
        nodes_[size_t(at)].first = int32_t(from);
        nodes_[size_t(at)].count = int32_t(to - from);
        return at;
    }
    // Split at the median of the centres along the box's longest side.
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (int64_t(box[k + 3]) - box[k] > int64_t(box[axis + 3]) - box[axis]) axis = k;
    const size_t mid = from + (to - from) / 2;
    auto centre = [&](uint32_t h) { return int64_t(coords[size_t(h) * 6 + size_t(2 * axis)]) + coords[size_t(h) * 6 + size_t(2 * axis) + 1]; };
    std::nth_element(items_.begin() + std::ptrdiff_t(from), items_.begin() + std::ptrdiff_t(mid),
                     items_.begin() + std::ptrdiff_t(to), [&](uint32_t a, uint32_t b) { return centre(a) < centre(b); });
    buildRange(from, mid, coords);
    const int32_t right = buildRange(mid, to, coords);
    nodes_[size_t(at)].first = right;
    nodes_[size_t(at)].count = 0;
    return at;
}

void SegmentIndex::refit(const int32_t* coords) {
    // Children stand after their parent, so a walk from the back meets
    // every child before its parent.
    for (size_t n = nodes_.size(); n-- > 0;) {
        Node& node = nodes_[n];
        if (node.count > 0) {
            boxOf(&coords[size_t(items_[size_t(node.first)]) * 6], node.box);
            for (int32_t i = 1; i < node.count; ++i) {
                int32_t b[6];
                boxOf(&coords[size_t(items_[size_t(node.first + i)]) * 6], b);
                unite(node.box, b);
            }
        } else {
            std::copy(nodes_[n + 1].box, nodes_[n + 1].box + 6, node.box);
            unite(node.box, nodes_[size_t(node.first)].box);
        }
    }
    ++refits_;
}

void SegmentIndex::query(const float start[3], const float end[3], const int32_t box[6], const int32_t* coords,
                         std::vector<uint32_t>& out) const {
    if (nodes_.empty()) return;
    const double s[3] = {start[0], start[1], start[2]};
    const double d[3] = {double(end[0]) - s[0], double(end[1]) - s[1], double(end[2]) - s[2]};
    int32_t stack[64];
    int depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const Node& node = nodes_[size_t(stack[--depth])];
        if (!meetsStrictly(node.box, box) || !segmentNear(s, d, node.box)) continue;
        if (node.count > 0) {
            for (int32_t i = 0; i < node.count; ++i) {
                const uint32_t h = items_[size_t(node.first + i)];
                int32_t b[6];
                boxOf(&coords[size_t(h) * 6], b);
                if (meetsStrictly(b, box)) out.push_back(h);
            }
            continue;
        }
        const int32_t left = int32_t(&node - nodes_.data()) + 1;
        stack[depth++] = node.first;
        stack[depth++] = left;
    }
}

}  // namespace nbody
