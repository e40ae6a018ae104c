// A level that does not read, or reads without some of its parts, says why
// in the log: a level file that is missing or too short, a damaged mesh
// pack inside the level.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "engine/render/tests/log_capture.h"
#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/tests/world_level.h"
#include "engine/scene/world.h"
#include "tests/support/scratch_folder.h"
#include "tools/levelkit/level_archive.h"

namespace {

TEST(WorldReadCauses, ALevelFileThatIsMissingOrTooShort) {
    ScratchFolder folder("world-causes");
    const std::string shortLevel = folder.file("short.lvl");
    std::ofstream(shortLevel, std::ios::binary) << "BIG";
    const std::string missing = folder.file("missing.lvl");
    struct Case {
        std::string path, line;
    } cases[] = {
        {missing, "^1World: the level " + missing + " cannot be opened"},
        {shortLevel, "^1World: " + shortLevel + " is not a level archive (3 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        World world;
        EXPECT_FALSE(world.read(c.path.c_str()));
        EXPECT_TRUE(log.has(c.line));
    }
}

TEST(WorldReadCauses, ADamagedMeshPackInsideTheLevelIsNamed) {
    levelkit::LevelDesc level;
    std::string error;
    ArrayIO bytes;
    ASSERT_TRUE(levelkit::parseLevel(worldlevel::level(), level, error)) << error;
    ASSERT_TRUE(levelkit::writeLevel(level, bytes, error)) << error;
    MultiFile archive;
    ASSERT_TRUE(archive.open(&bytes, 0));
    // The crate's pack, an archive nested in the level, loses its magic.
    const int32_t pack = archive.findEntry("crate.pak");
    ASSERT_GE(pack, 0);
    uint8_t* magic = bytes.buffer() + archive.entryOffset(pack);
    ASSERT_EQ(std::memcmp(magic, "BIGF", 4), 0);
    magic[0] = 'X';
    LogCapture log;
    World world;
    world.read(archive);
    EXPECT_EQ(world.numMapObjects(), 0);
    EXPECT_TRUE(log.has("^1World: the mesh #crate.pak of 2 map objects does not load; they are left out"));
    archive.closeArchive();
}

}  // namespace
