/*
 * Turns a quaternion into replicated bytes and back through a size, an encode and a decode routine
 * that are chosen together by kind. Encoders read the quaternion and write the buffer, decoders do
 * the reverse, so the two members agree only after one of them has run.
 */
#include "tvx/framework/packed_quaternion.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "tvx/framework/bit_stream.h"
#include "tvx/framework/unit_float.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Shifts put the lowest byte first whatever the host's byte order: 1.0f, bits 0x3F800000, becomes
// 00 00 80 3F.
void putFloat(std::uint8_t* p, float f) {
    const std::uint32_t u = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(u >> (8 * i));
}

float getFloat(const std::uint8_t* p) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= std::uint32_t(p[i]) << (8 * i);
    return std::bit_cast<float>(u);
}

float* components(Quaternion& q) { return &q.x; }

int size1() { return 16; }
void encode1(PackedQuaternion& p) {
    for (int i = 0; i < 4; ++i) putFloat(p.buffer + 4 * i, components(p.quaternion)[i]);
}
void decode1(PackedQuaternion& p) {
    for (int i = 0; i < 4; ++i) components(p.quaternion)[i] = getFloat(p.buffer + 4 * i);
}

// A rotation about Z: the half angle acos(w)/π and the sign of z.
int size2() { return 2; }
// Drops x and y. The angle fraction lies in 0 to 1 and takes the low 15 bits, which leaves bit 15
// for the sign of z. For w = 0 the fraction is 0.5, and decoding gives w near 0 and z near 1 or
// -1.
void encode2(PackedQuaternion& p) {
    const float w = p.quaternion.w;
    // Rounding can leave |w| a little above 1, where acos has no value.
    const double cw = w < -1.0f ? -1.0 : w > 1.0f ? 1.0 : double(w);
    std::uint32_t word = packunitfloat(float(std::acos(cw) / kPi), 15);
    if (p.quaternion.z < 0) word |= 0x8000u;
    p.buffer[0] = std::uint8_t(word);
    p.buffer[1] = std::uint8_t(word >> 8);
}
void decode2(PackedQuaternion& p) {
    const std::uint32_t word = std::uint32_t(p.buffer[0]) | std::uint32_t(p.buffer[1]) << 8;
    const double t = unpackunitfloat(word & 0x7FFFu, 15);
    const double w = std::cos(t * kPi);
    // Unit length gives the size of z back from w; the floor at 0 keeps the root's argument from
    // going negative.
    const double z = std::sqrt(std::fmax(0.0, 1.0 - w * w));
    p.quaternion = Quaternion{0, 0, float((word & 0x8000u) ? -z : z), float(w)};
}

int size3() { return 4; }
void encode3(PackedQuaternion& p) {
    for (int i = 0; i < 4; ++i) p.buffer[i] = std::uint8_t(packunitfloat(components(p.quaternion)[i], 8));
}
void decode3(PackedQuaternion& p) {
    for (int i = 0; i < 4; ++i) components(p.quaternion)[i] = unpackunitfloat(p.buffer[i], 8);
}

int size4() { return 7; }
// Four 14-bit codes make 56 bits, exactly seven bytes. Cursor and bit offset are locals, so each
// call starts at the buffer's first bit.
void encode4(PackedQuaternion& p) {
    std::uint32_t codes[4];
    for (int i = 0; i < 4; ++i) codes[i] = packunitfloat(components(p.quaternion)[i], 14);
    std::uint8_t* cursor = p.buffer;
    int offset = 0;
    writeBits(&cursor, codes, 14, 4, &offset);
}
void decode4(PackedQuaternion& p) {
    std::uint32_t codes[4];
    const std::uint8_t* cursor = p.buffer;
    int offset = 0;
    // Seven bytes of the 16-byte buffer: always there.
    readBits(&cursor, codes, 14, 4, false, &offset, p.buffer + sizeof p.buffer);
    for (int i = 0; i < 4; ++i) components(p.quaternion)[i] = unpackunitfloat(codes[i], 14);
}

}  // namespace

PackedQuaternion::PackedQuaternion(int kind) : quaternion{0, 0, 0, 1} {
    std::memset(buffer, 0, sizeof buffer);
    setEncoding(kind);
}

// Only the routines change: the buffer keeps bytes of the earlier encoding until the next encode()
// or set(). An unknown kind clears all three pointers, so encode and decode do nothing.
void PackedQuaternion::setEncoding(int kind) {
    switch (kind) {
    case 1: size_ = size1, encode_ = encode1, decode_ = decode1; break;
    case 2: size_ = size2, encode_ = encode2, decode_ = decode2; break;
    case 3: size_ = size3, encode_ = encode3, decode_ = decode3; break;
    case 4: size_ = size4, encode_ = encode4, decode_ = decode4; break;
    default: size_ = nullptr, encode_ = nullptr, decode_ = nullptr; break;
    }
}

void PackedQuaternion::set(const Quaternion& q) {
    quaternion = q;
    const double len = std::sqrt(q.dot(q));
    // A zero quaternion cannot be scaled to unit length and is kept as given.
    if (len > 0) {
        quaternion.x = float(q.x / len);
        quaternion.y = float(q.y / len);
        quaternion.z = float(q.z / len);
        quaternion.w = float(q.w / len);
    }
    if (encode_) {
        encode();
        decode();
    }
}
