// Varint readers and a version's update-image reader on arbitrary bytes:
// nothing may read outside the data, and whatever a reader accepts must
// write back to an image that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/wire/shared/varint.h"
#include "engine/wire/wire_object.h"
#include "engine/wire/wire_version.h"

namespace {

// One bit for each optional field of FuzzVersion; kAll masks off group bits that belong to no
// field here.
enum : uint32_t { kA = 1, kB = 2, kRef = 4, kAll = 7 };

// A version with three fields, each present in an image only when its group bit is set. Length,
// fixup count, writer and reader must agree on the conditions, and writer and reader also on the
// order a, b, target.
class FuzzVersion : public wire_Version {
public:
    explicit FuzzVersion(wire_Object* o) : wire_Version(o) {}
    FuzzVersion(const FuzzVersion&) = default;
    wire_Version* clone() override { return new FuzzVersion(*this); }
    int serializeLength(wire_Version* r, uint32_t extra) override {
        // Groups named in `extra` are counted even when not set in this version; _serializeVersion
        // uses the same mask, so the length matches what it writes.
        uint32_t g = (groups | extra) & kAll;
        int n = wire_Version::serializeLength(r, extra);
        if (g & kA) n += signedVarint32Size(a);
        if (g & kB) n += varint64Size(b);
        if (g & kRef) n += 4;
        return n;
    }
    int fixupCount(wire_Version*, uint32_t extra) override { return ((groups | extra) & kRef) ? 1 : 0; }
    bool _serializeVersion(wire_Version*, uint8_t** c, wire_FixupCursor* f, wire_Version*,
                           uint32_t extra) override {
        uint32_t g = (groups | extra) & kAll;
        if (g & kA) writeSignedVarint32(c, a);
        if (g & kB) writeVarint64(c, b);
        if (g & kRef) wire_writeObjectRef(c, f, target);
        return true;
    }
    // The base part goes first, because the tests below use `groups` as it stands after that call.
    // A failure part way leaves the fields already read changed, so the caller must not use the
    // version after false.
    bool unserialize(int first, const uint8_t** c, const uint8_t* end, uint32_t apply) override {
        if (!wire_Version::unserialize(first, c, end, apply)) return false;
        uint32_t v;
        if (groups & kA) {
            if (!readVarint32(c, end, v)) return false;
            // `a` travels as a folded unsigned value and is turned back into a signed one here.
            a = unfoldSigned32(v);
        }
        if ((groups & kB) && !readVarint64(c, end, b)) return false;
        if (groups & kRef) return wire_readObjectRef(c, end, target);
        return true;
    }
    int32_t a = 0;
    uint64_t b = 0;
    wire_Object* target = nullptr;
};

class FuzzObject : public wire_Object {
public:
    FuzzObject() { constructVersion(new FuzzVersion(this)); }
    int getType() override { return 1; }
    bool hasGroups() override { return true; }
};

// Tries a 64-bit read at successive positions. After a refusal it moves one byte on, so the loop
// ends on any input; after a success it goes on behind the value.
void checkVarints(const uint8_t* data, size_t size) {
    const uint8_t* end = data + size;
    for (const uint8_t* p = data; p < end;) {
        const uint8_t* start = p;
        uint64_t v64;
        if (!readVarint64(&p, end, v64)) {
            ++p;
            continue;
        }
        if (p <= start || p > end) std::abort();
        // The value's own encoded size may be smaller than the bytes consumed, which lets longer
        // encodings pass, but it may not be larger.
        if (varint64Size(v64) > p - start) std::abort();
        const uint8_t* q = start;
        uint32_t v32;
        // The 32-bit reader may refuse what the 64-bit one took, but if it accepts, both must give
        // the same value and stop at the same byte.
        if (readVarint32(&q, end, v32) && (v32 != v64 || q != p)) std::abort();
    }
}

void checkImage(FuzzObject* object, const uint8_t* data, size_t size) {
    // Works on a copy, so the object's main version is not the one the input is read into. The
    // reference taken here is given back at the end, whether or not the read succeeds.
    auto* in = new FuzzVersion(*static_cast<FuzzVersion*>(object->getMainVersion()));
    in->ref();
    const uint8_t* cursor = data;
    // The groups are peeked before the full read and must equal those the version holds after it.
    uint32_t peeked = object->peekUpdateGroups(data, data + size);
    if (in->unserialize(0, &cursor, data + size, wire_Version::kAllGroups)) {
        if (cursor > data + size || peeked != in->getGroups()) std::abort();
        // What was accepted writes back and reads back the same.
        if (!in->serialize(nullptr, 0)) std::abort();
        auto* back = new FuzzVersion(*in);
        back->ref();
        const uint8_t* c = in->getImage();
        if (!back->unserialize(0, &c, c + in->getImageLength(), wire_Version::kAllGroups))
            std::abort();
        // The second read must use up the image exactly; leftover bytes would mean that the length
        // and the reader disagree.
        if (c != in->getImage() + in->getImageLength()) std::abort();
        uint32_t g = back->getGroups();
        if ((in->getGroups() & kAll) != (g & kAll)) std::abort();
        if ((g & kA) && back->a != in->a) std::abort();
        if ((g & kB) && back->b != in->b) std::abort();
        if ((g & kRef) && back->target != in->target) std::abort();
        back->deref();
    }
    in->deref();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkVarints(data, size);
    // Two live objects, so that some handles in the data resolve.
    static FuzzObject* objects[2] = {[] { auto* o = new FuzzObject; o->ref(); return o; }(),
                                     [] { auto* o = new FuzzObject; o->ref(); return o; }()};
    // Both objects are made on the first call and keep their reference afterwards, so later inputs
    // meet the same two.
    checkImage(objects[0], data, size);
    return 0;
}
