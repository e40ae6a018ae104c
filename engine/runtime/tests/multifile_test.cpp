/*
 * Tests the archive through both its C functions and the MultiFile class, mostly on streams in
 * memory. ArchiveBuilder makes archives straight from the byte layout, which gives the reader
 * input that the engine's writer had no part in. The writing tests go the other way: they close
 * the archive, which completes its directory, and then compare the bytes or open the same stream
 * again. Tests that need real files work in a scratch folder, and the later ones compare two
 * archives that must give the same answers.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/runtime/file_io.h"
#include "engine/runtime/multi_file.h"
#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/multifile.h"
#include "vorn2/streams.h"

namespace {

// Appends the lowest byte first: 33 becomes 21 00 00 00 in hexadecimal.
void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// Builds an archive from the byte layout alone, independently of the
// engine's writer.
struct ArchiveBuilder {
    // One directory record: offset and size as 32-bit numbers, then the name and a NUL. An offset
    // of -1 marks an entry whose bytes are not in the archive.
    struct Entry {
        int32_t offset;
        int32_t size;
        std::string name;
    };
    std::string data;
    std::vector<Entry> entries;

    void add(const std::string& name, const std::string& bytes) {
        // The offset counts from the start of the archive, so the 8 header bytes are added. It has
        // to be taken before data grows, or it would point past the entry.
        entries.push_back({int32_t(8 + data.size()), int32_t(bytes.size()), name});
        data += bytes;
    }
    void addOutside(const std::string& name, int32_t size) { entries.push_back({-1, size, name}); }
    // The order is "BIGF", the trailer's position, the data, the directory, and last the trailer,
    // which holds the directory's position. With 8 bytes of data and two seven-letter names the
    // directory starts at 16, takes 2 * 16 bytes and puts the trailer at 48.
    std::string bytes() const {
        std::string dir;
        for (const Entry& e : entries) {
            put32(dir, uint32_t(e.offset));
            put32(dir, uint32_t(e.size));
            dir += e.name;
            dir += '\0';
        }
        uint32_t v = uint32_t(8 + data.size());
        uint32_t d = v + uint32_t(dir.size());
        std::string out = "BIGF";
        put32(out, d);
        out += data + dir;
        put32(out, v);
        return out;
    }
};

void writeFile(const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen(name.c_str(), "wb");
    // A failed assertion returns from this helper only; the calling test is marked as failed but
    // runs on.
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string readAll(GenericIORef* stream) {
    std::string out;
    // The buffer is small, so that entries longer than 7 bytes take several reads.
    char buf[7];
    int32_t count = 0;
    while (!GenericOI_Eof(stream)) {
        count = 0;
        GenericOI_read(stream, buf, sizeof buf, &count);
        // Leaves the loop when a read brings nothing although the end is not reported, which would
        // otherwise repeat forever.
        if (count <= 0) break;
        out.append(buf, size_t(count));
    }
    return out;
}

std::string entryBytes(MultiFileRef* archive, const char* name) {
    GenericIORef* entry = MultiFile_ReadFile(archive, name);
    // Keeps an entry that is not found apart from an empty one, which gives "".
    if (!entry) return "<none>";
    std::string out = readAll(entry);
    MultiFile_CloseFile(archive, entry);
    return out;
}

// Runs in a folder of its own, where outside entries live.
struct InTempFolder {
    // Has to be declared before folder, and so be set first, as the constructor body then changes
    // the current directory.
    std::string saved = plat::currentDirectory();
    ScratchFolder folder{"multifile"};
    InTempFolder() { plat::setCurrentDirectory(folder.path().c_str()); }
    // Goes back before folder is destroyed, since members are destroyed after this body has run.
    ~InTempFolder() { plat::setCurrentDirectory(saved.c_str()); }
};

std::string memory(ArrayIO& io) { return std::string(reinterpret_cast<char*>(io.buffer()), size_t(io.Size())); }

TEST(MultiFile, ReadsAnIndependentlyWrittenArchive) {
    InTempFolder here;
    writeFile("outside_part.txt", "kept beside the archive");
    ArchiveBuilder b;
    b.add("GAME.CFG", "first version");
    // The length is given because the bytes contain a NUL, at which a plain C string would end.
    b.add("maps\\ROOMS.BIN", std::string("\x01\x02\x00\xff", 4));
    b.add("LIGHTS2.BIN made by the light tool", "lights");
    b.add("game.cfg", "second version");
    // 23 is the length of the text written to outside_part.txt above.
    b.addOutside("outside_part.txt with a remark", 23);
    b.add("EMPTY.BIN", "");
    writeFile("level.bigf", b.bytes());

    MultiFileRef* archive = new_MultiFile_pcchar("level.bigf", 0);
    ASSERT_EQ(MultiFile_NumEntries_const(archive), 6);
    // Entries 0 and 3 differ only in case, and the later one wins.
    EXPECT_EQ(MultiFile_FindFile_const(archive, "Game.Cfg"), 3);
    EXPECT_EQ(entryBytes(archive, "GAME.CFG"), "second version");
    EXPECT_EQ(entryBytes(archive, "rooms.bin"), std::string("\x01\x02\x00\xff", 4));
    // A stored name also answers for a longer one that it begins, so ROOMS.BIN is found for
    // ROOMS.BIN2.
    EXPECT_EQ(entryBytes(archive, "ROOMS.BIN2"), std::string("\x01\x02\x00\xff", 4));
    // This entry goes by the part after its folder, so asking with the folder finds nothing.
    EXPECT_EQ(MultiFile_FindFile_const(archive, "maps\\rooms.bin"), -1);
    // The stored name counts up to its first space; the remark after it plays no part in the
    // lookup.
    EXPECT_EQ(entryBytes(archive, "lights2.bin"), "lights");
    EXPECT_EQ(entryBytes(archive, "OUTSIDE_PART.TXT"), "kept beside the archive");
    EXPECT_EQ(entryBytes(archive, "EMPTY.BIN"), "");
    EXPECT_EQ(MultiFile_ReadFile(archive, "MISSING.BIN"), nullptr);

    // An entry ends at its own size, byte by byte as well.
    GenericIORef* entry = MultiFile_ReadFile(archive, "LIGHTS2.BIN");
    std::string bytes;
    // getc gives a negative value at the end of the entry, although the archive has more bytes
    // after it.
    for (int c; (c = GenericOI_Getc(entry)) >= 0;) bytes += char(c);
    EXPECT_EQ(bytes, "lights");
    EXPECT_NE(GenericOI_Eof(entry), 0);
    MultiFile_CloseFile(archive, entry);
    delete_MultiFile(archive);
}

TEST(MultiFile, WritesTheLayoutAndAppendsToAnExistingArchive) {
    ArrayIO io;
    MultiFileRef* archive = new_MultiFile_GenericIO(io.streamRef(), 0x302);
    GenericIORef* a = MultiFile_WriteFile(archive, "A", 0);
    GenericOI_write(a, "aaa", 3);
    MultiFile_CloseFile(archive, a);
    GenericIORef* b = MultiFile_WriteFile(archive, "B", 0);
    GenericOI_write(b, "bb", 2);
    MultiFile_CloseFile(archive, b);
    MultiFile_Close(archive);

    // The data takes bytes 8 to 12, so the directory starts at 13. Its two records of 10 bytes end
    // at 33, where the 4-byte trailer brings the total to 37.
    std::string want = "BIGF";
    put32(want, 33);
    want += "aaabb";
    // The explicit length of 2 keeps the NUL in the string.
    put32(want, 8), put32(want, 3), want += std::string("A\0", 2);
    put32(want, 11), put32(want, 2), want += std::string("B\0", 2);
    put32(want, 13);
    ASSERT_EQ(want.size(), 37u);
    EXPECT_EQ(memory(io), want);

    // Mode 2 on a stream that already holds an archive keeps its entries and adds to them.
    ASSERT_TRUE(MultiFile_Open(archive, io.streamRef(), 2));
    GenericIORef* c = MultiFile_WriteFile(archive, "a", 0);
    GenericOI_write(c, "newer A", 7);
    MultiFile_CloseFile(archive, c);
    MultiFile_Close(archive);

    ASSERT_TRUE(MultiFile_Open(archive, io.streamRef(), 0));
    // The new "a" does not replace "A": both stay in the directory, and the lookup below finds the
    // later one.
    EXPECT_EQ(MultiFile_NumEntries_const(archive), 3);
    EXPECT_EQ(entryBytes(archive, "a"), "newer A");
    EXPECT_EQ(entryBytes(archive, "B"), "bb");
    MultiFile::fromHandle(archive)->findEntry("A");
    // New data starts where the old archive of 37 bytes ended, after its directory and trailer.
    EXPECT_EQ(MultiFile::fromHandle(archive)->entryOffset(2), 37);
    delete_MultiFile(archive);
}

TEST(MultiFile, EmptyArchiveAndModes) {
    ArrayIO io;
    MultiFileRef* archive = new_MultiFile_GenericIO(io.streamRef(), 0x302);
    // Deleting without a close still completes the archive: 12 bytes in which trailer and
    // directory both start at 8.
    delete_MultiFile(archive);
    std::string want = "BIGF";
    put32(want, 8);
    put32(want, 8);
    EXPECT_EQ(memory(io), want);
    archive = new_MultiFile_GenericIO(io.streamRef(), 0);
    EXPECT_TRUE(MultiFile::fromHandle(archive)->attached());
    EXPECT_EQ(MultiFile_NumEntries_const(archive), 0);
    // Read mode on a stream that is not an archive, and read-write with the
    // binary flag, which is not write mode, both fail.
    ArrayIO other;
    other.write("not an archive", 14);
    EXPECT_FALSE(MultiFile_Open(archive, other.streamRef(), 0));
    EXPECT_FALSE(MultiFile_Open(archive, other.streamRef(), 0x8002));
    // The archive was attached to io before these opens, so a failed open also lets go of the
    // earlier stream.
    EXPECT_FALSE(MultiFile::fromHandle(archive)->attached());
    EXPECT_EQ(MultiFile_WriteFile(archive, "X", 0), nullptr);
    // A write-only mode counts as read-write.
    EXPECT_TRUE(MultiFile_Open(archive, other.streamRef(), 1));
    delete_MultiFile(archive);

    ScratchFolder scratch("multifile");
    MultiFileRef* missing = new_MultiFile_pcchar(scratch.file("no_such.bigf").c_str(), 0);
    EXPECT_FALSE(MultiFile::fromHandle(missing)->attached());
    delete_MultiFile(missing);
    // Deleting null is allowed and does nothing the test could notice.
    delete_MultiFile(nullptr);
}

TEST(MultiFile, DamagedArchivesFailToOpen) {
    ArchiveBuilder b;
    b.add("ONE.BIN", "12345");
    b.add("TWO.BIN", "678");
    const std::string good = b.bytes();  // directory at 16, trailer at 48
    // Overwrites four bytes of a copy. In good, byte 4 holds the trailer's position, 16 the first
    // entry's offset, 20 its size and 48 the directory's position.
    auto with32 = [&](size_t at, uint32_t v) {
        std::string s = good;
        for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case breaks one rule. An offset of 14 with size 5 would end at 19, inside the directory
    // that starts at 16; a size of 0x7FFFFFFF added to offset 8 no longer fits in a signed 32-bit
    // number.
    const Case cases[] = {
        {"cut after the magic", good.substr(0, 6)},
        {"cut in the directory", good.substr(0, 30)},
        {"trailer beyond the end", with32(4, 0x7FFFFFF0)},
        {"trailer inside the header", with32(4, 2)},
        {"directory after the trailer", with32(48, 60)},
        {"directory inside the header", with32(48, 3)},
        {"entry beyond the data", with32(16, 14)},
        {"negative size", with32(20, 0xFFFFFFFE)},
        {"huge size", with32(20, 0x7FFFFFFF)},
        {"name without its NUL", [&] {
             // Byte 47 is the NUL of the last name. Without it the trailer moves down to 47, and
             // the header is changed to match, so that the missing NUL is the only damage.
             std::string s = good.substr(0, 47) + good.substr(48);
             s[4] = 47;
             return s;
         }()},
    };
    for (const Case& c : cases) {
        ArrayIO io;
        io.write(c.bytes.data(), int32_t(c.bytes.size()));
        MultiFile archive;
        EXPECT_FALSE(archive.open(&io, 0)) << c.what;
        EXPECT_FALSE(archive.attached()) << c.what;
        EXPECT_EQ(archive.numEntries(), 0) << c.what;
        // Nor is a damaged archive taken over for writing.
        EXPECT_FALSE(archive.open(&io, 2)) << c.what;
    }
    // The undamaged bytes have to open, or the failures above would prove nothing about the
    // damage.
    ArrayIO io;
    io.write(good.data(), int32_t(good.size()));
    MultiFile archive;
    EXPECT_TRUE(archive.open(&io, 0));
}

TEST(MultiFile, OutsideEntriesStayBelowTheArchivesFolder) {
    InTempFolder here;
    writeFile("registered.txt", "0123456789");
    ArrayIO io;
    MultiFile archive;
    ASSERT_TRUE(archive.open(&io, 2));
    // Writes the bytes to a file of that name in the current folder; the archive gets only a
    // directory record.
    GenericIO* out = archive.writeEntry("separate.txt", MultiFile::kOutside);
    ASSERT_NE(out, nullptr);
    out->write("beside", 6);
    archive.closeEntry(out);
    // Registers a file that already exists: the entry takes the size of the 10 bytes written
    // above, with nothing written here.
    GenericIO* reg = archive.writeEntry("registered.txt", MultiFile::kRegisterOutside);
    ASSERT_NE(reg, nullptr);
    archive.closeEntry(reg);
    // An entry stored inside is not taken over by an outside write.
    GenericIO* inside = archive.writeEntry("both.txt", 0);
    inside->write("in", 2);
    archive.closeEntry(inside);
    // The name matches the inside entry when case is ignored, yet this becomes a new entry, number
    // 3, and entry 2 keeps its offset and size.
    GenericIO* outside = archive.writeEntry("BOTH.TXT", MultiFile::kOutside);
    ASSERT_NE(outside, nullptr);
    outside->write("out!", 4);
    archive.closeEntry(outside);
    EXPECT_EQ(archive.numEntries(), 4);
    // The first data byte of the archive, because the two outside entries before it added nothing
    // to its data.
    EXPECT_EQ(archive.entryOffset(2), 8);
    EXPECT_EQ(archive.entrySize(2), 2);
    EXPECT_EQ(archive.entryOffset(3), -1);
    EXPECT_EQ(archive.entrySize(3), 4);
    EXPECT_EQ(archive.findEntry(nullptr), -1);
    // Refused are names that start at a root, climb out of the folder or carry a drive letter.
    // "a\\..\\..\\b" goes down one folder and up two. None of them leaves an entry behind, as the
    // count of 4 after reopening shows.
    for (const char* bad : {"\\etc\\passwd", "/etc/passwd", "..\\up.txt", "a\\..\\..\\b", "C:\\x.txt"})
        EXPECT_EQ(archive.writeEntry(bad, MultiFile::kOutside), nullptr) << bad;
    archive.closeArchive();

    ASSERT_TRUE(archive.open(&io, 0));
    EXPECT_EQ(archive.numEntries(), 4);
    EXPECT_EQ(archive.entryOffset(0), -1);
    EXPECT_EQ(archive.entrySize(0), 6);
    EXPECT_EQ(archive.entrySize(1), 10);
    GenericIO* in = archive.openEntry("SEPARATE.TXT");
    ASSERT_NE(in, nullptr);
    char buf[16];
    int32_t count = 0;
    in->read(buf, 16, &count);
    EXPECT_EQ(std::string(buf, size_t(count)), "beside");
    archive.closeEntry(in);
    archive.closeArchive();

    // Each stored name is paired with a spelling that finds it. Such an archive opens and its
    // entry can be looked up; it is opening the entry that has to fail, since names read from a
    // directory did not pass through writeEntry.
    const char* hostileNames[][2] = {{"\\abs.txt", "abs.txt"},
                                     {"..\\up.txt", "..\\up.txt"},
                                     {"sub/../../up.txt", "sub/../../up.txt"},
                                     {"D:rel.txt", "D:rel.txt"}};
    for (auto [stored, lookup] : hostileNames) {
        ArchiveBuilder b;
        b.addOutside(stored, 1);
        std::string bytes = b.bytes();
        ArrayIO hostile;
        hostile.write(bytes.data(), int32_t(bytes.size()));
        ASSERT_TRUE(archive.open(&hostile, 0)) << stored;
        ASSERT_EQ(archive.findEntry(lookup), 0) << stored;
        EXPECT_EQ(archive.openEntry(lookup), nullptr) << stored;
        archive.closeArchive();
    }
}

// Many entries, so that the lookup table grows while writing; names longer
// than a machine word, so that case is ignored across word boundaries; and
// bytes outside A-Z, which keep their case.
TEST(MultiFile, LookupsOverManyLongNamesWhileWritingAndAfterReopening) {
    ArrayIO io;
    MultiFile archive;
    ASSERT_TRUE(archive.open(&io, 2));
    auto add = [&](const std::string& name) {
        GenericIO* entry = archive.writeEntry(name.c_str(), 0);
        ASSERT_NE(entry, nullptr) << name;
        entry->write("x", 1);
        archive.closeEntry(entry);
    };
    // Entry i has number i in its name, so the expected index can be read off the lookup.
    for (int i = 0; i < 40; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "Folder\\LongEntryName%02d.Data", i);
        add(name);
    }
    add("SHORT");                            // 40
    add("longentryNAME07.data later copy");  // 41
    // The literal is split because b and c are hexadecimal digits and would be taken into the
    // escape.
    add("\xC1" "bc.bin");                   // 42
    // Name 07 is stored as 7 and again as 41, and the later one answers. "shortcake" begins with
    // SHORT, while "LongEntryName07.Dat" is shorter than the stored name and so does not match.
    // 0xC1 and 0xE1 are 0x20 apart, like a capital and its small letter, but must stay different.
    const std::pair<const char*, int32_t> lookups[] = {
        {"LONGENTRYNAME07.DATA", 41},  {"longentryname08.data", 8}, {"LongEntryName39.DataMore", 39},
        {"shortcake", 40},             {"LongEntryName07.Dat", -1}, {"Folder\\LongEntryName01.Data", -1},
        {"\xE1" "bc.bin", -1},          {"\xC1" "BC.BIN", 42},        {"", -1},
    };
    // Pass 0 asks the archive still open for writing, pass 1 the same one reopened for reading.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto [name, index] : lookups) EXPECT_EQ(archive.findEntry(name), index) << name << " pass " << pass;
        archive.closeArchive();
        ASSERT_TRUE(archive.open(&io, 0));
        ASSERT_EQ(archive.numEntries(), 43);
    }
}

// A lookup that follows the one before it in directory order is answered
// from what is known about the next entry; whatever the order, every answer
// must be the one an archive open for writing, which keeps no such
// knowledge, gives for the same name.
TEST(MultiFile, LookupsInDirectoryOrderFindWhatAnyLookupFinds) {
    // Chosen to collide: an empty name, which begins every name, names that begin others, as AB
    // does ABC, and repeats that differ in case, folder or remark. More than one entry can then
    // match a lookup.
    const char* stored[] = {
        "",            "X.BIN",           "ROOMS.BIN",    "ROOMS.BIN2",      "maps\\Rooms.Bin",
        "LIGHTS.BIN by the tool", "lights.bin", "AB",  "ABC",             "A",
        "x.bin later", "deep\\er\\M.TXT", "M.TXT2",       "\xC1.BIN",        "Q.BIN",
        "W.BIN",       "W.BIN.LOD",       "LONG.NAME.OF.MANY.WORDS.BIN",
    };
    ArchiveBuilder b;
    for (const char* name : stored) b.add(name, name);
    const std::string bytes = b.bytes();
    ArrayIO forReading, forWriting;
    forReading.write(bytes.data(), int32_t(bytes.size()));
    // Each archive gets a stream of its own with the same bytes, so that neither can disturb the
    // other.
    forWriting.write(bytes.data(), int32_t(bytes.size()));
    MultiFile reading, writing;
    ASSERT_TRUE(reading.open(&forReading, 0));
    ASSERT_TRUE(writing.open(&forWriting, 2));

    // The list is collected in full before the first lookup, as the order of the lookups is what
    // is being tested. The second pass repeats it once the reader has already answered each name.
    std::vector<std::string> names;
    for (int pass = 0; pass < 2; ++pass) {
        // Front to back by the names as stored and as a caller spells them,
        // then back to front, then every other one.
        for (int32_t i = 0; i < reading.numEntries(); ++i) names.push_back(reading.entryName(i));
        for (const char* name : {"x.bin", "rooms.bin", "ROOMS.BIN2", "rooms.bin", "lights.bin", "LIGHTS.BIN",
                                 "ab", "abc", "a", "", "X.BIN", "M.TXT", "m.txt2", "\xE1.bin", "q.bin"})
            names.push_back(name);
        for (int32_t i = reading.numEntries() - 1; i >= 0; --i) names.push_back(reading.entryName(i));
        // Skipping every second entry means that the next name asked for is not the neighbour of
        // the one before.
        for (int32_t i = 0; i < reading.numEntries(); i += 2) names.push_back(reading.entryName(i));
        // Names a neighbour's part begins, and names longer than it.
        for (const char* name : {"X.BI", "ROOMS.BIN", "ROOMS.BIN23", "ROOMS.BIN2", "LIGHTS.BINARY", "ABCD",
                                 "A", "AB", "M.TXT22", "Q.BIN", "W.BIN.LOD", "LONG.NAME.XF.MANY.WORDS.BIN",
                                 "MISSING"})
            names.push_back(name);
        // A stored name with its folder, asked for after its part's answer
        // is known.
        for (const char* name : {"", "X.BIN", "ROOMS.BIN", "ROOMS.BIN2", "Rooms.Bin", "", "X.BIN", "ROOMS.BIN",
                                 "ROOMS.BIN2", "maps\\Rooms.Bin"})
            names.push_back(name);
    }
    for (const std::string& name : names)
        EXPECT_EQ(reading.findEntry(name.c_str()), writing.findEntry(name.c_str())) << "\"" << name << "\"";
    // Entries 3 and 4 both match, ROOMS.BIN2 in full and Rooms.Bin as its beginning; the later one
    // wins over the longer one.
    EXPECT_EQ(reading.findEntry("ROOMS.BIN2"), 4);
    // Entry 10 is "x.bin later", which counts up to the space and comes after X.BIN at 1.
    EXPECT_EQ(reading.findEntry("x.bin"), 10);
    // Only the empty name of entry 0 matches, as it begins any name.
    EXPECT_EQ(reading.findEntry("MISSING"), 0);
}

// Entries open at once each read from their own place, whichever moved the
// archive's stream last, and an entry written meanwhile lands at the end
// and keeps its own size.
TEST(MultiFile, EntriesOpenAtOnceKeepTheirOwnPlaces) {
    ArchiveBuilder b;
    b.add("A.BIN", "abcdefgh");
    b.add("B.BIN", "01234567");
    const std::string bytes = b.bytes();
    ArrayIO io;
    io.write(bytes.data(), int32_t(bytes.size()));
    char buf[8];
    int32_t got = 0;
    {
        MultiFile archive;
        ASSERT_TRUE(archive.open(&io, 2));
        // Both entries stay open and share one stream, so the reads below have to take turns
        // without losing their places.
        GenericIO* first = archive.openEntry("A.BIN");
        GenericIO* second = archive.openEntry("B.BIN");
        ASSERT_TRUE(first && second);
        EXPECT_TRUE(first->read(buf, 3, &got));
        EXPECT_EQ(std::string(buf, 3), "abc");
        EXPECT_TRUE(second->read(buf, 5, &got));
        EXPECT_EQ(std::string(buf, 5), "01234");
        EXPECT_EQ(first->Eof(), 0);
        EXPECT_EQ(first->getc(), 'd');
        GenericIO* added = archive.writeEntry("C.BIN", 0);
        ASSERT_NE(added, nullptr);
        added->write("cc", 2);
        // Four bytes are left of the 8 asked for: the read reports false but still delivers them
        // and their count.
        EXPECT_FALSE(first->read(buf, 8, &got));
        EXPECT_EQ(std::string(buf, size_t(got)), "efgh");
        EXPECT_NE(first->Eof(), 0);
        // Goes on after "cc" although another entry has been read in between; the final size of 3
        // shows that both writes count.
        added->write("C", 1);
        EXPECT_EQ(second->getc(), '5');
        // Origin 1 counts from the current place, so this steps over the '6'.
        EXPECT_EQ(second->Seek(1, 1), 0);
        EXPECT_EQ(second->getc(), '7');
        // Opened and looked up after it, others do not take its size.
        GenericIO* third = archive.openEntry("B.BIN");
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(archive.findEntry("A.BIN"), 0);
        archive.closeEntry(first);
        archive.closeEntry(added);
        EXPECT_EQ(archive.entrySize(2), 3);
        EXPECT_EQ(archive.entrySize(0), 8);
    }
    // Opened only after the block above has ended, as the first archive's destructor completes the
    // directory with C.BIN in it.
    MultiFile again;
    ASSERT_TRUE(again.open(&io, 0));
    for (auto [name, want] : {std::pair{"A.BIN", "abcdefgh"}, {"B.BIN", "01234567"}, {"C.BIN", "ccC"}}) {
        GenericIO* entry = again.openEntry(name);
        ASSERT_NE(entry, nullptr) << name;
        got = 0;
        entry->read(buf, sizeof buf, &got);
        EXPECT_EQ(std::string(buf, size_t(got)), want) << name;
        again.closeEntry(entry);
    }
}

// Entries of an archive opened by name are read from its file directly;
// every answer, with several entries open at once, seeks anywhere and reads
// across the file's read-ahead, is the one an archive attached to a stream
// gives, read through the stream's calls.
TEST(MultiFile, EntriesReadFromTheFileAnswerAsThroughTheStream) {
    InTempFolder here;
    ArchiveBuilder b;
    // Sizes run from empty to more than the largest single read, so that reads end inside, at and
    // beyond the end of an entry.
    const std::vector<std::pair<const char*, size_t>> shapes = {
        {"SMALL.BIN", 37}, {"EMPTY.BIN", 0}, {"LARGE.BIN", 150000}, {"MIDDLE.BIN", 70000}, {"LAST.BIN", 513}};
    for (size_t e = 0; e < shapes.size(); ++e) {
        std::string bytes(shapes[e].second, '\0');
        // Without i / 251 the bytes would repeat every 256, and a read misplaced by that distance
        // would go unnoticed. The e * 31 term sets the entries apart.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + e * 31 + i / 251);
        b.add(shapes[e].first, bytes);
    }
    const std::string bytes = b.bytes();
    writeFile("both.bigf", bytes);
    // Declared before the archives, so that it is destroyed after throughStream, which reads from
    // it.
    FileIO stream("both.bigf", 0);
    MultiFile direct, throughStream;
    ASSERT_TRUE(direct.openFile("both.bigf", 0));
    ASSERT_TRUE(throughStream.open(&stream, 0));

    // Pairs of the same entry, first from direct and second from throughStream; each step does the
    // same to both halves.
    std::vector<std::pair<GenericIO*, GenericIO*>> open;
    uint32_t seed = 12345;
    // Gives a number from 0 to n - 1, so n must not be 0. The fixed seed makes each run take the
    // same steps, and a failing step number can be reached again.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    std::vector<char> mine(90000), theirs(90000);
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        // With nothing open the step has to open an entry. A 0 drawn when four pairs are open ends
        // up in the default case and compares sizes.
        const uint32_t what = open.empty() ? 0 : next(10);
        if (what == 0 && open.size() < 4) {
            const char* name = shapes[next(uint32_t(shapes.size()))].first;
            GenericIO* a = direct.openEntry(name);
            GenericIO* m = throughStream.openEntry(name);
            ASSERT_TRUE(a && m) << name;
            open.push_back({a, m});
            continue;
        }
        if (open.empty()) continue;
        const size_t pick = next(uint32_t(open.size()));
        auto [a, m] = open[pick];
        switch (what) {
            case 1: {
                if (next(8) == 0) {
                    direct.closeEntry(a);
                    throughStream.closeEntry(m);
                    open.erase(open.begin() + ptrdiff_t(pick));
                    // Continues the outer loop, past the checks after the switch, because a and m
                    // are closed by now.
                    continue;
                }
                [[fallthrough]];
            }
            case 2:
            case 3:
            case 4: {
                // About three reads in four are shorter than 600 bytes; the others go up to
                // 89,999, which still fits the buffers of 90,000.
                const int32_t size = int32_t(next(4) == 0 ? next(90000) : next(600));
                // Starting from -1 rather than 0 lets a count that one side leaves unset show up
                // as a difference.
                int32_t gotA = -1, gotM = -1;
                EXPECT_EQ(a->read(mine.data(), size, &gotA), m->read(theirs.data(), size, &gotM));
                ASSERT_EQ(gotA, gotM);
                if (gotA > 0) {
                    EXPECT_EQ(std::memcmp(mine.data(), theirs.data(), size_t(gotA)), 0);
                }
                break;
            }
            case 5: EXPECT_EQ(a->getc(), m->getc()); break;
            case 6: {
                const int origin = int(next(3));
                // Offsets run from -100,000 to 99,999, so many seeks aim outside the entry; the
                // two sides then have to agree on the result.
                const int32_t offset = int32_t(next(200000)) - 100000;
                EXPECT_EQ(a->Seek(offset, origin), m->Seek(offset, origin)) << offset << " " << origin;
                break;
            }
            case 7: EXPECT_EQ(a->Eof(), m->Eof()); break;
            case 8: EXPECT_EQ(a->Tell(), m->Tell()); break;
            default: EXPECT_EQ(a->Size(), m->Size()); break;
        }
        // Compared after each operation, so that a place that has drifted is caught at the step
        // that moved it.
        EXPECT_EQ(a->Tell(), m->Tell());
        EXPECT_EQ(a->Eof(), m->Eof());
    }
}

// Opens for reading share what earlier opens indexed; an archive rewritten in
// place, even to the same size, or grown through a writer, is seen as it is
// now, and a reader's view never changes under it.
TEST(MultiFile, ReopenedArchivesAreSeenAsTheyAreNow) {
    InTempFolder here;
    // Names of equal length and fixed data give archives of equal size, so size alone cannot tell
    // an old one from a new one.
    auto archiveOf = [](const char* first, const char* second) {
        ArchiveBuilder b;
        b.add(first, "1111");
        b.add(second, "2222");
        return b.bytes();
    };
    writeFile("same.bigf", archiveOf("AAAA.BIN", "BBBB.BIN"));
    MultiFile early;
    ASSERT_TRUE(early.openFile("same.bigf", 0));
    MultiFile sharing;
    ASSERT_TRUE(sharing.openFile("same.bigf", 0));
    EXPECT_EQ(sharing.findEntry("bbbb.bin"), 1);

    std::string rewritten = archiveOf("CCCC.BIN", "AAAA.BIN");
    ASSERT_EQ(rewritten.size(), archiveOf("AAAA.BIN", "BBBB.BIN").size());
    // Rewrites the file while early and sharing still have it open.
    writeFile("same.bigf", rewritten);
    MultiFile later;
    ASSERT_TRUE(later.openFile("same.bigf", 0));
    EXPECT_EQ(later.findEntry("CCCC.BIN"), 0);
    // AAAA.BIN moved from 0 to 1, so an index kept from the earlier opens would give a wrong
    // answer here.
    EXPECT_EQ(later.findEntry("AAAA.BIN"), 1);
    EXPECT_EQ(later.findEntry("BBBB.BIN"), -1);
    EXPECT_EQ(early.findEntry("AAAA.BIN"), 0);  // the view it opened with

    {
        // The inner scope ends the writer before the file is opened again, which completes the
        // directory with DDDD.BIN.
        MultiFile writer;
        ASSERT_TRUE(writer.openFile("same.bigf", 0x2));
        GenericIO* entry = writer.writeEntry("DDDD.BIN", 0);
        ASSERT_NE(entry, nullptr);
        entry->write("44", 2);
        writer.closeEntry(entry);
    }
    MultiFile grown;
    ASSERT_TRUE(grown.openFile("same.bigf", 0));
    EXPECT_EQ(grown.numEntries(), 3);
    EXPECT_EQ(grown.findEntry("dddd.bin"), 2);
    // later was opened before the writer added its entry and keeps showing two.
    EXPECT_EQ(later.numEntries(), 2);
    EXPECT_EQ(later.findEntry("DDDD.BIN"), -1);
}

}  // namespace
