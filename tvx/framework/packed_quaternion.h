#pragma once
// An orientation as it is replicated: the quaternion, the routines of its
// encoding (size, encode into the buffer, decode from it) and the packed
// bytes. Encodings: 1 the four floats (16 bytes); 2 a rotation about Z in a
// 16-bit word (2 bytes); 3 four 8-bit unit floats (4 bytes); 4 four 14-bit
// unit floats (7 bytes); any other kind keeps the orientation unencoded.
// A wire and save format.
#include <cstdint>

#include "tvx/framework/quaternion.h"

class PackedQuaternion {
public:
    explicit PackedQuaternion(int kind = 0);

    void setEncoding(int kind);
    // Normalises, then encodes and decodes again, so that the sender holds
    // exactly the orientation a receiver rebuilds.
    void set(const Quaternion& q);

    // The encoded size in bytes; 0 without an encoding.
    int size() const { return size_ ? size_() : 0; }
    void encode() {
        if (encode_) encode_(*this);
    }
    void decode() {
        if (decode_) decode_(*this);
    }

    Quaternion quaternion;
    std::uint8_t buffer[16];

private:
    int (*size_)() = nullptr;
    void (*encode_)(PackedQuaternion&) = nullptr;
    void (*decode_)(PackedQuaternion&) = nullptr;
};
