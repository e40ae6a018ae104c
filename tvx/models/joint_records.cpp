/*
 * Checks the raw bytes of a joint tree and indexes them in one forward pass without recursion.
 * parse() reads the records in pre-order and keeps a stack of outstanding child counts, which
 * tells it where the tree ends. What follows is read as links, whose joint numbers can be checked
 * because the number of records is known by then. A failure empties both lists.
 */
#include "tvx/models/joint_records.h"

namespace {

// Builds the value from single bytes, low byte first, so p needs no alignment and the host's byte
// order does not matter. Four bytes must be readable at p; parse() checks that before each call.
uint32_t wordAt(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

int32_t jointRecordMinimumSize(int16_t kind) {
    switch (kind) {
        case qx_Joint::kMesh:
        case qx_Joint::kMeshAlternative:
        case qx_Joint::kLight:
        case qx_Joint::kWaypoint:
            return JointRecord::kHeaderSize + 4;
        case qx_Joint::kTeleportDest:
            return JointRecord::kHeaderSize + 8;
        case qx_Joint::kPlayerStart:
        case qx_Joint::kMonsterStart:
            return JointRecord::kHeaderSize + 12;
        case qx_Joint::kMapEntity:
            return JointRecord::kHeaderSize + 10;
        default:
            return JointRecord::kHeaderSize;
    }
}

void JointRecords::clear() {
    records_.clear();
    links_.clear();
}

bool JointRecords::parse(const uint8_t* bytes, size_t size, std::string& why) {
    clear();
    auto fail = [&](std::string reason) {
        clear();
        why = std::move(reason);
        return false;
    };
    size_t at = 0;
    // Children still to read of each record whose subtree is open.
    std::vector<int32_t> open;
    do {
        // A parent's count drops as each child is read, and a 0 stays on the stack until the last
        // child's own subtree is done. The stack size is therefore the true depth: a chain of
        // three records goes [1], [0, 1], [0, 0], and then empties.
        if (!open.empty()) --open.back();
        if (size - at < 4) return fail("joint record " + std::to_string(records_.size()) + " is cut short");
        const uint32_t recordSize = wordAt(bytes + at);
        if (recordSize < uint32_t(JointRecord::kHeaderSize) || recordSize > size - at)
            return fail("joint record " + std::to_string(records_.size()) + " has a size of " +
                        std::to_string(recordSize) + " where " + std::to_string(size - at) + " bytes are left");
        JointRecord record(bytes + at, int32_t(recordSize));
        if (record.childCount() < 0)
            return fail("joint record " + std::to_string(records_.size()) + " has a negative child count");
        if (int32_t(recordSize) < jointRecordMinimumSize(record.kind()))
            return fail("joint record " + std::to_string(records_.size()) + " of kind " +
                        std::to_string(record.kind()) + " is too short for its kind data");
        records_.push_back(record);
        at += recordSize;
        if (record.childCount() > 0) {
            if (int32_t(open.size()) >= kMaxDepth)
                return fail("joint tree deeper than " + std::to_string(kMaxDepth) + " levels");
            open.push_back(record.childCount());
        }
        while (!open.empty() && open.back() == 0) open.pop_back();
    } while (!open.empty());

    // Fewer than 8 bytes after the tree count as no link section, not as an error.
    if (size - at < 8) return true;
    const uint32_t flag = wordAt(bytes + at);
    const uint32_t entries = wordAt(bytes + at + 4);
    at += 8;
    if (flag == 0 || at == size) return true;
    const int32_t joints = count();
    for (uint32_t e = 0; e < entries; ++e) {
        if (size - at < 8) return fail("joint link entry " + std::to_string(e) + " is cut short");
        Link link;
        link.joint = int32_t(wordAt(bytes + at));
        const uint32_t n = wordAt(bytes + at + 4);
        at += 8;
        if (link.joint < 0 || link.joint >= joints)
            return fail("joint link entry " + std::to_string(e) + " names joint " + std::to_string(link.joint) +
                        " of " + std::to_string(joints));
        // Dividing the bytes left avoids n * 4, which would wrap to 0 in 32 bits for n =
        // 0x40000000, and it bounds the reserve below.
        if (n > (size - at) / 4) return fail("joint link entry " + std::to_string(e) + " is cut short");
        link.targets.reserve(n);
        for (uint32_t i = 0; i < n; ++i, at += 4) {
            const int32_t target = int32_t(wordAt(bytes + at));
            if (target >= joints)
                return fail("joint link entry " + std::to_string(e) + " links to joint " + std::to_string(target) +
                            " of " + std::to_string(joints));
            link.targets.push_back(target);
        }
        links_.push_back(std::move(link));
    }
    return true;
}
