#include "tvx/models/transform_record.h"

#include <bit>
#include <cmath>

namespace {

const float* fields(const TransformRecord& r, int i) { return i < 4 ? &r.rotation.x + i : &r.position.x + (i - 4); }

}  // namespace

void writeTransformRecord(const TransformRecord& record, std::uint8_t** cursor) {
    std::uint8_t* p = *cursor;
    for (int i = 0; i < 7; ++i) {
        const std::uint32_t u = std::bit_cast<std::uint32_t>(*fields(record, i));
        for (int b = 0; b < 4; ++b) *p++ = std::uint8_t(u >> (8 * b));
    }
    *cursor = p;
}

bool readTransformRecord(TransformRecord& record, const std::uint8_t** cursor, const std::uint8_t* end) {
    const std::uint8_t* p = *cursor;
    if (p > end || end - p < TransformRecord::kBytes) return false;
    float values[7];
    for (float& v : values) {
        std::uint32_t u = 0;
        for (int b = 0; b < 4; ++b) u |= std::uint32_t(*p++) << (8 * b);
        v = std::bit_cast<float>(u);
    }
    record.rotation = Quaternion{values[0], values[1], values[2], values[3]};
    record.position.set(values[4], values[5], values[6]);
    *cursor = p;
    return true;
}

double transformDifference(const TransformRecord& a, const TransformRecord& b) {
    const double d = a.rotation.dot(b.rotation);
    const double angle = d > 0.99999 ? 0.0 : d < -0.99999 ? 3.14159265358979323846 : std::acos(d);
    const double dx = double(a.position.x) - b.position.x, dy = double(a.position.y) - b.position.y,
                 dz = double(a.position.z) - b.position.z;
    return angle + 0.1 * std::sqrt(dx * dx + dy * dy + dz * dz);
}
