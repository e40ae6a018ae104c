#pragma once
// Navigation maps for tests: "000.RAW" bytes assembled record by record
// (for the reader's own cases and damaged entries), or built by the content
// tool from a readable description (for real geometry), and read into a map.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/scene/navigation_map.h"

struct RawNavMap {
    struct Link {
        uint32_t flags;
        int32_t end, target;
    };
    struct Node {
        int32_t minX, maxX, minY, maxY;
        float floor, ceiling;
        std::vector<Link> links;
    };
    struct TreeRecord {
        int32_t split, below, above;
        std::vector<uint32_t> belowItems, aboveItems;
    };
    std::vector<Node> nodes;
    std::vector<TreeRecord> tree;
    int32_t root = 0;

    static int32_t splitX(int32_t at) { return int32_t(uint32_t(at) << 1); }
    static int32_t splitY(int32_t at) { return int32_t(uint32_t(at) << 1 | 1u); }

    // Offsets of interest in the bytes.
    static constexpr size_t kHeader = 28, kNode = 32, kLink = 12, kTreeHeader = 32, kTreeRecord = 20;
    size_t treeOffset() const {
        size_t at = kHeader;
        for (const Node& n : nodes) at += kNode + kLink * n.links.size();
        return at;
    }
    size_t itemCount() const {
        size_t m = 0;
        for (const TreeRecord& r : tree) m += r.belowItems.size() + r.aboveItems.size();
        return m;
    }
    size_t treeRecordOffset(size_t i) const { return treeOffset() + kTreeHeader + 4 * itemCount() + kTreeRecord * i; }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
        };
        auto f32 = [&](float f) {
            uint32_t v;
            std::memcpy(&v, &f, 4);
            u32(v);
        };
        size_t links = 0;
        for (const Node& n : nodes) links += n.links.size();
        u32(0x5A5A5A5A);
        u32(uint32_t(nodes.size()));
        u32(uint32_t(links));
        for (int i = 0; i < 4; ++i) u32(0x5A5A5A5A);
        for (const Node& n : nodes) {
            u32(uint32_t(n.minX)), u32(uint32_t(n.maxX)), u32(uint32_t(n.minY)), u32(uint32_t(n.maxY));
            f32(n.floor), f32(n.ceiling);
            u32(uint32_t(n.links.size()));
            u32(0x5A5A5A5A);
            for (const Link& l : n.links) u32(l.flags), u32(uint32_t(l.end)), u32(uint32_t(l.target));
        }
        u32(0x5A5A5A5A);
        u32(uint32_t(tree.size()));
        u32(uint32_t(itemCount()));
        u32(uint32_t(root));
        for (int i = 0; i < 4; ++i) u32(0x5A5A5A5A);
        for (const TreeRecord& r : tree) {
            for (uint32_t v : r.belowItems) u32(v);
            for (uint32_t v : r.aboveItems) u32(v);
        }
        for (const TreeRecord& r : tree) {
            u32(uint32_t(r.split)), u32(uint32_t(r.below)), u32(uint32_t(r.above));
            u32(uint32_t(r.belowItems.size())), u32(uint32_t(r.aboveItems.size()));
        }
        return out;
    }
};

inline void patchWord(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

inline bool readNavMap(NavMap& map, const std::vector<uint8_t>& bytes) {
    GenericIORef* io = new_ArrayIO(true, 64);
    if (!bytes.empty()) GenericOI_write(io, bytes.data(), int32_t(bytes.size()));
    GenericOI_Seek(io, 0, 0);
    const bool ok = map.read(io);
    delete_GenericIO(io);
    return ok;
}

// "000.RAW" from a description (tools/levelkit/navigation_map_file.h), built
// once per text by the content tool.
inline std::vector<uint8_t> builtNavMap(const std::string& description) {
    static std::map<std::string, std::vector<uint8_t>> built;
    auto found = built.find(description);
    if (found != built.end()) return found->second;
    ScratchFolder folder("navmap");
    std::ofstream(folder.file("nav.txt")) << description;
    EXPECT_EQ(runLevelbuild(folder.file("nav.txt"), folder.file("000.RAW")), 0) << description;
    std::ifstream in(folder.file("000.RAW"), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    built[description] = bytes;
    return bytes;
}

inline void loadNavMap(NavMap& map, const std::string& description) {
    ASSERT_TRUE(readNavMap(map, builtNavMap(description))) << description;
}
