#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/pipes.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/journal.h"

namespace {

using Bytes = std::vector<unsigned char>;


Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

struct JournalTest : testing::Test {
    void TearDown() override {
        jclose();
        journal_check = 0;
    }
    std::string scratch(const std::string& name) const { return folder.file(name); }
    ScratchFolder folder{"journal"};
};

TEST_F(JournalTest, RecordingWritesTagsAndPayloadsAsGiven) {
    std::string path = scratch("record.jrn");
    ASSERT_TRUE(jopen(path.c_str(), 1));
    EXPECT_EQ(jmode, kJournalRecord);
    // A second open for writing changes nothing.
    EXPECT_FALSE(jopen(scratch("other.jrn").c_str(), 1));
    EXPECT_FALSE(plat::fileExists(scratch("other.jrn").c_str()));
    jwriteType(0x105);  // the low byte only
    journal::writeU32(0x11223344);
    jwrite("xy", 0);
    jwrite("xy", -3);
    journal::writeDouble(1.5);
    jcheckmem(const_cast<char*>("ab"), 2);
    jclose();
    EXPECT_EQ(jmode, kJournalOff);
    EXPECT_EQ(fileBytes(path), (Bytes{0x05, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F,
                                      'a', 'b'}));
    // Journals may hold what the user typed: owner-only.
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A recording crosses the file's growth steps in small parts and in one
// large one; the file holds every byte while the journal is still open, and
// exactly the bytes written once it is closed.
TEST_F(JournalTest, LongRecordingIsInTheFileAsItGoesAndCutToItsLengthAtClose) {
    std::string path = scratch("long.jrn");
    ASSERT_TRUE(jopen(path.c_str(), 1));
    Bytes expected;
    unsigned char part[7];
    for (int i = 0; expected.size() < (size_t(5) << 19); ++i) {
        for (int k = 0; k < 7; ++k) part[k] = static_cast<unsigned char>(i * 7 + k);
        jwrite(part, 7);
        expected.insert(expected.end(), part, part + 7);
    }
    Bytes block(1200000);
    for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<unsigned char>(k * 13 + 1);
    jwrite(block.data(), int(block.size()));
    expected.insert(expected.end(), block.begin(), block.end());
    Bytes whileOpen = fileBytes(path);
    ASSERT_GE(whileOpen.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), whileOpen.begin()));
    jclose();
    EXPECT_EQ(fileBytes(path), expected);
}

TEST_F(JournalTest, PlaybackReadsInOrderAndCopiesEveryByte) {
    std::string path = scratch("play.jrn");
    Bytes data = {9, 1, 2, 3, 4, 7, 'h', 'i', 'j', 'k'};
    writeBytes(path, data);
    ASSERT_TRUE(jopen(path.c_str(), 0));
    EXPECT_EQ(jmode, kJournalPlayback);
    EXPECT_FALSE(jopen(path.c_str(), 0));
    std::string copy = scratch("copy.jrn");
    ASSERT_TRUE(jopen(copy.c_str(), 1));
    EXPECT_EQ(jmode, kJournalPlayback);  // the copy does not make it a recording

    EXPECT_EQ(jreadType(), 9);  // whatever the caller expects
    EXPECT_EQ(journal::readU32(), 0x04030201u);
    char none = 'z';
    jread(&none, 0);
    jread(&none, -1);
    EXPECT_EQ(none, 'z');
    EXPECT_EQ(jreadType(), 7);
    jcheckmem(nullptr, 0);
    char skipped[2] = {};
    jcheckmem(skipped, 2);  // read and discarded
    char rest[2];
    jread(rest, 2);
    EXPECT_EQ(std::string(rest, 2), "jk");
    jclose();
    EXPECT_EQ(fileBytes(copy), data);
}

TEST_F(JournalTest, MissingFileLeavesTheJournalOff) {
    EXPECT_FALSE(jopen(scratch("absent.jrn").c_str(), 0));
    EXPECT_EQ(jmode, kJournalOff);
    EXPECT_FALSE(jopen(scratch("no/such/folder.jrn").c_str(), 1));
    EXPECT_EQ(jmode, kJournalOff);
}

// The recorded data ends before a record's tag: playback is over, a normal
// end with a line that says so. It ends inside a record, or holds nothing
// at all: a damaged journal. Either way the process goes on, the rest of
// what is read is zeros, and the copy holds what was read.
TEST_F(JournalTest, EndOfRecordedDataEndsThePlaybackAndReadsGiveZeros) {
    struct Case {
        Bytes data;
        uint32_t first;  // what the first record's value reads as
        int end;
        const char* line;
    };
    const Case cases[] = {
        {{5, 1, 2, 3, 4}, 0x04030201u, kPlaybackOver, "VORN2: journal playback ended.\n"},
        {{5, 1, 2}, 0x0201u, kPlaybackDamaged, "VORN2: journal playback ended: the journal ends inside a record\n"},
        {{5}, 0, kPlaybackDamaged, "VORN2: journal playback ended: the journal ends inside a record\n"},
        {{}, 0, kPlaybackDamaged, "VORN2: journal playback ended: the journal is empty\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = scratch("short.jrn"), copy = scratch("short_copy.jrn");
        writeBytes(path, c.data);
        ASSERT_TRUE(jopen(path.c_str(), 0));
        ASSERT_TRUE(jopen(copy.c_str(), 1));
        testing::internal::CaptureStdout();
        EXPECT_EQ(jplaybackEnd(), kPlaybackGoing);
        jreadType();
        const uint32_t first = journal::readU32();
        EXPECT_EQ(jreadType(), 0);  // nothing left
        EXPECT_EQ(journal::readU32(), 0u);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(jplaybackEnd(), c.end);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        // Logged once, however much more is read.
        EXPECT_EQ(log.find("playback ended", log.find("playback ended") + 1), std::string::npos) << log;
        // A damage found later does not make a normal end damaged.
        journal::endDamaged("late");
        EXPECT_EQ(jplaybackEnd(), c.end);
        jclose();
        EXPECT_EQ(fileBytes(copy), c.data);
        EXPECT_EQ(jplaybackEnd(), kPlaybackGoing);  // the journal is off
    }
}

// A recorded length beyond the caller's room ends the playback as damaged
// with its log line; the caller gets 0 and its buffer is not written past.
TEST_F(JournalTest, ItemLengthsBeyondTheCallersRoomEndPlayback) {
    struct Case {
        Bytes data;
        const char* line;
    } cases[] = {
        {{17, 9, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}, "mailslot message"},
        {{6, 0, 2, 0, 0, 'x'}, "parameter string record longer"},
        {{6, 0x00, 0x10, 0, 0, 'x'}, "parameter string record longer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string path = scratch("long_item.jrn");
        writeBytes(path, c.data);
        ASSERT_TRUE(jopen(path.c_str(), 0));
        testing::internal::CaptureStdout();
        char block[9] = "--------";
        uint32_t n = 5;
        std::string text = "before";
        if (c.data[0] == 17)
            journal::Item(kJournalTagMailslotQuery).block(block, n, 8, "mailslot message");
        else
            journal::Item(kJournalTagParameters).text(text, 511, "parameter string record longer than 511 bytes");
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(jplaybackEnd(), kPlaybackDamaged);
        EXPECT_NE(log.find(std::string("VORN2: journal playback ended: ") + c.line), std::string::npos) << log;
        EXPECT_EQ(n, c.data[0] == 17 ? 0u : 5u);
        EXPECT_EQ(std::string(block), "--------");
        EXPECT_EQ(text, c.data[0] == 17 ? "before" : "");
        jclose();
    }
}

TEST_F(JournalTest, FailedWriteIsLoggedOnce) {
    ASSERT_TRUE(jopen("/dev/full", 1));
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) journal::writeU32(uint32_t(i));
    std::string log = testing::internal::GetCapturedStdout();
    size_t first = log.find("journal write failed");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("journal write failed", first + 1), std::string::npos) << log;
}

TEST_F(JournalTest, PlaybackFromANamedPipeFedByAnotherWriter) {
    std::string name = "\\\\.\\pipe\\jtest" + std::to_string(::getpid());
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    std::thread feeder([&] {
        // The pipe is the owner's alone while it waits for its writer.
        struct stat st;
        for (int tries = 0; ::lstat(plat::nativePath(name.c_str()).c_str(), &st) != 0; ++tries) {
            ASSERT_LT(tries, 500);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        int fd = -1;
        for (int tries = 0; fd < 0 && tries < 500; ++tries) {
            fd = plat::openPipeClient(name.c_str());
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_GE(fd, 0);
        // In pieces, as another process would send them.
        for (size_t at = 0; at < data.size(); at += 1000) {
            plat::writeFile(fd, data.data() + at, 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        plat::closeFile(fd);
    });
    ASSERT_TRUE(jopen(name.c_str(), 0));
    EXPECT_EQ(journal_check, 1);
    EXPECT_EQ(jmode, kJournalPlayback);
    // Connected: the pipe's name is gone, no second writer can join.
    EXPECT_FALSE(plat::fileExists(name.c_str()));
    Bytes got(data.size());
    jread(got.data(), int(got.size()));
    feeder.join();
    EXPECT_EQ(got, data);
}

// The uniqueness check that guards the tag list finds a shared number.
constexpr int kSharedTag[] = {5, 6, 20, 6};
static_assert(!journal::tagsAreUnique(kSharedTag));
static_assert(journal::tagsAreUnique(journal::kTags));

// Every part kind of an item, recorded and then replayed: the bytes are the
// tag and each part in order, little-endian, and playback gives back the
// recorded values in place of the callers' own.
TEST_F(JournalTest, ItemsRecordAndReplayTheirPartsInOrder) {
    struct Parts {
        uint8_t a;
        uint16_t b;
        uint32_t c;
        int32_t d;
        double e;
        bool f, g;
        char block[8];
        uint32_t n;
        std::string text;
    };
    auto walk = [](Parts& p) {
        journal::Item(kJournalTagMailslotWrite)
            .u8(p.a)
            .u16(p.b)
            .u32(p.c)
            .i32(p.d)
            .f64(p.e)
            .flag(p.f)
            .flag32(p.g)
            .block(p.block, p.n, sizeof p.block, "test block")
            .text(p.text, 16, "test text");
    };
    Parts real = {0xAB, 0x1234, 0xDEADBEEF, -2, 2.5, true, false, "xyz", 3, "text"};
    Parts other = {1, 2, 3, 4, 5.0, false, true, "", 0, "other"};

    Parts untouched = other;
    walk(untouched);  // the journal is off: nothing changes
    EXPECT_EQ(untouched.text, "other");
    EXPECT_TRUE(untouched.g);
    EXPECT_EQ(journal::u32(kJournalTagClockSample, 77), 77u);

    std::string path = scratch("items.jrn");
    ASSERT_TRUE(jopen(path.c_str(), 1));
    Parts recorded = real;
    walk(recorded);
    EXPECT_EQ(journal::u32(kJournalTagClockSample, 77), 77u);
    EXPECT_EQ(journal::i32(kJournalTagSocketLastError, -10054), -10054);
    jclose();
    EXPECT_EQ(fileBytes(path),
              (Bytes{16,   0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0,
                     0,    0,    0,    0,    0x04, 0x40, 1,    0,    0,    0,    0,    3,    0,
                     0,    0,    'x',  'y',  'z',  4,    0,    0,    0,    't',  'e',  'x',  't',
                     5,    77,   0,    0,    0,    59,   0xBA, 0xD8, 0xFF, 0xFF}));

    ASSERT_TRUE(jopen(path.c_str(), 0));
    Parts replayed = other;
    walk(replayed);
    EXPECT_EQ(replayed.a, real.a);
    EXPECT_EQ(replayed.b, real.b);
    EXPECT_EQ(replayed.c, real.c);
    EXPECT_EQ(replayed.d, real.d);
    EXPECT_EQ(replayed.e, real.e);
    EXPECT_EQ(replayed.f, real.f);
    EXPECT_EQ(replayed.g, real.g);
    EXPECT_EQ(replayed.n, 3u);
    EXPECT_EQ(std::string(replayed.block, 3), "xyz");
    EXPECT_EQ(replayed.text, "text");
    EXPECT_EQ(journal::u32(kJournalTagClockSample, 0), 77u);
    EXPECT_EQ(journal::i32(kJournalTagSocketLastError, 0), -10054);
}

}  // namespace
