/*
 * Drives the level builder from description text to finished archive. One test gives the parser
 * malformed descriptions and compares the whole message, with the line it blames. The other parses
 * a good description, writes it to memory and reopens it with MultiFile, down to the archive
 * nested in a BSP entry, so writer and reader have to agree on names and layout.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "tools/levelkit/level_archive.h"

namespace {

TEST(LevelBuilder, DescriptionErrorsNameTheirLine) {
    // Some cases sit just past a limit: the room name has 26 letters and 7 digits, 33 characters
    // against 32, and hull flags 256 is one more than a byte holds. An unclosed bsp is blamed on
    // the line that opened it, a repeated one on the second opening.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"room a box 0 0 0 1 1 1\nwall 3\n", "line 2: 'wall' is not a statement"},
        {"room a submesh 1\n", "line 1: room needs a box"},
        {"portal 1 : 0 0 0\n", "line 1: portal before any room"},
        {"room a box 0 0 0 1 1 1\nportal 1 : 0 0\n", "line 2: portal vertices need three numbers each"},
        {"room a box 0 0 0 1 1 1 flags 70000\n", "line 1: flags need a number of 16 bits"},
        {"room abcdefghijklmnopqrstuvwxyz0123456 box 0 0 0 1 1 1\n", "line 1: room name longer than 32 characters"},
        {"bsp 0\nnode 0 left node 1\nend\n", "line 2: unexpected 'left' in a node"},
        {"bsp 0\nhull 0 flags 256\nend\n", "line 2: hull flags are one byte"},
        {"bsp 0\nplane 1 0 0\nend\n", "line 2: plane needs four numbers"},
        {"bsp 0\n", "line 1: bsp 0 lacks its end"},
        {"bsp 1\nend\nbsp 1\nend\n", "line 3: bsp 1 given twice"},
        {"bsp 1000\nend\n", "line 1: bsp needs an entry number 0..999"},
        {"room a box 0 0 0 1 1 1 # comment\nroom b box 0 0 0 1 1 1 extra\n", "line 2: unexpected 'extra' in a room"},
    };
    for (const Case& c : cases) {
        levelkit::LevelDesc level;
        std::string error;
        EXPECT_FALSE(levelkit::parseLevel(c.text, level, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(LevelBuilder, WritesEntriesTheArchiveFinds) {
    levelkit::LevelDesc level;
    std::string error;
    ASSERT_TRUE(levelkit::parseLevel("room hall submesh 0x10 box 0 0 0 1 1 1\nportal 0 kind 3 : 0 0 0 1 0 0 1 1 0\n"
                                     "bsp 7\nplane 1 0 0 0\nnode 0 plane 0 front hull 0\n"
                                     "hull 0 box 0 0 0 1 1 1 plane 1 0 0 0 flags 8\nend\n",
                                     level, error))
        << error;
    EXPECT_EQ(level.rooms[0].submesh, 16);
    ASSERT_EQ(level.bsps[0].links.size(), 5u);
    ArrayIO bytes;
    ASSERT_TRUE(levelkit::writeLevel(level, bytes, error)) << error;
    MultiFile archive;
    ASSERT_TRUE(archive.open(&bytes, 0));
    EXPECT_GE(archive.findEntry("ROOMS.BIN"), 0);
    // The number of the bsp statement, padded to three digits, is the entry's name: bsp 7 becomes
    // 007.BSP.
    GenericIO* entry = archive.openEntry("007.BSP");
    ASSERT_NE(entry, nullptr);
    MultiFile nested;
    ASSERT_TRUE(nested.open(entry, 0));
    for (const char* name : {"BSPINFO.BIN", "PLANES.BIN", "BSP.LNK"}) EXPECT_GE(nested.findEntry(name), 0) << name;
    EXPECT_LT(nested.findEntry("VISLISTS.BIN"), 0);
    // The nested archive reads through the entry, so it is closed before the entry goes back to
    // the outer archive.
    nested.closeArchive();
    archive.closeEntry(entry);
}

}  // namespace
