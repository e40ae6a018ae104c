// The services the game module asks of the platform beside the engine's:
// watching another process, folder scans, temporary files, the program's
// version and strings, and the x87 control word.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "platform/files.h"
#include "platform/folder_scan.h"
#include "platform/fpu_control.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/process_watch.h"
#include "platform/program_version.h"
#include "platform/temporary_files.h"
#include "tests/support/scratch_folder.h"

namespace {

TEST(ProcessWatch, SeesTheWatchedProcessEnd) {
    plat::Process child;
    // The sleep outlasts the checks by far; the child is killed early, so the test does not wait
    // for it.
    ASSERT_EQ(plat::startProcess("sleep 30", child), 0);
    plat::ProcessWatch watch;
    ASSERT_TRUE(watch.watch(unsigned(child.pid)));
    EXPECT_FALSE(watch.ended());
    ::kill(child.pid, SIGKILL);
    // Reaps the child. Until then a killed process remains as a zombie that still holds its id,
    // and the new watch below expects the id to be free.
    plat::waitProcess(child);
    EXPECT_TRUE(watch.ended());
    // The id is gone now: no new watch of it.
    plat::ProcessWatch again;
    EXPECT_FALSE(again.watch(unsigned(child.pid)));
    EXPECT_TRUE(again.ended());
    // 0 names no single process: to `kill` it means the caller's own process group.
    EXPECT_FALSE(again.watch(0));
}

TEST(FolderScan, ListsEntriesWithAttributesInNameOrder) {
    ScratchFolder scratch("scan");
    std::ofstream(scratch.file("b.txt")) << "12345";
    std::ofstream(scratch.file("A.god")) << "";
    std::ofstream(scratch.file(".hidden")) << "";
    ASSERT_TRUE(plat::makeFolder(scratch.file("Effects").c_str()));
    std::vector<plat::FolderEntry> entries;
    ASSERT_TRUE(plat::scanFolder(scratch.path().c_str(), entries));
    // Just the four entries made above, so "." and ".." are not listed.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, ".hidden");
    EXPECT_EQ(entries[0].attributes & plat::kEntryHidden, plat::kEntryHidden);
    // The order ignores case: by plain byte values "Effects" (E is 69) would come before "b.txt"
    // (b is 98).
    EXPECT_EQ(entries[1].name, "A.god");
    EXPECT_EQ(entries[2].name, "b.txt");
    EXPECT_EQ(entries[2].size, 5);
    EXPECT_EQ(entries[2].attributes, 0u);
    EXPECT_EQ(entries[3].name, "Effects");
    EXPECT_EQ(entries[3].attributes, uint32_t(plat::kEntryFolder));
    // A folder named with other case and backslashes is found too.
    ASSERT_TRUE(plat::scanFolder((scratch.path() + "\\EFFECTS").c_str(), entries));
    // The vector still held the four entries of the first scan, so a scan must replace the list,
    // not append to it.
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(plat::scanFolder(scratch.file("none").c_str(), entries));
}

TEST(TemporaryFiles, AreNewAndPrivate) {
    ScratchFolder scratch("temporary");
    std::string a = plat::makeTemporaryFile(scratch.path().c_str(), "G");
    std::string b = plat::makeTemporaryFile(scratch.path().c_str(), "G/..");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    // `rfind` from position 0 matches at the start only, so this is a prefix test.
    EXPECT_EQ(a.rfind(scratch.path() + "/G", 0), 0u);
    // The slash of "G/.." becomes '_', so the name starts with "G_.." and the file stays in the
    // scratch folder.
    EXPECT_EQ(b.rfind(scratch.path() + "/G_..", 0), 0u);
    EXPECT_TRUE(plat::fileExists(a.c_str()));
    EXPECT_EQ(plat::makeTemporaryFile(scratch.file("none").c_str(), "G"), "");
    EXPECT_EQ(plat::temporaryFolder().back(), '/');
}

TEST(ProgramVersion, BelongsToTheProgramsFiles) {
    plat::FileVersion version;
    // A marker value: a failed query must leave the structure as it was.
    version.major = 77;
    EXPECT_FALSE(plat::fileVersion("no_such_module", version));
    EXPECT_EQ(version.major, 77);
    // The platform library beside this test: "vorn2_plat" as a library.
    ASSERT_TRUE(plat::fileVersion("vorn2_plat", version));
    EXPECT_EQ(version.major, plat::programVersion().major);
    // Room for three characters and the terminator, so the title is cut to "Var" and the count 3
    // leaves the terminator out.
    char text[4];
    EXPECT_EQ(plat::loadStringResource(plat::kStringProgramTitle, text, sizeof text), 3u);
    EXPECT_STREQ(text, "Var");
    EXPECT_EQ(plat::loadStringResource(9999, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
}

TEST(FpuControl, SetsAndRestoresTheWord) {
    uint16_t saved = plat::fpuControlWord();
    plat::setFpuControlWord(0x127F);
#if defined(__x86_64__) || defined(__i386__)
    // 0x127F & 0x0F3F is 0x023F: the mask keeps the exception masks and the precision and rounding
    // fields, and leaves out the remaining bits, such as bit 12, which need not read back the
    // same.
    EXPECT_EQ(plat::fpuControlWord() & 0x0F3F, 0x023F);
#endif
    plat::setFpuControlWord(saved);
    EXPECT_EQ(plat::fpuControlWord(), saved);
}

}  // namespace
