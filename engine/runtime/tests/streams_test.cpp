/*
 * Checks that several kinds of stream keep the same rules for position, size, end and short reads:
 * files, growing arrays, fixed memory blocks and windows onto another stream. The tests reach them
 * partly through handle functions and partly through the objects themselves. A typical test writes
 * known bytes, seeks, since writing moves the shared position, and reads them back. Line reading,
 * copying and sized records are tested on top of these streams. Content on disk is prepared and
 * checked with plain C file calls, so that an error in a stream cannot hide itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/runtime/buffer_io.h"
#include "engine/runtime/file_io.h"
#include "engine/runtime/game_path.h"
#include "engine/runtime/windowed_io.h"
#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/runtime.h"
#include "vorn2/streams.h"

namespace {


// Binary mode keeps line ends as given, and old content is replaced. A failed assertion leaves
// only this helper; the calling test goes on.
void writeBytes(const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Returns an empty string for a file that cannot be opened, so a comparison with expected content
// fails without a crash.
std::string fileBytes(const std::string& name) {
    std::string out;
    if (FILE* f = std::fopen(name.c_str(), "rb")) {
        // An int, since a char could not tell the byte 0xFF from EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF) out += char(c);
        std::fclose(f);
    }
    return out;
}

// Valid only for a handle to an array stream. The length comes from the stream, so zero bytes
// inside are kept.
std::string memoryBytes(GenericIORef* handle) {
    return std::string(reinterpret_cast<char*>(ArrayIO_buffer(handle)), size_t(GenericOI_Size(handle)));
}

// A failed open still yields a stream object. It reports the error through Status, counts as being
// at its end, and has to be deleted like any other.
TEST(FileIO, FailedOpensStayUsable) {
    ScratchFolder scratch("streams");
    GenericIORef* missing = new_FileIO(scratch.file("no_such_file.bin").c_str(), 0);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(GenericOI_Status(missing), 2);
    EXPECT_NE(GenericOI_Eof(missing), 0);
    EXPECT_EQ(GenericOI_Tell(missing), 0);
    char buf[4] = {'q', 'q', 'q', 'q'};
    // A marker: a read on a stream that did not open leaves the count as it was, so it must still
    // be 77 afterwards.
    int32_t count = 77;
    EXPECT_TRUE(GenericOI_read(missing, buf, 4, &count));
    EXPECT_EQ(count, 77);
    EXPECT_EQ(GenericOI_Getc(missing), -1);
    delete_GenericIO(missing);

    GenericIORef* badMode = new_FileIO(scratch.file("bad_mode.bin").c_str(), 0x0004);
    EXPECT_EQ(GenericOI_Status(badMode), 22);
    delete_GenericIO(badMode);
    delete_GenericIO(nullptr);
}

// Each digit stands at the offset it names, so the character read shows where the stream was.
TEST(FileIO, WriteCreateTruncateThenReadBack) {
    ScratchFolder scratch("streams");
    std::string name = scratch.file("fileio_rw.bin");
    writeBytes(name, "old content that is longer");
    GenericIORef* out = new_FileIO(name.c_str(), 0x0301);
    ASSERT_EQ(GenericOI_Status(out), 0);
    // The longer old content must be gone before the first write.
    EXPECT_EQ(GenericOI_Size(out), 0);
    GenericOI_write(out, "0123456789", 10);
    EXPECT_EQ(GenericOI_Size(out), 10);
    EXPECT_EQ(GenericOI_Tell(out), 10);
    // "w+" reads too.
    EXPECT_EQ(GenericOI_Seek(out, 2, 0), 0);
    EXPECT_EQ(GenericOI_Getc(out), '2');
    // Deleting the stream closes the file, so its content can then be checked on disk.
    delete_GenericIO(out);
    EXPECT_EQ(fileBytes(name), "0123456789");

    GenericIORef* in = new_FileIO(name.c_str(), 0);
    EXPECT_EQ(GenericOI_Size(in), 10);
    char buf[16];
    int32_t count = 0;
    // A read that gets less than it asked for returns false but still delivers what there was: 10
    // of 16 bytes.
    EXPECT_FALSE(GenericOI_read(in, buf, 16, &count));
    EXPECT_EQ(count, 10);
    EXPECT_NE(GenericOI_Eof(in), 0);
    GenericOI_Seek(in, 0, 0);
    // Seeking back clears the end state.
    EXPECT_EQ(GenericOI_Eof(in), 0);
    // Origin 2 counts from the end: 10 - 3 = 7.
    EXPECT_EQ(GenericOI_Seek(in, -3, 2), 0);
    EXPECT_EQ(GenericOI_Tell(in), 7);
    EXPECT_EQ(GenericOI_Getc(in), '7');
    // A refused seek keeps the tracked position with the file's.
    EXPECT_NE(GenericOI_Seek(in, -100, 0), 0);
    EXPECT_EQ(GenericOI_Tell(in), 8);
    EXPECT_EQ(GenericOI_Getc(in), '8');
    delete_GenericIO(in);

    // Reads and writes may follow each other without a seek between them.
    GenericIORef* both = new_FileIO(name.c_str(), 0x0002);
    ASSERT_EQ(GenericOI_Status(both), 0);
    // The read takes offsets 0 to 2, "XY" replaces 3 and 4, '5' is read from 5, "Z" replaces 6,
    // and '7' is read from 7, which leaves the position at 8.
    EXPECT_TRUE(GenericOI_read(both, buf, 3, &count));
    GenericOI_write(both, "XY", 2);
    EXPECT_EQ(GenericOI_Getc(both), '5');
    GenericOI_write(both, "Z", 1);
    // Moves by nothing from the current position, which must not disturb the write before it or
    // the read after it.
    GenericOI_Seek(both, 0, 1);
    EXPECT_EQ(GenericOI_Getc(both), '7');
    EXPECT_EQ(GenericOI_Tell(both), 8);
    delete_GenericIO(both);
    EXPECT_EQ(fileBytes(name), "012XY5Z789");

    GenericIORef* append = new_FileIO(name.c_str(), 0x010A);
    ASSERT_EQ(GenericOI_Status(append), 0);
    GenericOI_Puts(append, "x");
    delete_GenericIO(append);
    // Puts ends the text with a carriage return and a line feed, both in the file as they are.
    EXPECT_EQ(fileBytes(name), "012XY5Z789x\r\n");
}

// A file opened only for reading must behave, read for read and seek for
// seek, as the same file opened for reading and writing: through reads of
// every size around the read buffer's, seeks inside and outside what was
// read ahead, past either end, and reads at and after the end.
TEST(FileIO, ReadingOnlyBehavesAsReadingAndWriting) {
    ScratchFolder scratch("streams");
    std::string name = scratch.file("fileio_read_only.bin");
    std::string bytes;
    // The product alone would repeat every 256 bytes. The quotient shifts the pattern as it goes
    // on, so a read from a wrong block shows up as different bytes.
    for (int i = 0; i < 200000; ++i) bytes += char(i * 7 + i / 251);
    writeBytes(name, bytes);
    FileIO reading(name.c_str(), plat::kOpenReadOnly | plat::kOpenBinary);
    // The stream to compare with. Both get the same steps, and after each one their answers must
    // agree.
    FileIO both(name.c_str(), plat::kOpenReadWrite | plat::kOpenBinary);
    ASSERT_EQ(reading.Status(), 0);
    ASSERT_EQ(both.Status(), 0);
    ASSERT_EQ(reading.Size(), both.Size());

    struct Step {
        enum { kRead, kSeek, kGetc } what;
        // The number of bytes for a read, the distance for a seek; not used for kGetc.
        int32_t value;
        // 0 is the start, 1 the current position, 2 the end. One step passes 3, which is none of
        // these, to see that both streams treat it alike.
        int origin;
    };
    const int32_t size = int32_t(bytes.size());
    std::vector<Step> steps = {
        // To the end, then reads and seeks that must not find more.
        {Step::kSeek, -10, 2}, {Step::kRead, 64, 0},      {Step::kRead, 0, 0},     {Step::kGetc, 0, 0},
        {Step::kSeek, -5, 0},  {Step::kRead, 1, 0},       {Step::kSeek, 0, 1},     {Step::kRead, 1, 0},
        {Step::kSeek, 10, 2},  {Step::kRead, 4, 0},       {Step::kSeek, size, 0},  {Step::kGetc, 0, 0},
        // Across the first read-ahead and larger than it.
        {Step::kSeek, 0, 0},   {Step::kRead, 65535, 0},   {Step::kRead, 2, 0},     {Step::kRead, 70000, 0},
        {Step::kSeek, -3, 1},  {Step::kRead, 150000, 0},  {Step::kSeek, 1, 0},     {Step::kRead, 65536, 0},
        {Step::kSeek, -65536, 1}, {Step::kGetc, 0, 0},   {Step::kSeek, 3, 3},     {Step::kGetc, 0, 0},
    };
    // A fixed seed gives the same steps in each run, so a reported step number can be found again.
    // Steps 0 to 23 are the ones written out above.
    std::mt19937 random(16);
    const int32_t sizes[] = {0, 1, 7, 300, 4095, 4096, 65535, 65536, 70000, 150000};
    for (int i = 0; i < 3000; ++i) {
        switch (random() % 5) {
            // From 100 bytes before the start to 99 past the end.
            case 0: steps.push_back({Step::kSeek, int32_t(random() % uint32_t(size + 200)) - 100, 0}); break;
            // Up to 80000 either way, which is further than a read-ahead of 65536 reaches.
            case 1: steps.push_back({Step::kSeek, int32_t(random() % 160001) - 80000, 1}); break;
            // From 10 bytes past the end to 9 before the start.
            case 2: steps.push_back({Step::kSeek, -int32_t(random() % uint32_t(size + 20)) + 10, 2}); break;
            case 3: steps.push_back({Step::kGetc, 0, 0}); break;
            default: steps.push_back({Step::kRead, sizes[random() % std::size(sizes)], 0}); break;
        }
    }
    // Must hold the largest read in the steps, 150000 bytes.
    std::vector<char> got(200000), want(200000);
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.what == Step::kRead) {
            // Starting at -1 shows a count that only one of the streams sets. If neither does, the
            // comparison below treats it as 0, since -1 would turn into a huge size.
            int32_t gotCount = -1, wantCount = -1;
            bool gotOk = reading.read(got.data(), step.value, &gotCount);
            bool wantOk = both.read(want.data(), step.value, &wantCount);
            ASSERT_EQ(gotOk, wantOk) << "step " << i;
            ASSERT_EQ(gotCount, wantCount) << "step " << i;
            ASSERT_EQ(std::memcmp(got.data(), want.data(), size_t(std::max(gotCount, 0))), 0) << "step " << i;
        } else if (step.what == Step::kSeek) {
            // Only success or failure has to match, not the error number.
            ASSERT_EQ(reading.Seek(step.value, step.origin) == 0, both.Seek(step.value, step.origin) == 0)
                << "step " << i;
        } else {
            ASSERT_EQ(reading.getc(), both.getc()) << "step " << i;
        }
        // Position and end state are compared after each step, so that a difference is reported
        // where it arises and not many steps later.
        ASSERT_EQ(reading.Tell(), both.Tell()) << "step " << i;
        ASSERT_EQ(reading.Eof(), both.Eof()) << "step " << i;
    }
    // The bytes themselves, not only the same answers from both.
    reading.Seek(123456, 0);
    // Characters come back as 0 to 255, while char may be negative, hence the cast.
    EXPECT_EQ(reading.getc(), uint8_t(bytes[123456]));
}

// The size includes the terminating zero, so 4 leaves room for three characters. If the line ends
// right after them, its line end is consumed too: "abc\r\nd" gives "abc" and "d" with no empty
// line between.
TEST(GenericIO, LineReader) {
    struct Case {
        std::string bytes;
        int size;
        // One entry for each call. A last empty one is often the call made at the end of the
        // stream.
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // The rest of a long line comes with the next call.
        {"abcdef\n", 4, {"abc", "def", ""}},
        {"ab\r\ncd", 16, {"ab", "cd", ""}},
        {"abc\r\nd", 4, {"abc", "d"}},
        // Bytes above 0x7F, 0xFF included, are text like any other.
        {"a\xff" "b\n\xff\n", 16, {"a\xff" "b", "\xff", ""}},
        {"", 8, {""}},
        // Room for no character: each call still consumes one, so a
        // reader that reads to the end gets there.
        {"xy", 1, {"", ""}},
        {"a\nb", 1, {"", "", ""}},
    };
    for (const Case& c : cases) {
        ArrayIO io(true, 16);
        io.write(c.bytes.data(), int32_t(c.bytes.size()));
        io.Seek(0, 0);
        for (const std::string& want : c.lines) {
            char buf[32];
            // Filled so that a missing terminator shows as extra z characters.
            std::memset(buf, 'z', sizeof buf);
            // The buffer is returned even when nothing is left, so a caller has to ask Eof when to
            // stop.
            EXPECT_EQ(io.gets(buf, c.size), buf);
            EXPECT_EQ(std::string(buf), want) << c.bytes;
        }
        EXPECT_NE(io.Eof(), 0) << c.bytes;
    }
}

TEST(GenericIO, ConfigurationReadsPastHighBytesAndSplitsLongLines) {
    ScratchFolder scratch("streams");
    std::string name = scratch.file("stream_config.cfg");
    // If 0xFF were mistaken for the end, reading would stop at the first byte and the setting on
    // the second line would never be found.
    writeBytes(name, "\xff\xfe binary junk\r\nVORNGAMEPATH a;b\n");
    vorn_load_configuration(name.c_str());
    EXPECT_STREQ(gamePath(), "a;b");
    // The second part of a long line starts with the character after the
    // 259 of the first.
    writeBytes(name, std::string(258, 'x') + " VORNGAMEPATH keep\n");
    vorn_load_configuration(name.c_str());
    EXPECT_STREQ(gamePath(), "keep");
    vorn_set_game_path(nullptr);
}

TEST(GenericIO, CharactersAndCopy) {
    GenericIORef* a = new_ArrayIO(true, 16);
    // The result is 1 although three bytes are stored, so it is not a byte count.
    EXPECT_EQ(GenericOI_Puts(a, "x"), 1);
    // Only the low byte is stored: 0x1FF becomes 0xFF.
    EXPECT_EQ(GenericOI_Putc(a, 0x1FF), 1);
    EXPECT_EQ(memoryBytes(a), std::string("x\r\n\xff"));
    GenericOI_Seek(a, 3, 0);
    // The stored byte reads as 255 and the end as -1, which keeps the two apart.
    EXPECT_EQ(GenericOI_Getc(a), 0xFF);
    EXPECT_EQ(GenericOI_Getc(a), -1);

    // A copy larger than one block.
    ArrayIO source(true, 16);
    std::string big(5000, '\0');
    // The pattern includes zero bytes, so the comparison below goes by length and does not stop at
    // the first zero.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
    source.write(big.data(), int32_t(big.size()));
    source.Seek(0, 0);
    ArrayIO target;
    target.copyFrom(source);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(target.buffer()), size_t(target.Size())), big);
    delete_GenericIO(a);
}

TEST(ArrayIO, GrowthTruncateAndCopies) {
    GenericIORef* h = new_ArrayIO(true, 16);
    ArrayIO* a = static_cast<ArrayIO*>(GenericIO::fromHandle(h));
    EXPECT_EQ(a->capacity(), 16);
    std::string bytes(40, 'k');
    GenericOI_write(h, bytes.data(), 17);
    // Capacity doubles until the content fits: 17 bytes need 32, and 33 need 64.
    EXPECT_EQ(a->capacity(), 32);
    GenericOI_write(h, bytes.data(), 16);
    EXPECT_EQ(a->capacity(), 64);
    EXPECT_EQ(GenericOI_Size(h), 33);

    // A write beyond the end leaves a zero gap.
    GenericOI_Seek(h, 40, 0);
    GenericOI_write(h, "Z", 1);
    // Offsets 33 to 39 are the gap and "Z" is at 40, which makes the size 41.
    EXPECT_EQ(memoryBytes(h).substr(33), std::string(7, '\0') + "Z");

    ArrayIO copy(*a);
    EXPECT_EQ(copy.Size(), 41);
    // A copy takes over the position as well as the bytes.
    EXPECT_EQ(copy.Tell(), 41);
    ArrayIO readOnly(false, 4);
    readOnly = *a;
    // Assignment brings content and position but not the right to write. Otherwise these four
    // bytes would land at 41 and make the size 45.
    readOnly.write("more", 4);
    EXPECT_EQ(readOnly.Size(), 41);

    // Truncating never lengthens: 50 is more than 41 and changes nothing, while a negative size
    // counts as 0. A position beyond the new end is pulled back to it.
    ArrayIO_truncate(h, 50);
    EXPECT_EQ(GenericOI_Size(h), 41);
    ArrayIO_truncate(h, -5);
    EXPECT_EQ(GenericOI_Size(h), 0);
    EXPECT_EQ(GenericOI_Tell(h), 0);
    EXPECT_NE(GenericOI_Eof(h), 0);
    char c;
    int32_t count = 9;
    EXPECT_FALSE(GenericOI_read(h, &c, 1, &count));
    // Unlike a file that failed to open, an empty stream does set the count.
    EXPECT_EQ(count, 0);
    // Seeks far out cannot make a write overflow the 32-bit size.
    GenericOI_Seek(h, 0x7FFFFFF0, 0);
    // Only 15 more bytes fit below the largest 32-bit size, so the 40 are dropped as a whole and
    // no gap is made either.
    GenericOI_write(h, bytes.data(), 40);
    EXPECT_EQ(GenericOI_Size(h), 0);
    delete_GenericIO(h);
}

// A block never grows. Writes are cut at its end, here after 10 of 13 bytes, and seeks are held
// between 0 and its length while still reporting success.
TEST(BufferIO, FixedBlock) {
    char block[10] = {};
    BufferIO io(block, 10, true);
    EXPECT_EQ(io.Status(), 0);
    io.write("0123456789ABC", 13);
    EXPECT_EQ(std::string(block, 10), "0123456789");
    EXPECT_EQ(io.Seek(100, 0), 0);
    EXPECT_EQ(io.Tell(), 10);
    EXPECT_NE(io.Eof(), 0);
    io.Seek(-100, 1);
    EXPECT_EQ(io.Tell(), 0);
    char out[16];
    int32_t count = 0;
    EXPECT_FALSE(io.read(out, 16, &count));
    EXPECT_EQ(count, 10);

    BufferIO readOnly(block, 10, false);
    readOnly.write("zz", 2);
    EXPECT_EQ(block[0], '0');
    // Without a block from the caller the stream works on memory of its own.
    BufferIO owned(nullptr, 4, true);
    owned.write("abcd", 4);
    owned.Seek(0, 0);
    EXPECT_EQ(owned.getc(), 'a');
}

TEST(WindowedIO, RangeOfAnotherStream) {
    ArrayIO inner;
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes += char('A' + i % 26);
    inner.write(bytes.data(), 40);
    inner.Seek(8, 0);
    WindowedIO w(inner, 8, 12);
    // Size counts from the window's start to the end of the inner stream, 40 - 8, and not the 12
    // bytes that can be read through the window.
    EXPECT_EQ(w.Size(), 32);
    char buf[40];
    int32_t count = 0;
    EXPECT_FALSE(w.read(buf, 40, &count));
    EXPECT_EQ(count, 12);
    EXPECT_EQ(std::string(buf, 12), bytes.substr(8, 12));
    EXPECT_NE(w.Eof(), 0);
    EXPECT_FALSE(w.read(buf, 1, &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(w.Seek(0, 2), 0);
    // The end for seeking is the window's own, 12, not the 32 that Size reports.
    EXPECT_EQ(w.Tell(), 12);
    // An origin other than 0, 1 or 2 is refused with an error.
    EXPECT_EQ(w.Seek(0, 7), 22);
    // Seeking back before the window stops at its start.
    w.Seek(-100, 1);
    EXPECT_EQ(w.Tell(), 0);
    EXPECT_EQ(w.getc(), bytes[8]);

    // A write inside the window stops at its end.
    w.Seek(10, 0);
    w.write("xyz", 3);
    EXPECT_EQ(inner.Size(), 40);
    // Offset 10 in the window is 18 in the inner stream. "xy" fills 18 and 19, the last two bytes
    // of the window, and 'z' is dropped, so 20 keeps its 'U'.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inner.buffer()) + 18, 3), "xyU");
}

TEST(WindowedIO, GrowsAtTheEndOfItsStream) {
    ArrayIO inner;
    inner.write("HEAD", 4);
    // An empty window right at the end of the inner stream, where a write may extend both.
    WindowedIO w(inner, 4, 0);
    w.Seek(0, 0);
    w.write("entry", 5);
    EXPECT_EQ(w.Size(), 5);
    EXPECT_EQ(w.Tell(), 5);
    w.Seek(0, 0);
    char buf[8];
    int32_t count = 0;
    // This works only if the write moved the window's end along; with the original length of 0
    // there would be nothing to read.
    EXPECT_TRUE(w.read(buf, 5, &count));
    EXPECT_EQ(std::string(buf, 5), "entry");
}

// A stored record is a tag, a length and the payload, and the length includes the 8 bytes before
// the payload. The reader must check it against the capacity in the caller's record before it
// copies anything.
TEST(GenericIO, SizedRecords) {
    struct Record {
        uint32_t tag;
        uint32_t capacity;
        uint8_t payload[8];
    };
    // The length is written as given, whatever the payload's real size, so that a record can lie
    // about itself. The caller deletes the stream.
    auto stored = [](uint32_t length, const std::string& payload) {
        ArrayIO* io = new ArrayIO;
        writeU32(*io, 0xABCD);
        writeU32(*io, length);
        io->write(payload.data(), int32_t(payload.size()));
        io->Seek(0, 0);
        return io;
    };
    Record r{0, sizeof(Record), {9, 9, 9, 9, 9, 9, 9, 9}};
    ArrayIO* io = stored(12, "abcd");
    EXPECT_TRUE(readSizedRecord(&r, *io));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.payload), 4), "abcd");
    // A length of 12 brings 4 payload bytes; the rest of the record keeps its 9s.
    EXPECT_EQ(r.payload[4], 9);
    delete io;

    // 17 is one more than the 16 bytes of Record. 4 is less than the tag and length alone, and
    // taking 8 from it would wrap around to a huge unsigned number.
    for (uint32_t bad : {17u, 4u, 0xFFFFFFF0u}) {
        io = stored(bad, "abcdefghijkl");
        io->Seek(0, 0);
        EXPECT_FALSE(readSizedRecord(&r, *io)) << bad;
        // A refused length puts the stream back at the start of the record.
        EXPECT_EQ(io->Tell(), 0) << bad;
        delete io;
    }
    io = stored(16, "abc");
    // The length promises 8 payload bytes but only 3 follow, so the read fails.
    EXPECT_FALSE(readSizedRecord(&r, *io));
    delete io;
}

}  // namespace
