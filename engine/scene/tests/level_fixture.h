#pragma once
// Levels for the scene tests, built from a description by the level
// archive builder and opened from memory.
#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/bsp_tree.h"
#include "tools/levelkit/level_archive.h"

class BuiltLevel {
public:
    // Builds the archive; a description error fails the test.
    explicit BuiltLevel(const std::string& description) {
        levelkit::LevelDesc level;
        std::string error;
        built_ = levelkit::parseLevel(description, level, error) && levelkit::writeLevel(level, bytes_, error);
        EXPECT_TRUE(built_) << error;
        if (built_) built_ = archive_.open(&bytes_, 0);
        EXPECT_TRUE(built_) << "the built archive opens";
    }

    bool ok() const { return built_; }
    MultiFile& archive() { return archive_; }
    MultiFileRef* handle() { return static_cast<MultiFileRef*>(archive_.handle()); }

    // Reads the tree of entry "%03d.BSP" into `tree`; the read's result.
    bool readTree(int number, BSP_Tree& tree) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.BSP", number);
        GenericIO* entry = archive_.openEntry(name);
        EXPECT_NE(entry, nullptr) << name;
        if (!entry) return false;
        MultiFile nested;
        const bool opened = nested.open(entry, 0);
        EXPECT_TRUE(opened) << name;
        const bool read = opened && tree.read(nested);
        nested.closeArchive();
        archive_.closeEntry(entry);
        return read;
    }

private:
    ArrayIO bytes_;
    MultiFile archive_;
    bool built_ = false;
};
