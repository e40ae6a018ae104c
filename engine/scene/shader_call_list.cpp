// Loading shader-call lists. The entry is read into memory and parsed with
// every count checked against what the entry holds and against the head's
// totals; a damaged entry leaves the list empty with a log line.
#include "engine/scene/shader_call_list.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/render/buffer_manager.h"
#include "engine/render/renderer.h"
#include "engine/scene/mesh_bytes.h"
#include "vorn2/runtime.h"

namespace {

constexpr size_t kHeadSize = 72;
constexpr size_t kCallHeadSize = 28;
// A run start uses the low 28 bits of its word; the top four are masked off.
constexpr uint32_t kRunStartBits = 0x0FFFFFFFu;

// Bits of a call head's attribute word. The arrays present follow the call's indices in the order
// parse tests them: positions, texture coordinates, normals, tangents, extra words.
enum Attribute : uint16_t {
    kPosition = 0x01,
    kTexcoord = 0x02,
    kNormal = 0x10,
    kTangent = 0x20,
    kExtraWord = 0x40,
};

// Stored sizes of one vertex per array.
constexpr uint32_t kPositionBytes = 16;
// Two 16-bit halves, packed from the two floats the entry holds.
constexpr uint32_t kTexcoordBytes = 4;
constexpr uint32_t kNormalBytes = 4;
constexpr uint32_t kTangentBytes = 8;

// Maps -1..1 onto 0..255, truncating: -1 gives 0, 0 gives 127 (from 127.5) and 1 gives 255. Values
// outside are clamped, and NaN fails the first comparison and gives 0.
uint8_t packUnit(float c) {
    const float v = (c + 1.0f) * 0.5f * 255.0f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(v);
}

// Stores a coordinate in steps of one half, rounded to the nearest with ties going up: 1.3 becomes
// 3 and 0.25 becomes 1. The clamps keep the cast within int16_t, where an outside value would be
// undefined; NaN gives 0.
int16_t halfUnits(float u) {
    const float v = std::floor(2.0f * u + 0.5f);
    if (!(v > -32768.0f)) return v == v ? int16_t(-32768) : int16_t(0);
    if (v > 32767.0f) return 32767;
    return int16_t(v);
}

void storeF32(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    storeU32(p, bits);
}

// The head's words in stored order, without word 0, the head's own size, and word 7. parse fills
// this by position, so a field moved here must move there too.
struct Head {
    uint32_t callCount, indexCount, runCount, vertexCount, positionCount, texcoordA, texcoordB, normalCount,
        extraWordCount, materialCount, namesSize, tableCount, tableWords, tangentCount, triangleCount, primitive;
};

// Returns false in every case, so a parse step can log and give up in one statement.
bool refuse(const char* what) {
    slog("^1ShaderCallList: %s", what);
    return false;
}

// Materials named by the list, each with a temporary reference.
class NamedMaterials {
public:
    // Runs on every way out of parse, refusals included. Records that use a material hold a
    // reference of their own, so dropping these does not take it from them.
    ~NamedMaterials() {
        for (s_Material* m : list)
            if (m) rcore::derefMaterial(m);
    }
    std::vector<s_Material*> list;
};

}  // namespace

// clear does not touch the buffer, so it is freed here, and only while the buffer manager still
// exists.
ShaderCallList::~ShaderCallList() {
    clear();
    if (buffer && bufferManager) bufferManager->freeBuffer(buffer);
    buffer = 0;
}

// Also tidies up after a parse that stopped halfway: records filled so far give back their
// material references before the vector drops them.
void ShaderCallList::clear() {
    for (ShaderCallRecord& r : records_)
        if (r.material) rcore::derefMaterial(r.material);
    records_.clear();
    runStarts_.clear();
    runLengths_.clear();
    indices_.clear();
    extraWords_.clear();
    vertexData_.clear();
    records = nullptr;
    callCount = 0;
    bufferBytes = runCount = indexCount = triangleCount = positionCount = extraWordCount = 0;
}

bool ShaderCallList::load(GenericIO& stream, uint32_t options) {
    std::vector<uint8_t> bytes;
    readRest(stream, bytes);
    return load(bytes.data(), bytes.size(), options);
}

// callCount becomes nonzero only at the end of a successful parse, so a refused entry can be
// followed by another attempt. A second load on a filled list is refused before anything in it
// changes.
bool ShaderCallList::load(const uint8_t* bytes, size_t size, uint32_t options) {
    if (callCount != 0) return refuse("a list is loaded only once");
    if (!parse(bytes, size, options)) {
        clear();
        return false;
    }
    // The manager keeps its own copy of the vertex block.
    if (bufferManager && bufferBytes > 0)
        buffer = bufferManager->createBuffer(bufferBytes, (options & kPhysique) ? 9 : 1, vertexData_.data(), true);
    return true;
}

// Record 0's run pointers are the start of the list-wide run arrays, so walking runCount runs from
// there covers every call. One primitive mode serves the whole list.
uint32_t ShaderCallList::producedTriangles() const {
    if (!records) return 0;
    uint32_t n = 0;
    forEachTriangle(records[0].primitiveMode, records[0].runStarts, records[0].runLengths, runCount,
                    [&](uint32_t, uint32_t, uint32_t) { ++n; });
    return n;
}

// Reads the entry front to back: head, material names, tables, then each call with its run starts,
// indices and vertex arrays. A refusal can leave the members half filled, and load clears them.
bool ShaderCallList::parse(const uint8_t* bytes, size_t size, uint32_t options) {
    MeshBytes in(bytes, size);
    uint8_t raw[kHeadSize] = {};
    {
        // The first word gives the head's size, so it is read and then rewound over. A head
        // shorter than 72 bytes leaves its missing words zero, because raw starts zeroed.
        const uint32_t headSize = in.u32();
        in.seek(0);
        const size_t take = headSize < kHeadSize ? headSize : kHeadSize;
        const uint8_t* p = in.take(take);
        if (!p || take < 4) return refuse("the head is cut short");
        std::memcpy(raw, p, take);
    }
    uint32_t w[18];
    for (int i = 0; i < 18; ++i) w[i] = loadU32(raw + 4 * i);
    const Head h{w[1], w[2], w[3], w[4], w[5], w[6], w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15], w[16], w[17]};
    if (h.tangentCount != h.normalCount) return refuse("the tangent count differs from the normal count");

    // Every count is backed by bytes of the entry.
    const uint64_t texcoordCount = uint64_t(h.texcoordA) + h.texcoordB;
    // These checks come before the arrays are allocated, so a damaged count cannot ask for far
    // more memory than the entry could fill. texcoordCount is 64-bit because the sum of its two
    // parts could wrap in 32.
    if (!in.fits(h.indexCount, 4) || !in.fits(h.runCount, 4) || !in.fits(h.callCount, 2) ||
        !in.fits(h.positionCount, 16) || !in.fits(texcoordCount, 8) || !in.fits(h.normalCount, 12) ||
        !in.fits(h.tangentCount, 24) || !in.fits(h.extraWordCount, 4) || h.namesSize > in.remaining())
        return refuse("the head's counts exceed the entry");
    // vertexCount has no array of its own to be measured against, so the largest of the vertex
    // arrays bounds it. With all of them empty only zero passes.
    uint64_t largestArray = h.positionCount;
    for (uint64_t c : {texcoordCount, uint64_t(h.normalCount), uint64_t(h.extraWordCount)})
        if (c > largestArray) largestArray = c;
    if (h.vertexCount > largestArray) return refuse("the vertex count exceeds the vertex arrays");
    // Per-triangle data is sized by the triangle count; no run gives more
    // triangles than it has indices.
    if (h.triangleCount > h.indexCount) return refuse("the triangle count exceeds the indices");
    // An array may be absent, but one that is present must cover every vertex: with 100 vertices,
    // 0 normals pass and 60 are refused.
    const bool vertexArraysFit = (h.positionCount == 0 || h.positionCount >= h.vertexCount) &&
                                 (texcoordCount == 0 || texcoordCount >= h.vertexCount) &&
                                 (h.normalCount == 0 || h.normalCount >= h.vertexCount);
    if (!vertexArraysFit) return refuse("a vertex array holds fewer entries than the vertex count");

    // Material names: at most materialCount are kept.
    NamedMaterials materials;
    {
        const uint8_t* names = in.take(h.namesSize);
        size_t at = 0;
        // Names are zero-terminated, though the last may end with the block: the five bytes "ab",
        // 0, "cd" give two names. An empty name ends the list.
        while (names && at < h.namesSize && materials.list.size() < h.materialCount) {
            const void* end = std::memchr(names + at, 0, h.namesSize - at);
            const size_t len = end ? size_t(static_cast<const uint8_t*>(end) - (names + at)) : h.namesSize - at;
            if (len == 0) break;
            const std::string name(reinterpret_cast<const char*>(names + at), len);
            s_Material* m = rcore::findMaterial(name.c_str(), true);
            if (m) rcore::refMaterial(m);
            // A material that was not found is still pushed as null, so later names keep the
            // positions that calls refer to.
            materials.list.push_back(m);
            at += len + 1;
        }
    }
    // Tables: read and discarded.
    for (uint32_t t = 0; t < h.tableCount && in.ok(); ++t) {
        const uint8_t* th = in.take(8);
        if (!th) break;
        // Widened before multiplying, since two 16-bit counts of 65535 would overflow int.
        const uint64_t words = uint64_t(loadU16(th + 4)) * loadU16(th + 6);
        if (!in.fits(words, 4)) return refuse("a table exceeds the entry");
        in.take(size_t(words) * 4);
    }
    if (!in.ok()) return refuse("the tables are cut short");

    const bool caster = (options & kCaster) != 0;
    // The block holds positions, texture coordinates, normals and tangents back to back, with
    // positions doubled for a caster. With 100 of each and kCaster set, texture coordinates start
    // at 3200, normals at 3600 and tangents at 4000, and the total is 4800 bytes.
    const uint64_t positionBytes = uint64_t(h.positionCount) * kPositionBytes * (caster ? 2 : 1);
    const uint64_t texcoordOffset = positionBytes;
    const uint64_t normalOffset = texcoordOffset + texcoordCount * kTexcoordBytes;
    const uint64_t tangentOffset = normalOffset + uint64_t(h.normalCount) * kNormalBytes;
    const uint64_t total = tangentOffset + uint64_t(h.tangentCount) * kTangentBytes;
    // The records keep these offsets as int32_t, so the total must stay within its range.
    if (total > 0x7FFFFFFF) return refuse("the vertex data is too large");

    // Each vector gets its final size here. Records and run starts will point into indices_,
    // extraWords_ and the run arrays, so none of them may grow afterwards.
    records_.assign(h.callCount, ShaderCallRecord{});
    runStarts_.assign(h.runCount, nullptr);
    runLengths_.assign(h.runCount, 0);
    indices_.assign(h.indexCount, 0);
    extraWords_.assign(h.extraWordCount, 0);
    vertexData_.assign(size_t(total), 0);
    std::vector<uint32_t> runOffsets(h.runCount, 0);
    // The mode is the word's top four bits less one, wrapped to four bits: a top digit of 5 gives
    // 4, and 0 gives 15.
    const uint32_t primitiveMode = ((h.primitive >> 28) - 1) & 15;

    uint32_t indexBase = 0, runBase = 0, vertexBase = 0;
    uint32_t positions = 0, texcoords = 0, normals = 0, tangents = 0, extras = 0;
    for (uint32_t c = 0; c < h.callCount; ++c) {
        ShaderCallRecord& r = records_[c];
        const size_t callStart = in.position();
        const uint16_t callHeadSize = in.u16();
        in.seek(callStart);
        // Same scheme as the list head: a short call head is accepted and its missing fields read
        // as zero, but it must at least hold its own two-byte size.
        const size_t take = callHeadSize < kCallHeadSize ? callHeadSize : kCallHeadSize;
        uint8_t ch[kCallHeadSize] = {};
        const uint8_t* p = in.take(take);
        if (!p || take < 2) return refuse("a call head is cut short");
        std::memcpy(ch, p, take);
        const uint16_t attributes = loadU16(ch + 4);
        const uint16_t material = loadU16(ch + 6);
        const uint32_t callIndices = loadU32(ch + 12);
        const uint32_t callRuns = loadU32(ch + 16);
        const uint32_t callVertices = loadU32(ch + 20);
        // Sign-extended, so a stored 0xFFFF becomes -1.
        r.submesh = int32_t(int16_t(loadU16(ch + 10)));
        // The list's total rather than the call's own count, because indices are rebased to number
        // vertices across the whole list.
        r.vertexCount = h.vertexCount;
        r.primitiveCount = loadU32(ch + 24);
        r.primitiveMode = primitiveMode;
        // Compared with what is left, so nothing can wrap; the bases never pass the totals. With
        // 300 indices in all and 200 used, a call asking for 101 is refused.
        if (callIndices > h.indexCount - indexBase || callRuns > h.runCount - runBase ||
            callVertices > h.vertexCount - vertexBase)
            return refuse("a call's counts exceed the list's totals");
        // A material number out of range or a name that was not found leaves the record without a
        // material; the list still loads.
        if (material < h.materialCount && material < materials.list.size() && materials.list[material]) {
            r.material = materials.list[material];
            rcore::refMaterial(r.material);
            r.materialFlags = rcore::getMaterialFlags(r.material);
        }

        // Runs: starts within the call, never decreasing.
        if (!in.fits(callRuns, 4)) return refuse("a call's run starts are cut short");
        uint32_t previous = 0;
        for (uint32_t j = 0; j < callRuns; ++j) {
            const uint32_t start = in.u32() & kRunStartBits;
            if (start < previous || start > callIndices) return refuse("a run start is out of order or range");
            // Kept as an offset into indices_ and turned into a pointer once all calls are read.
            runOffsets[runBase + j] = indexBase + start;
            // A run's length is known only when the next one starts: starts 0, 4 and 9 in a call
            // of 12 indices give lengths 4, 5 and, from the line after the loop, 3.
            if (j > 0) runLengths_[runBase + j - 1] = start - previous;
            previous = start;
        }
        if (callRuns > 0) runLengths_[runBase + callRuns - 1] = callIndices - previous;

        // Indices: call-relative vertex numbers, rebased onto the list.
        if (!in.fits(callIndices, 4)) return refuse("a call's indices are cut short");
        for (uint32_t i = 0; i < callIndices; ++i) {
            const uint32_t index = in.u32();
            // The sum is taken in 64 bits so a large index cannot wrap past the check. With
            // vertexBase 40, index 5 is stored as 45.
            if ((index & kIndexTopBits) != 0 || uint64_t(index) + vertexBase >= h.vertexCount)
                return refuse("an index is beyond the vertex count");
            indices_[indexBase + i] = index + vertexBase;
        }

        // Attribute records, appended to the list-wide arrays.
        auto room = [&](uint32_t& used, uint64_t limit, size_t recordSize) {
            if (uint64_t(used) + callVertices > limit || !in.fits(callVertices, recordSize)) return false;
            return true;
        };
        uint8_t* data = vertexData_.data();
        if (attributes & kPosition) {
            if (!room(positions, h.positionCount, 16)) return refuse("a call's positions exceed the list");
            // This and the other offsets mark where the list-wide array starts, not the call's
            // first vertex, since the indices already include vertexBase.
            r.positionOffset = 0;
            for (uint32_t v = 0; v < callVertices; ++v, ++positions) {
                uint8_t* out = data + size_t(positions) * kPositionBytes;
                for (int k = 0; k < 3; ++k) storeF32(out + 4 * k, in.f32());
                // The stored fourth word is skipped and 1 written in its place, making the
                // position a point in homogeneous coordinates.
                in.take(4);
                storeF32(out + 12, 1.0f);
            }
        }
        if (attributes & kTexcoord) {
            if (!room(texcoords, texcoordCount, 8)) return refuse("a call's texture coordinates exceed the list");
            r.texcoordOffset = int32_t(texcoordOffset);
            for (uint32_t v = 0; v < callVertices; ++v, ++texcoords) {
                uint8_t* out = data + texcoordOffset + size_t(texcoords) * kTexcoordBytes;
                storeU16(out, uint16_t(halfUnits(in.f32())));
                storeU16(out + 2, uint16_t(halfUnits(in.f32())));
            }
        }
        if (attributes & kNormal) {
            if (!room(normals, h.normalCount, 12)) return refuse("a call's normals exceed the list");
            r.normalOffset = int32_t(normalOffset);
            for (uint32_t v = 0; v < callVertices; ++v, ++normals) {
                uint8_t* out = data + normalOffset + size_t(normals) * kNormalBytes;
                for (int k = 0; k < 3; ++k) out[k] = packUnit(in.f32());
                // 127 is what packUnit gives for 0, so the fourth component reads as zero on the
                // same scale.
                out[3] = 127;
            }
        }
        if (attributes & kTangent) {
            if (!room(tangents, h.tangentCount, 24)) return refuse("a call's tangents exceed the list");
            r.tangentOffset = int32_t(tangentOffset);
            for (uint32_t v = 0; v < callVertices; ++v, ++tangents) {
                uint8_t* out = data + tangentOffset + size_t(tangents) * kTangentBytes;
                for (int k = 0; k < 3; ++k) out[k] = packUnit(in.f32());
                out[3] = 127;
                for (int k = 0; k < 3; ++k) out[4 + k] = packUnit(in.f32());
                out[7] = 127;
            }
        }
        if (attributes & kExtraWord) {
            if (!room(extras, h.extraWordCount, 4)) return refuse("a call's extra words exceed the list");
            // Unlike the vertex offsets, this points at the call's own first word.
            r.extraWords = extraWords_.data() + extras;
            for (uint32_t v = 0; v < callVertices; ++v) extraWords_[extras++] = in.u32();
        }
        // Catches a read that ran out anywhere in the call, before its counts move the bases on.
        if (!in.ok()) return refuse("a call is cut short");
        r.indices = indices_.data();
        r.runs = int32_t(callRuns);
        indexBase += callIndices;
        runBase += callRuns;
        vertexBase += callVertices;
    }
    // Runs nobody filled keep length 0 and point at the start.
    for (uint32_t j = 0; j < h.runCount; ++j) runStarts_[j] = indices_.data() + runOffsets[j];
    // Starts over to hand each record its slice of the run arrays, in the order the calls were
    // read.
    runBase = 0;
    for (ShaderCallRecord& r : records_) {
        r.runStarts = runStarts_.data() + runBase;
        r.runLengths = runLengths_.data() + runBase;
        runBase += uint32_t(r.runs);
    }
    if (caster && h.positionCount > 0) {
        uint8_t* data = vertexData_.data();
        const size_t half = size_t(h.positionCount) * kPositionBytes;
        // A caster's positions are repeated with w = 0, which a projection treats as directions,
        // so points can be drawn infinitely far away. The twin of vertex v is v + positionCount:
        // with 100 positions, vertex 3 pairs with 103.
        std::memcpy(data + half, data, half);
        for (uint32_t v = 0; v < h.positionCount; ++v) storeF32(data + half + size_t(v) * kPositionBytes + 12, 0.0f);
    }

    // The public fields are set last, so a refused parse never shows a half-read list through
    // them.
    records = records_.data();
    callCount = int32_t(h.callCount);
    bufferBytes = uint32_t(total);
    runCount = h.runCount;
    indexCount = h.indexCount;
    triangleCount = h.triangleCount;
    positionCount = h.positionCount;
    extraWordCount = h.extraWordCount;
    return true;
}
