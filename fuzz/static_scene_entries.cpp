// Caster and group entries from arbitrary bytes, against fixed shader-call
// shapes; what is read is then walked the way the draw passes walk it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/static_scene_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Both readers get the same whole input, and a refusal by the first does not stop the second.
    const std::vector<uint8_t> bytes(data, data + size);
    const CallListShape shadow{{8, 8, 1, 4}, 64};
    const CallListShape drawA{{4, 1, 9}, 0};
    const CallListShape drawB{{2}, 0};
    std::string error;
    uint64_t sum = 0;

    SSCasterBlock block;
    if (readCasterEntry(bytes, shadow, block, error)) {
        for (const SSCaster& c : block.casters) {
            sum += c.vertexEnd - c.firstVertex + c.faceCount;
            for (int32_t e = 0; e < c.edgeCount; ++e) {
                const SSEdge& edge = c.edges[e];
                // A negative index means the edge has no face on that side, so it is tested before
                // indexing.
                if (edge.faceA >= 0) sum += c.faces[edge.faceA].endRun;
                if (edge.faceB >= 0) sum += c.faces[edge.faceB].firstRun;
            }
        }
    }

    std::vector<SSGroupSet> sets;
    // The null leaves the middle of the three places without a call list.
    if (readGroupsEntry(bytes, {&drawA, nullptr, &drawB}, sets, error)) {
        // endFace is one past the last face: for faces 0 to 2 with one run each, faces[1].endRun -
        // faces[0].firstRun is 2 - 0 = 2. An accepted entry must therefore hold at least one face.
        for (const SSGroupSet& set : sets)
            for (const auto& group : set.groups)
                for (const SSGroupEntry& e : group->entries)
                    sum += set.faces[e.endFace - 1].endRun - set.faces[e.firstFace].firstRun;
    }
    return sum == UINT64_MAX ? 1 : 0;
}
