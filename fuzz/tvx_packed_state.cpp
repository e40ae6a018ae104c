// The readers of replicated state from arbitrary bytes: packed vectors,
// quantised vectors, bit-stream varints, transform records and script
// values. What reads back must write and read back the same.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/framework/bit_stream.h"
#include "tvx/framework/vector_quantiser.h"
#include "tvx/models/packed_vector.h"
#include "tvx/models/script_value_bytes.h"
#include "tvx/models/transform_record.h"

namespace {

// Bit for bit, so that NaN compares too, except that the grid forms keep
// no sign of a zero.
bool same(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (a == 0 && b == 0); }
bool same(const vec3& a, const vec3& b) { return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z); }

void check(bool ok) {
    if (!ok) std::abort();
}

void packedVectors(const std::uint8_t* p, const std::uint8_t* end) {
    while (p < end) {
        const std::uint8_t* before = p;
        vec3 v;
        if (!readPackedVector(v, &p, end)) {
            check(p == before);
            return;
        }
        std::uint8_t out[13];
        std::uint8_t* e = writePackedVector(v, out);
        check(e - out == packedVectorSize(v));
        const std::uint8_t* r = out;
        vec3 back;
        check(readPackedVector(back, &r, e) && r == e);
        check(same(back, v));
    }
}

void quantised(const std::uint8_t* p, const std::uint8_t* end) {
    if (end - p < 4) return;
    const VectorQuantiser q(p[0] % 33, p[1] % 33, p[2] % 33, p[3] & 1);
    int offset = (p[3] >> 1) & 7;
    p += 4;
    vec3 v;
    while (q.read(v, &p, &offset, end)) {
        std::uint8_t out[16] = {};
        std::uint8_t* w = out;
        int wo = 0;
        q.write(v, &w, &wo);
        check((w - out) * 8 + wo == q.encodedBits(v));
        const std::uint8_t* r = out;
        int ro = 0;
        vec3 back;
        check(q.read(back, &r, &ro, out + sizeof out));
        check(same(back, v));
    }
}

void bitFields(const std::uint8_t* p, const std::uint8_t* end) {
    if (end - p < 3) return;
    const int n = 1 + p[0] % 32, count = p[1] % 8;
    const bool extend = p[2] & 1;
    int offset = (p[2] >> 1) & 7;
    p += 3;
    std::uint32_t values[8];
    while (readBits(&p, values, n, count, extend, &offset, end) && count > 0) {
        std::vector<std::uint8_t> out(size_t(n) * count / 8 + 2, 0);
        std::uint8_t* w = out.data();
        int wo = 0;
        writeBits(&w, values, n, count, &wo);
        const std::uint8_t* r = out.data();
        int ro = 0;
        std::uint32_t back[8];
        check(readBits(&r, back, n, count, extend, &ro, out.data() + out.size()));
        for (int i = 0; i < count; ++i) check(back[i] == values[i]);
    }
    std::int32_t s;
    const std::uint8_t* q = p;
    if (readBitVarInt(&s, &q, offset, end)) {
        std::uint8_t out[6] = {};
        std::uint8_t* w = out;
        writeBitVarInt(&w, s, 0);
        const std::uint8_t* r = out;
        std::int32_t back;
        check(readBitVarInt(&back, &r, 0, w) && back == s && r == w);
    }
}

void records(const std::uint8_t* p, const std::uint8_t* end) {
    TransformRecord t;
    const std::uint8_t* start = p;
    if (readTransformRecord(t, &p, end)) {
        std::uint8_t out[TransformRecord::kBytes];
        std::uint8_t* w = out;
        writeTransformRecord(t, &w);
        check(std::memcmp(out, start, sizeof out) == 0);
    }
    while (p < end) {
        v_ScriptValue v;
        if (!scriptValueUnserialize(v, &p, end)) return;
        std::vector<std::uint8_t> out(size_t(scriptValueSerializeLength(v)));
        std::uint8_t* w = out.data();
        scriptValueSerialize(v, &w);
        check(w == out.data() + out.size());
        const std::uint8_t* r = out.data();
        v_ScriptValue back;
        check(scriptValueUnserialize(back, &r, w) && r == w);
        // Byte for byte, so that NaN payloads compare too.
        std::vector<std::uint8_t> again(out.size());
        std::uint8_t* a = again.data();
        check(scriptValueSerializeLength(back) == int(out.size()));
        scriptValueSerialize(back, &a);
        check(again == out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::uint8_t* p = data + 1;
    const std::uint8_t* end = data + size;
    switch (data[0] % 4) {
    case 0: packedVectors(p, end); break;
    case 1: quantised(p, end); break;
    case 2: bitFields(p, end); break;
    default: records(p, end); break;
    }
    return 0;
}
