// Readers of the caster and group entries. Counts are checked against the
// bytes left before anything is sized by them, and every index that a
// later pass follows is checked here, so the passes index without tests.
#include <algorithm>
#include <string>

#include "engine/runtime/generic_io.h"
#include "engine/scene/entry_bytes.h"
#include "engine/scene/static_scene_records.h"

namespace {

constexpr uint32_t kNoFace = 0xFFFFFFFFu;
// Byte sizes as stored: a face is four floats and two words, an edge four words, a caster header
// six floats and three counts, a group header a tag, six floats and a count, and a group entry
// three words.
constexpr size_t kFaceSize = 24;
constexpr size_t kEdgeSize = 16;
constexpr size_t kCasterHeaderSize = 36;
constexpr size_t kGroupHeaderSize = 32;
constexpr size_t kGroupEntrySize = 12;

// Walks the entry's bytes without copying them, so the vector must outlive it. The reads do not
// test for the end: has() must have covered them first.
class Cursor {
public:
    explicit Cursor(const std::vector<uint8_t>& bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
    size_t remaining() const { return size_t(end_ - p_); }
    // Takes 64 bits so that callers can pass a 32-bit count times a record size without the
    // product wrapping.
    bool has(uint64_t n) const { return n <= remaining(); }
    uint32_t u32() {
        const uint32_t v = loadU32(p_);
        p_ += 4;
        return v;
    }
    float f32() {
        const float v = loadF32(p_);
        p_ += 4;
        return v;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// The caller has checked that the face is there.
SSFace readFace(Cursor& in) {
    SSFace f;
    for (float& v : f.plane) v = in.f32();
    f.firstRun = in.u32();
    const uint32_t runs = in.u32();
    // The entry stores a run count, the record an exclusive end: first run 5 with 3 runs gives
    // endRun 8, for runs 5, 6 and 7.
    f.endRun = f.firstRun + runs;
    // A sum that wraps is caught by the run checks as endRun <= firstRun.
    if (f.endRun < f.firstRun) f.endRun = 0;
    return f;
}

// An empty range fails too: firstRun 4 with endRun 4 is refused, so an accepted face has at least
// one run.
bool runsWithin(const SSFace& f, uint32_t runCount) {
    return f.firstRun < f.endRun && f.endRun <= runCount;
}

bool fail(std::string& error, std::string what) {
    error = std::move(what);
    return false;
}

}  // namespace

// After the header, each caster brings its own header, its faces and then its edges. All of it
// goes into a local block that replaces `out` only at the end, so a failure halfway leaves the
// caller's block untouched.
bool readCasterEntry(const std::vector<uint8_t>& bytes, const CallListShape& shadowCalls, SSCasterBlock& out,
                     std::string& error) {
    Cursor in(bytes);
    if (!in.has(24)) return fail(error, "the caster header is cut short");
    in.u32();
    const uint32_t casterCount = in.u32();
    const uint32_t totalEdges = in.u32();
    const uint32_t totalFaces = in.u32();
    // These words are not used but must be consumed, as the first caster starts after all six
    // header words.
    in.u32();
    in.u32();
    // Caster c is tied to shadow call c, so this bound also keeps the runCounts[c] lookup below in
    // range.
    if (casterCount > shadowCalls.runCounts.size())
        return fail(error, std::to_string(casterCount) + " casters for " +
                               std::to_string(shadowCalls.runCounts.size()) + " shadow calls");
    // Tested before the reserves, so the totals cannot ask for more memory than the entry's size
    // accounts for. The sum stays below 2^39 even with the largest counts.
    if (!in.has(uint64_t(casterCount) * kCasterHeaderSize + uint64_t(totalFaces) * kFaceSize +
                uint64_t(totalEdges) * kEdgeSize))
        return fail(error, "the caster totals run past the entry");

    SSCasterBlock block;
    block.casters.resize(casterCount);
    block.faces.reserve(totalFaces);
    block.edges.reserve(totalEdges);
    // Sum of the vertex counts of the casters so far: casters of 8 and 12 vertices start at 0 and
    // 8 and leave it at 20. It has 64 bits so the test against the list's total cannot wrap.
    uint64_t base = 0;
    for (uint32_t c = 0; c < casterCount; ++c) {
        const std::string which = "caster " + std::to_string(c);
        if (!in.has(kCasterHeaderSize)) return fail(error, which + " is cut short");
        SSCaster& caster = block.casters[c];
        for (float& v : caster.box) v = in.f32();
        const uint32_t faceCount = in.u32();
        const uint32_t edgeCount = in.u32();
        const uint32_t vertexCount = in.u32();
        // Keeps the pushes within the reserved totals, so the arrays never reallocate under the
        // pointers stored in earlier casters. With a total of 10 faces and 7 read, a caster with 4
        // is refused. The subtractions cannot wrap, because earlier casters passed the same test.
        if (faceCount > totalFaces - block.faces.size() || edgeCount > totalEdges - block.edges.size())
            return fail(error, which + " has more faces or edges than the totals");
        if (!in.has(uint64_t(faceCount) * kFaceSize + uint64_t(edgeCount) * kEdgeSize))
            return fail(error, which + " is cut short");
        const uint32_t runCount = shadowCalls.runCounts[c];
        const size_t firstFace = block.faces.size();
        for (uint32_t i = 0; i < faceCount; ++i) {
            block.faces.push_back(readFace(in));
            if (!runsWithin(block.faces.back(), runCount))
                return fail(error, which + " face " + std::to_string(i) + " names runs outside its shadow call");
        }
        const size_t firstEdge = block.edges.size();
        uint32_t largest = 0;
        for (uint32_t i = 0; i < edgeCount; ++i) {
            SSEdge e;
            e.vertexA = in.u32();
            e.vertexB = in.u32();
            const uint32_t fa = in.u32();
            const uint32_t fb = in.u32();
            if (e.vertexA >= vertexCount || e.vertexB >= vertexCount)
                return fail(error, which + " edge " + std::to_string(i) + " names a vertex beyond its count");
            if ((fa != kNoFace && fa >= faceCount) || (fb != kNoFace && fb >= faceCount))
                return fail(error, which + " edge " + std::to_string(i) + " names a face beyond its count");
            // The no-face value 0xFFFFFFFF becomes -1 here; other values were checked against this
            // caster's own face count.
            e.faceA = int32_t(fa);
            e.faceB = int32_t(fb);
            largest = std::max({largest, e.vertexA, e.vertexB});
            block.edges.push_back(e);
        }
        if (base + vertexCount > shadowCalls.vertexCount)
            return fail(error, which + " runs past the shadow calls' vertices");
        caster.shadowCall = c;
        caster.firstVertex = uint32_t(base);
        // One past the highest vertex that an edge names, which can be less than the caster's full
        // count: with base 8 and highest index 5 it is 14.
        caster.vertexEnd = uint32_t(base) + largest + 1;
        caster.faceCount = int32_t(faceCount);
        caster.edgeCount = int32_t(edgeCount);
        // Pointers are set once the block is complete; reserve keeps them.
        caster.faces = block.faces.data() + firstFace;
        caster.edges = block.edges.data() + firstEdge;
        base += vertexCount;
    }
    // Moving hands over the vectors' buffers, so the casters' face and edge pointers stay valid. A
    // copy of the block would still point into the original's arrays.
    out = std::move(block);
    return true;
}

// Reads each set's faces first and then its groups, whose entries pick ranges of those faces. The
// sets are built locally and handed over only when the whole entry has passed.
bool readGroupsEntry(const std::vector<uint8_t>& bytes, const std::vector<const CallListShape*>& drawCalls,
                     std::vector<SSGroupSet>& out, std::string& error) {
    Cursor in(bytes);
    if (!in.has(12)) return fail(error, "the group header is cut short");
    const uint32_t setCount = in.u32();
    in.u32();
    in.u32();
    // Each set takes at least three words.
    if (!in.has(uint64_t(setCount) * 12)) return fail(error, "the group sets run past the entry");

    // One slot per submesh, whether or not the entry names it; slots that are not named keep
    // `present` false.
    std::vector<SSGroupSet> sets(drawCalls.size());
    for (uint32_t s = 0; s < setCount; ++s) {
        const std::string which = "group set " + std::to_string(s);
        if (!in.has(8)) return fail(error, which + " is cut short");
        const uint32_t submesh = in.u32();
        if (submesh >= drawCalls.size() || !drawCalls[submesh])
            return fail(error, which + " names submesh " + std::to_string(submesh) + ", which has no record");
        SSGroupSet& set = sets[submesh];
        if (set.present) return fail(error, which + " names submesh " + std::to_string(submesh) + " again");
        set.present = true;
        const CallListShape& calls = *drawCalls[submesh];
        const uint32_t faceCount = in.u32();
        // The extra 4 bytes are the group count that follows the faces.
        if (!in.has(uint64_t(faceCount) * kFaceSize + 4)) return fail(error, which + " is cut short");
        set.faces.reserve(faceCount);
        // Runs cannot be checked yet, because a face does not say which call it belongs to; the
        // group entries below do.
        for (uint32_t i = 0; i < faceCount; ++i) set.faces.push_back(readFace(in));
        const uint32_t groupCount = in.u32();
        if (!in.has(uint64_t(groupCount) * kGroupHeaderSize)) return fail(error, which + " is cut short");
        set.groups.reserve(groupCount);
        for (uint32_t g = 0; g < groupCount; ++g) {
            const std::string group = which + " group " + std::to_string(g);
            // Needed again for each group: the test before the loop counted headers only, and the
            // entries of earlier groups have used up bytes since.
            if (!in.has(kGroupHeaderSize)) return fail(error, group + " is cut short");
            auto rec = std::make_unique<SSGroup>();
            rec->tag = in.u32();
            for (float& v : rec->box) v = in.f32();
            const uint32_t entryCount = in.u32();
            if (!in.has(uint64_t(entryCount) * kGroupEntrySize)) return fail(error, group + " is cut short");
            rec->entries.resize(entryCount);
            for (uint32_t i = 0; i < entryCount; ++i) {
                SSGroupEntry& e = rec->entries[i];
                e.callIndex = in.u32();
                e.firstFace = in.u32();
                const uint32_t count = in.u32();
                const std::string entry = group + " entry " + std::to_string(i);
                if (e.callIndex >= calls.runCounts.size()) return fail(error, entry + " names a missing call");
                // Written as a subtraction so that it cannot wrap, as firstFace is known to be
                // below faceCount by then. With 10 faces, first 8 and count 2 passes and ends at
                // 10, while count 3 is refused.
                if (count == 0 || e.firstFace >= faceCount || count > faceCount - e.firstFace)
                    return fail(error, entry + " names no faces or faces beyond the set");
                e.endFace = e.firstFace + count;
                // The draw takes the runs from the first face's start to the
                // last face's end as one range of the call.
                const uint32_t runs = calls.runCounts[e.callIndex];
                for (uint32_t f = e.firstFace; f < e.endFace; ++f)
                    if (!runsWithin(set.faces[f], runs)) return fail(error, entry + " has faces outside its call");
                // Each face can be valid alone and the joined range still be empty or reversed: a
                // first face with runs 4 to 5 and a last one with runs 1 to 2 would start at 4 and
                // end at 3.
                if (set.faces[e.endFace - 1].endRun <= set.faces[e.firstFace].firstRun)
                    return fail(error, entry + " has faces whose runs go backwards");
            }
            set.groups.push_back(std::move(rec));
        }
    }
    out = std::move(sets);
    return true;
}
