#pragma once
// The 28-byte transform record of the replicated and saved state of
// cameras, effects and particle systems: the rotation quaternion x, y, z, w
// and the position x, y, z as little-endian floats.
#include <cstdint>

#include "tvx/framework/quaternion.h"

struct TransformRecord {
    static constexpr int kBytes = 28;

    Quaternion rotation;
    vec3 position;
};

void writeTransformRecord(const TransformRecord& record, std::uint8_t** cursor);
// False, with the cursor unchanged, when fewer than 28 bytes remain.
bool readTransformRecord(TransformRecord& record, const std::uint8_t** cursor, const std::uint8_t* end);
// The angle between the rotations (0 or π near the ends of the dot
// product's range) plus a tenth of the distance between the positions.
double transformDifference(const TransformRecord& a, const TransformRecord& b);
