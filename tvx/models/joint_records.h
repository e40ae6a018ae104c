#pragma once
// "JOINTS2.BIN" of a model folder: a tree of joint records in pre-order (a
// record, then its children with theirs), then an optional link section.
// A record is an 80-byte head and the data of its kind:
//
//   0  u32 record size, these bytes included    20 i16 name (string index)
//   8  i16 children following the record        22 i16 text (string index)
//  10  i16 kind code                            24 u32 rotation code
//  12  u32 joint flags                          28 f32[9] base rotation, rows
//  16  u16 value kept by the joint              64 f32[3] base translation
//  80  kind data
//
// The link section: a u32 flag and a u32 count; with a flag other than 0,
// count entries of a joint number, a link count and that many signed joint
// numbers (joint numbers are pre-order positions; -1 is no link).
//
// The whole entry is checked when a folder loads: every size, child count
// and joint number against what the bytes hold, the depth of the tree, and
// each kind's data against what that kind reads. Joints are built later,
// many times, from the checked records.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/models/typed_joint.h"

// The bytes a record of the kind holds at least: its head and the kind
// data that kind reads.
int32_t jointRecordMinimumSize(int16_t kind);

class JointRecords {
public:
    // Deeper trees are refused: joint trees are walked recursively.
    static constexpr int kMaxDepth = 128;

    struct Link {
        int32_t joint;
        std::vector<int32_t> targets;  // as stored; -1 for none
    };

    // Checks and indexes the entry's bytes, which must outlive the records.
    // False with the reason in `why` for bytes that are not a whole tree;
    // nothing is kept then.
    bool parse(const uint8_t* bytes, size_t size, std::string& why);
    void clear();

    int32_t count() const { return int32_t(records_.size()); }
    const JointRecord& record(int32_t i) const { return records_[size_t(i)]; }
    const std::vector<Link>& links() const { return links_; }

private:
    std::vector<JointRecord> records_;
    std::vector<Link> links_;
};
