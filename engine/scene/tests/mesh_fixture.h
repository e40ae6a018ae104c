#pragma once
// Mesh packs for the scene tests, built from a description by the mesh-pack
// builder and opened from memory or written into a scratch folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/entry_bytes.h"
#include "engine/scene/shader_call_list.h"
#include "tools/levelkit/mesh_pack.h"

class BuiltPack {
public:
    explicit BuiltPack(const std::string& description) {
        std::vector<uint8_t> bytes;
        std::string error;
        built_ = levelkit::buildMeshPack(description, bytes, error);
        EXPECT_TRUE(built_) << error;
        bytes_.write(bytes.data(), int32_t(bytes.size()));
        bytes_.Seek(0, 0);
        if (built_) built_ = archive_.open(&bytes_, 0);
        EXPECT_TRUE(built_) << "the built pack opens";
    }
    bool ok() const { return built_; }
    MultiFile& archive() { return archive_; }
    // The bytes of one entry of the pack's top level.
    std::vector<uint8_t> entry(const char* name) {
        std::vector<uint8_t> out;
        GenericIO* e = archive_.openEntry(name);
        EXPECT_NE(e, nullptr) << name;
        if (!e) return out;
        readRest(*e, out);
        archive_.closeEntry(e);
        return out;
    }

private:
    ArrayIO bytes_;
    MultiFile archive_;
    bool built_ = false;
};

// Writes the pack of a description to a file; a description error fails
// the test.
inline bool writePackFile(const std::string& description, const std::string& path) {
    std::string error;
    const bool ok = levelkit::buildMeshPackFile(description, path.c_str(), error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// Loads the named list entry of a built pack.
inline bool loadList(BuiltPack& pack, const char* entry, ShaderCallList& list, uint32_t options = 0) {
    std::vector<uint8_t> bytes = pack.entry(entry);
    return list.load(bytes.data(), bytes.size(), options | ShaderCallList::kShared);
}
