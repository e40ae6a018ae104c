#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/runtime/file_io.h"
#include "engine/wire/tests/wire_world_doubles.h"
#include "engine/wire/wire_game_loader.h"
#include "engine/wire/wire_game_saver.h"
#include "engine/wire/wire_object_factory.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/journal.h"
#include "vorn2/streams.h"
#include "vorn2/wire_saved_game.h"

namespace {

using Bytes = std::vector<uint8_t>;
using wire_test::Thing;

// Objects and observers that the test owns one reference of.
struct Things {
    std::vector<Thing*> all;
    explicit Things(int n) {
        for (int i = 0; i < n; ++i) {
            all.push_back(new Thing);
            all.back()->ref();
        }
    }
    ~Things() {
        for (Thing* t : all) t->deref();
    }
    Thing* operator[](size_t i) const { return all[i]; }
    // A reference for a table that takes one over.
    Thing* counted(size_t i) const {
        all[i]->ref();
        return all[i];
    }
};

struct Observers {
    std::vector<wire_test::FakeObserver*> all;
    explicit Observers(int n) {
        for (int i = 0; i < n; ++i) {
            all.push_back(new wire_test::FakeObserver("o", nullptr));
            all.back()->ref();
        }
    }
    ~Observers() {
        for (auto* o : all) o->deref();
    }
    wire_WorldObserver* operator[](size_t i) const { return all[i]; }
};

Bytes contents(ArrayIO& s) { return Bytes(s.buffer(), s.buffer() + s.Size()); }

ArrayIO streamOf(const Bytes& b) {
    ArrayIO s(true, 16);
    if (!b.empty()) s.write(b.data(), int32_t(b.size()));
    s.Seek(0, 0);
    return s;
}

struct Saver {
    wire_GameSaver saver{nullptr};
    ArrayIO out{true, 16};
    Saver() { saver.attach(&out); }
};

struct Loader {
    wire_GameLoader loader{nullptr};
    ArrayIO in;
    explicit Loader(const Bytes& b) : in(streamOf(b)) { loader.attach(&in); }
};

// An independent reader of the layout, byte by byte.
struct Reader {
    const Bytes& b;
    size_t at = 0;
    uint32_t u32() {
        EXPECT_LE(at + 4, b.size());
        uint32_t v = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                     uint32_t(b[at + 3]) << 24;
        at += 4;
        return v;
    }
    uint32_t varint() {
        uint32_t v = 0;
        for (int shift = 0;; shift += 7) {
            uint8_t byte = b.at(at++);
            v |= uint32_t(byte & 0x7F) << shift;
            if (!(byte & 0x80)) return v;
        }
    }
    int32_t svarint() {
        uint32_t u = varint();
        return (u & 1) ? -int32_t(u >> 1) - 1 : int32_t(u >> 1);
    }
    std::string string() {
        uint32_t n = varint();
        std::string s(b.begin() + long(at), b.begin() + long(at + n));
        at += n;
        return s;
    }
    void sync() {
        size_t position = at;
        EXPECT_EQ(u32(), position) << "sync mark";
    }
};

}  // namespace

TEST(SavedGame, HeaderOnlyFileRoundTrips) {
    Saver s;
    s.saver.setGameId(1234);
    s.saver.setClientId(7);
    s.saver.observerCount = 2;
    s.saver.objectCount = 3;
    ASSERT_TRUE(s.saver.saveHeader());
    Bytes file = contents(s.out);
    Bytes expected = {0, 0, 0, 0, 0xD2, 4, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0};
    EXPECT_EQ(file, expected);

    wire_GameLoader loader(nullptr);
    ArrayIO in = streamOf(file);
    ASSERT_TRUE(loader.readHeader(&in));
    EXPECT_EQ(loader.attached(), nullptr);
    EXPECT_EQ(loader.gameId, 1234);
    EXPECT_EQ(loader.clientId, 7);
    EXPECT_EQ(loader.observerCount, 2);
    EXPECT_EQ(loader.objectCount, 3);
    EXPECT_EQ(loader.fileFormatVersion(), 0u);
    EXPECT_STREQ(loader.getHeaderString(), "");
}

TEST(SavedGame, VersionRecordReplacesSlotsByIndexes) {
    Things saved(4), loaded(4);
    Saver s;
    for (size_t i = 0; i < 4; ++i) s.saver.addObject(saved[i]);
    uint8_t image[10] = {'a', 'b', 'c', 'd', 0, 0, 0, 0, 'i', 'j'};
    storeU32(image + 4, saved[3]->handle());  // save index 3
    int slot = 4;
    ASSERT_TRUE(s.saver.writeVersionImage({image, 10, &slot, 1}));
    Bytes expected = {0x01, 0x04, 0x0A, 'a', 'b', 'c', 'd', 0x06, 'i', 'j'};
    EXPECT_EQ(contents(s.out), expected);

    // Read back with other objects loaded under those indexes.
    Loader l(expected);
    for (size_t i = 0; i < 4; ++i) l.loader.appendObject(loaded.counted(i));
    char* begin = nullptr;
    const char* end = nullptr;
    ASSERT_TRUE(l.loader.readVersion(begin, end));
    ASSERT_EQ(end - begin, 10);
    EXPECT_EQ(std::memcmp(begin, "abcd", 4), 0);
    EXPECT_EQ(loadU32(reinterpret_cast<uint8_t*>(begin) + 4), loaded[3]->handle());
    EXPECT_EQ(std::memcmp(begin + 8, "ij", 2), 0);
    EXPECT_TRUE(l.in.Eof());
}

TEST(SavedGame, UnknownReferencesBecomeNull) {
    Things things(2);
    Observers observers(1);
    Saver s;
    s.saver.addObject(things[0]);
    uint8_t image[8] = {};
    storeU32(image, things[1]->handle());  // not in the save
    storeU32(image + 4, things[0]->handle());
    int slots[2] = {0, 4};
    ASSERT_TRUE(s.saver.writeVersionImage({image, 8, slots, 2}));
    s.saver.writePointer(static_cast<const wire_Object*>(nullptr));
    s.saver.writePointer(things[0]);
    s.saver.writePointer(observers[0]);
    Bytes file = contents(s.out);
    EXPECT_EQ(Bytes(file.end() - 3, file.end()), (Bytes{0x01, 0x00, 0x01}));

    Loader l(file);  // loads nothing: every index is outside the table
    char* begin;
    const char* end;
    ASSERT_TRUE(l.loader.readVersion(begin, end));
    EXPECT_EQ(loadU32(reinterpret_cast<uint8_t*>(begin)), 0u);
    EXPECT_EQ(loadU32(reinterpret_cast<uint8_t*>(begin) + 4), 0u);
    EXPECT_EQ(l.loader.readObjectPointer(), nullptr);
    EXPECT_EQ(l.loader.readObjectPointer(), nullptr);
    EXPECT_EQ(l.loader.readObserverPointer(), nullptr);
}

TEST(SavedGame, BadImagesAreRefusedWhenWritten) {
    Saver s;
    uint8_t image[8] = {};
    const std::vector<std::vector<int>> bad = {{5}, {0, 2}, {4, 0}, {8}, {-1}};
    for (const auto& slots : bad) {
        EXPECT_FALSE(s.saver.writeVersionImage({image, 8, slots.data(), uint32_t(slots.size())}));
    }
    EXPECT_EQ(s.out.Size(), 0);
}

TEST(SavedGame, PointersAndStrings) {
    Things things(5);
    Observers observers(3);
    Saver s;
    s.saver.addObject(things[0]);
    s.saver.addObject(things[1]);
    s.saver.addObserver(observers[0]);
    EXPECT_EQ(s.saver.getIndex(things[1]), 1);
    EXPECT_EQ(s.saver.getIndex(things[4]), -1);
    EXPECT_EQ(s.saver.getIndex(observers[0]), 0);
    s.saver.writePointer(things[1]);
    s.saver.writePointer(observers[0]);
    s.saver.writeString("abcdef");
    s.saver.writeString(nullptr);
    s.saver.writeString("xy");

    Loader l(contents(s.out));
    l.loader.appendObject(things.counted(2));
    l.loader.appendObject(things.counted(3));
    l.loader.assignObserverIndex(2, observers[1]);
    l.loader.assignObserverIndex(0, observers[1]);
    l.loader.assignObserverIndex(0, observers[2]);  // replaces, releasing the first
    EXPECT_EQ(l.loader.getObserver(1), nullptr);
    EXPECT_EQ(l.loader.readObjectPointer(), things[3]);
    EXPECT_EQ(l.loader.readObserverPointer(), observers[2]);
    char small[4];
    l.loader.readString(small, sizeof small);
    EXPECT_STREQ(small, "abc");
    char big[16];
    l.loader.readString(big, sizeof big);
    EXPECT_STREQ(big, "");
    l.loader.readString(big, sizeof big);
    EXPECT_STREQ(big, "xy");
    EXPECT_TRUE(l.in.Eof());
}

TEST(SavedGame, ChunksCanBeSkippedAndVisitedLater) {
    Saver s;
    s.saver.beginChunk(7);
    s.saver.write("seven", 5);
    s.saver.endChunk(7);
    s.saver.beginChunk(0);
    s.saver.write("outer", 5);
    s.saver.beginChunk(0);  // one unnamed slot: this one replaces the first
    s.saver.write("in", 2);
    s.saver.endChunk(0);
    s.saver.write("Z", 1);
    Bytes file = contents(s.out);
    Reader r{file};
    EXPECT_EQ(r.u32(), 5u);
    r.at += 5;
    EXPECT_EQ(r.u32(), 0u);  // never closed
    r.at += 5;
    EXPECT_EQ(r.u32(), 2u);

    Loader l(file);
    ASSERT_TRUE(l.loader.skipChunk(7));
    EXPECT_EQ(l.in.Tell(), 9);
    ASSERT_FALSE(l.loader.seekChunk(8));
    ASSERT_TRUE(l.loader.seekChunk(7));
    EXPECT_EQ(l.in.Tell(), 4);
    char word[6] = {};
    l.loader.read(word, 5, nullptr);
    EXPECT_STREQ(word, "seven");
    l.loader.freeChunk();
    EXPECT_EQ(l.in.Tell(), 9);

    // A bookmark moves without a pending return.
    EXPECT_EQ(l.loader.seekBookmark(7, true), 9);
    EXPECT_EQ(l.in.Tell(), 4);
    EXPECT_EQ(l.loader.seekBookmark(99, false), 4);
    EXPECT_EQ(l.in.Tell(), 4);

    l.in.Seek(0, 0);
    char* begin;
    const char* end;
    ASSERT_TRUE(l.loader.readChunk(begin, end));
    EXPECT_EQ(std::string(begin, size_t(end - begin)), "seven");
}

TEST(SavedGame, SyncMarksHoldTheirPosition) {
    Saver s;
    s.saver.write("abc", 3);
    s.saver.writeSync();
    s.saver.writeSync();
    Bytes file = contents(s.out);
    EXPECT_EQ(file, (Bytes{'a', 'b', 'c', 3, 0, 0, 0, 7, 0, 0, 0}));
    {
        Loader l(file);
        l.in.Seek(3, 0);
        EXPECT_TRUE(l.loader.readSync());
        EXPECT_TRUE(l.loader.readSync());
        EXPECT_FALSE(l.loader.readSync());  // end of file
    }
    // The same marks one byte later in the file.
    Bytes shifted = file;
    shifted.insert(shifted.begin(), 'x');
    Loader l(shifted);
    l.in.Seek(4, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(l.loader.readSync());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Game load out of sync.\n");
}

TEST(SavedGame, IndependentReaderParsesAWrittenFile) {
    // A file laid out as a whole save lays it out: header, one record per
    // object with its sync mark, observer data with its mark, then the post
    // section with a mark after each object's data and after the world's.
    Saver s;
    s.saver.setGameId(42);
    s.saver.setHeaderString("level one");
    s.saver.objectCount = 2;
    s.saver.observerCount = 1;
    Things things(2);
    Observers observers(1);
    s.saver.addObject(things[0]);
    s.saver.addObject(things[1]);
    s.saver.addObserver(observers[0]);
    ASSERT_TRUE(s.saver.saveHeader());
    uint8_t a[4] = {1, 2, 3, 4};
    uint8_t b[6] = {0, 0, 0, 0, 9, 9};
    storeU32(b, things[0]->handle());  // the second object refers to the first
    int slot = 0;
    s.saver.writeVarint(300);
    ASSERT_TRUE(s.saver.writeVersionImage({a, 4, nullptr, 0}));
    s.saver.writeSync();
    s.saver.writeVarint(5);
    ASSERT_TRUE(s.saver.writeVersionImage({b, 6, &slot, 1}));
    s.saver.writeSync();
    s.saver.writeString("observer");
    s.saver.writeSync();
    s.saver.writeSync();
    s.saver.writePointer(observers[0]);
    s.saver.writeSync();
    s.saver.writePointer(things[0]);
    s.saver.writeSync();
    s.saver.writeSync();
    Bytes file = contents(s.out);

    Reader r{file};
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.u32(), 42u);
    EXPECT_EQ(r.u32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_EQ(r.u32(), 2u);
    EXPECT_EQ(r.string(), "level one");
    EXPECT_EQ(r.varint(), 300u);
    EXPECT_EQ(r.varint(), 0u);
    EXPECT_EQ(r.varint(), 4u);
    r.at += 4;
    r.sync();
    EXPECT_EQ(r.varint(), 5u);
    EXPECT_EQ(r.varint(), 1u);
    EXPECT_EQ(r.varint(), 0u);
    EXPECT_EQ(r.varint(), 6u);
    EXPECT_EQ(r.svarint(), 0);
    r.at += 2;
    r.sync();
    EXPECT_EQ(r.string(), "observer");
    r.sync();
    r.sync();
    EXPECT_EQ(r.svarint(), 0);
    r.sync();
    EXPECT_EQ(r.svarint(), 0);
    r.sync();
    r.sync();
    EXPECT_EQ(r.at, file.size());
}

TEST(SavedGame, DamagedFilesFailWithoutOverreading) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const std::vector<Case> versions = {
        {"fixup count beyond the file", {0xFF, 0xFF, 0x03, 0x00}},
        {"length beyond the file", {0x00, 0xFF, 0xFF, 0x03, 1, 2}},
        {"slot outside the image", {0x01, 0x05, 0x06, 0, 0, 0, 0, 0, 0x00}},
        {"overlapping slots", {0x02, 0x00, 0x02, 0x08, 0x00, 0x00, 0, 0}},
        {"data cut short", {0x00, 0x05, 1, 2}},
        {"slot index cut short", {0x01, 0x00, 0x04}},
        {"over-long varint", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    Things things(1);
    for (const Case& c : versions) {
        Loader l(c.bytes);
        l.loader.appendObject(things.counted(0));
        char* begin = nullptr;
        const char* end = nullptr;
        EXPECT_FALSE(l.loader.readVersion(begin, end)) << c.what;
    }
    const std::vector<Case> chunks = {
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 1}},
        {"length beyond the file", {0x10, 0, 0, 0, 1, 2, 3}},
        {"length cut short", {0x01, 0x00}},
    };
    for (const Case& c : chunks) {
        Loader l(c.bytes);
        char* begin;
        const char* end;
        EXPECT_FALSE(l.loader.readChunk(begin, end)) << c.what;
        l.in.Seek(0, 0);
        EXPECT_FALSE(l.loader.skipChunk(3)) << c.what;
        EXPECT_FALSE(l.loader.seekChunk(3)) << c.what;
    }
    const std::vector<Case> headers = {
        {"short header", {0, 0, 0, 0, 1, 0, 0}},
        {"header string beyond the file", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0xFF, 0xFF, 0x7F, 'a'}},
    };
    for (const Case& c : headers) {
        wire_GameLoader loader(nullptr);
        ArrayIO in = streamOf(c.bytes);
        EXPECT_FALSE(loader.readHeader(&in)) << c.what;
    }
    // A string longer than the file fills the buffer with what is there.
    Loader l(Bytes{0x7F, 'a', 'b'});
    char text[8];
    l.loader.readString(text, sizeof text);
    EXPECT_STREQ(text, "ab");
    EXPECT_TRUE(l.in.Eof());
}

// The file is replaced whole or not at all, through a temporary file of its
// own: a name that something else holds (here a folder left where a fixed
// temporary name would go) is no obstacle, and nothing is left behind.
TEST(SavedGame, FileIsReplacedOnlyWhenComplete) {
    ScratchFolder scratch("saved");
    std::string path = scratch.file("saved_game_test.sav");
    std::string obstacle = path + ".tmp";
    ASSERT_TRUE(plat::makeFolder(obstacle.c_str()));
    auto leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            if (e.path() != std::filesystem::path(path) && e.path() != std::filesystem::path(obstacle))
                names.push_back(e.path().string());
        return names;
    };
    auto writeText = [](const char* text) {
        return [text](GenericIO& out) {
            out.write(text, int32_t(std::strlen(text)));
            return true;
        };
    };
    auto readBack = [&] {
        FileIO in(path.c_str(), plat::kOpenBinary);
        std::string s(size_t(in.Size()), '\0');
        in.read(s.data(), in.Size(), nullptr);
        return s;
    };
    ASSERT_TRUE(wire_writeFileReplacing(path.c_str(), writeText("first")));
    EXPECT_EQ(readBack(), "first");
    bool failed = wire_writeFileReplacing(path.c_str(), [](GenericIO& out) {
        out.write("half", 4);
        return false;
    });
    EXPECT_FALSE(failed);
    EXPECT_EQ(readBack(), "first");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    ASSERT_TRUE(wire_writeFileReplacing(path.c_str(), writeText("second")));
    EXPECT_EQ(readBack(), "second");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A save that runs into the process's file-size limit fails as a save:
// the process goes on, the temporary file goes and the earlier save stays.
TEST(SavedGame, AFileSizeLimitFailsTheSaveAndKeepsTheEarlierOne) {
    ScratchFolder scratch("saved_limit");
    const std::string path = scratch.file("limited.sav");
    const std::string first(1000, 'a');
    ASSERT_TRUE(wire_writeFileReplacing(path.c_str(), [&](GenericIO& out) {
        out.write(first.data(), int32_t(first.size()));
        return true;
    }));
    plat::Process copy;
    switch (plat::forkProcess(copy)) {
    case plat::ForkSide::copy: {
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
        const std::string big(8192, 'b');
        const bool saved = wire_writeFileReplacing(path.c_str(), [&](GenericIO& out) {
            out.write(big.data(), int32_t(big.size()));
            return true;
        });
        std::_Exit(saved ? 4 : 0);
    }
    case plat::ForkSide::failed: FAIL() << "no copy";
    case plat::ForkSide::original: break;
    }
    EXPECT_EQ(plat::waitProcess(copy), 0) << "128 + 25: the limit's signal ended the save";
    FileIO in(path.c_str(), plat::kOpenBinary);
    std::string kept(size_t(in.Size()), '\0');
    in.read(kept.data(), in.Size(), nullptr);
    EXPECT_EQ(kept, first);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(scratch.path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

TEST(SavedGame, GameIdComesThroughTheJournal) {
    ScratchFolder scratch("saved");
    std::string journal = scratch.file("saved_game_id.jrn");
    ASSERT_TRUE(jopen(journal.c_str(), 1));
    int32_t recorded = wire_GameSaver(nullptr).gameId;
    jclose();
    {
        FileIO in(journal.c_str(), plat::kOpenBinary);
        uint8_t bytes[8] = {};
        int32_t got = 0;
        in.read(bytes, 8, &got);
        ASSERT_EQ(got, 5);
        EXPECT_EQ(bytes[0], kJournalTagSaveTime);
        EXPECT_EQ(int32_t(loadU32(bytes + 1)), recorded);
    }
    {
        FileIO out(journal.c_str(), plat::kOpenWriteOnly | plat::kOpenCreate |
                                        plat::kOpenTruncate | plat::kOpenBinary);
        uint8_t bytes[5] = {kJournalTagSaveTime, 0x78, 0x56, 0x34, 0x12};
        out.write(bytes, 5);
    }
    ASSERT_TRUE(jopen(journal.c_str(), 0));
    EXPECT_EQ(wire_GameSaver(nullptr).gameId, 0x12345678);
    jclose();
}

namespace {

// Saves its fields and its target in the saved image.
class SavedThingVersion : public wire_test::ThingVersion {
public:
    using ThingVersion::ThingVersion;
    wire_Version* clone() override { return new SavedThingVersion(*this); }
    int _saveFixupCount() override { return 1; }
    int _saveSerializeLength() override { return 12; }
    bool _saveSerialize(uint8_t** cursor, wire_FixupCursor* fixups) override {
        storeU32(*cursor, uint32_t(position));
        storeU32(*cursor + 4, uint32_t(health));
        *cursor += 8;
        wire_writeObjectRef(cursor, fixups, target);
        return true;
    }
};

// Each post-load phase a saved thing runs, as (phase, position), when a
// test listens.
std::vector<std::pair<int, int32_t>>* phaseLog = nullptr;

class SavedThing : public Thing {
public:
    SavedThing() { new SavedThingVersion(this); }
    SavedThingVersion* saved() { return static_cast<SavedThingVersion*>(mainVersion); }
    bool postLoad(wire_SaveReader& reader, int phase) override {
        if (phaseLog) phaseLog->emplace_back(phase, saved()->position);
        return Thing::postLoad(reader, phase);
    }
    // Its target again, as the factory read it.
    void relinkFromSave(const uint8_t** cursor, const uint8_t* end) override {
        if (end - *cursor < 12) return;
        *cursor += 8;
        wire_readObjectRef(cursor, end, saved()->target);
        ++relinks;
    }
    int relinks = 0;
};

// Builds things from their saved image, as the game's factory would.
class SavedFactory : public wire_ObjectFactory {
public:
    wire_Object* createObject(int type, const uint8_t** cursor, const uint8_t* end,
                              int) override {
        if (type != 7 || end - *cursor < 12) return nullptr;
        auto* t = new SavedThing;
        t->saved()->position = int32_t(loadU32(*cursor));
        t->saved()->health = int32_t(loadU32(*cursor + 4));
        *cursor += 8;
        wire_readObjectRef(cursor, end, t->saved()->target);
        return t;
    }
};

// An observer whose saved record is its greeting and the object it watches.
class SavedObserver : public wire_test::FakeObserver {
public:
    SavedObserver() : FakeObserver("saved", nullptr) {}
    bool save(wire_GameSaver& out) override {
        out.writeString(greeting.c_str());
        out.writePointer(watched);
        return true;
    }
    bool load(wire_GameLoader& in) override {
        char text[32];
        in.readString(text, sizeof text);
        greeting = text;
        watched = in.readObjectPointer();
        return true;
    }
    std::string greeting;
    wire_Object* watched = nullptr;
};

}  // namespace

TEST(SavedGame, WholeSaveIsLoadedWithItsReferences) {
    wire_test::ClockScope clocks;
    ScratchFolder scratch("saved");
    std::string path = scratch.file("whole_save.sav");
    {
        wire_test::TestWorld world;
        ASSERT_TRUE(world.construct());
        auto* a = new SavedThing;
        auto* b = new SavedThing;
        a->saved()->position = 11;
        b->saved()->position = 22;
        b->saved()->health = 55;
        b->saved()->target = a;
        a->shouldAge(true);
        world.giveObject(a);
        world.giveObject(b);
        auto* observer = new SavedObserver;
        observer->ref();
        observer->greeting = "hello";
        observer->watched = a;
        world.addObserver(observer);

        wire_GameSaver saver(&world);
        saver.setHeaderString("two things");
        ASSERT_TRUE(saver.saveToFile(path.c_str()));
        world.delAllObservers();
        observer->status = wire_status::DISCONNECTED;
        world.destroy();
        observer->deref();
    }
    {
        wire_test::TestWorld world;
        ASSERT_TRUE(world.construct());
        SavedFactory factory;
        auto* observer = new SavedObserver;
        observer->ref();
        wire_GameLoader loader(&world);
        loader.setObjectFactory(&factory);
        loader.assignObserverIndex(0, observer);
        ASSERT_TRUE(loader.loadFromFile(path.c_str()));
        EXPECT_STREQ(loader.getHeaderString(), "two things");
        EXPECT_EQ(loader.objectCount, 2);
        EXPECT_EQ(loader.observerCount, 1);

        auto* a = static_cast<SavedThing*>(loader.getObject(0));
        auto* b = static_cast<SavedThing*>(loader.getObject(1));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->saved()->position, 11);
        EXPECT_EQ(b->saved()->position, 22);
        EXPECT_EQ(b->saved()->health, 55);
        EXPECT_EQ(b->saved()->target, a);
        EXPECT_TRUE(a->shouldAge());
        EXPECT_FALSE(b->shouldAge());
        EXPECT_EQ(world.getObject(a->getKey()), a);
        EXPECT_EQ(world.getObject(b->getKey()), b);
        EXPECT_EQ(observer->greeting, "hello");
        EXPECT_EQ(observer->watched, a);
        loader.finalize();
        world.destroy();
        observer->deref();
    }
}

TEST(SavedGame, ShiftedSyncMarkFailsTheLoad) {
    wire_test::ClockScope clocks;
    ScratchFolder scratch("saved");
    std::string path = scratch.file("shifted.sav");
    Bytes file;
    {
        wire_test::TestWorld world;
        ASSERT_TRUE(world.construct());
        world.giveObject(new SavedThing);
        world.giveObject(new SavedThing);
        wire_GameSaver saver(&world);
        ASSERT_TRUE(saver.saveToFile(path.c_str()));
        world.destroy();
        FileIO in(path.c_str(), plat::kOpenBinary);
        file.resize(size_t(in.Size()));
        in.read(file.data(), in.Size(), nullptr);
    }
    // One byte more in the first object's record moves everything after it.
    file.insert(file.begin() + 22, 0x00);
    {
        FileIO out(path.c_str(), plat::kOpenWriteOnly | plat::kOpenCreate | plat::kOpenTruncate |
                                     plat::kOpenBinary);
        out.write(file.data(), int32_t(file.size()));
    }
    wire_test::TestWorld world;
    ASSERT_TRUE(world.construct());
    SavedFactory factory;
    wire_GameLoader loader(&world);
    loader.setObjectFactory(&factory);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loader.loadFromFile(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Game load out of sync.\n");
    EXPECT_EQ(loader.objectTableSize(), 0u);
    EXPECT_TRUE(world.empty());
    world.destroy();
}

namespace {

// A world whose own factory builds the saved things, as a game's world does.
class SavedWorld : public wire_test::TestWorld {
public:
    wire_ObjectFactory* createObjectFactory() override { return new SavedFactory; }
};

wire_WorldRef* refOf(wire_World& world) { return reinterpret_cast<wire_WorldRef*>(&world); }
wire_GameLoader* loaderOf(wire_SavedGameRef* ref) {
    return static_cast<wire_GameLoader*>(reinterpret_cast<u_Refcount*>(ref));
}

Bytes fileBytes(const std::string& path) {
    FileIO in(path.c_str(), plat::kOpenBinary);
    Bytes b(size_t(in.Size() > 0 ? in.Size() : 0));
    if (!b.empty()) in.read(b.data(), int32_t(b.size()), nullptr);
    return b;
}

}  // namespace

// The game module's road: the whole save and load through the flat
// functions, the loaded objects made by the world's own factory.
TEST(SavedGame, WholeGameThroughTheFlatFunctions) {
    wire_test::ClockScope clocks;
    ScratchFolder scratch("saved");
    const std::string path = scratch.file("flat.sav");
    {
        SavedWorld world;
        ASSERT_TRUE(world.construct());
        auto* a = new SavedThing;
        auto* b = new SavedThing;
        a->saved()->position = 5;
        b->saved()->target = a;
        world.giveObject(a);
        world.giveObject(b);
        wire_SavedGameRef* saver = new_wire_GameSaver(refOf(world));
        ASSERT_NE(saver, nullptr);
        wire_GameSaver_setHeaderString(saver, "flat");
        wire_GameSaver_setClientId(saver, 3);
        EXPECT_TRUE(wire_GameSaver_saveGameToFile_pcchar(saver, path.c_str()));
        // A second save with the same saver chooses the contents again.
        EXPECT_TRUE(wire_GameSaver_saveGameToFile_pcchar(saver, path.c_str()));
        delete_wire_GameSaver(saver);
        world.destroy();
    }
    SavedWorld world;
    ASSERT_TRUE(world.construct());
    wire_SavedGameRef* loader = new_wire_GameLoader(refOf(world));
    GenericIORef* in = new_FileIO(path.c_str(), 0);
    ASSERT_TRUE(wire_GameLoader_loadGame(loader, in));
    delete_GenericIO(in);
    EXPECT_STREQ(wire_GameLoader_getHeaderString(loader), "flat");
    EXPECT_EQ(wire_SavedGame_getClientId(loader), 3);
    auto* a = static_cast<SavedThing*>(loaderOf(loader)->getObject(0));
    auto* b = static_cast<SavedThing*>(loaderOf(loader)->getObject(1));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->saved()->position, 5);
    EXPECT_EQ(b->saved()->target, a);
    EXPECT_EQ(world.getObject(a->getKey()), a);
    delete_wire_GameLoader(loader);
    world.destroy();

    // Null handles are refused.
    EXPECT_FALSE(wire_GameSaver_saveGameToFile_pcchar(nullptr, path.c_str()));
    EXPECT_FALSE(wire_GameLoader_loadGame(nullptr, nullptr));
}

// A save an observer refuses (one not fully synchronised) fails and leaves
// the file of an earlier save as it was; a load of a save with an observer
// the game assigned nothing for loses its sync and leaves the world empty.
TEST(SavedGame, WholeGameFailuresLeaveFileAndWorldAsTheyWere) {
    wire_test::ClockScope clocks;
    ScratchFolder scratch("saved");
    const std::string path = scratch.file("refused.sav");
    {
        SavedWorld world;
        ASSERT_TRUE(world.construct());
        world.giveObject(new SavedThing);
        wire_GameSaver saver(&world);
        ASSERT_TRUE(saver.saveToFile(path.c_str()));
        const Bytes before = fileBytes(path);
        auto* refusing = new wire_test::FakeObserver("refusing", nullptr);
        refusing->ref();
        world.addObserver(refusing);
        EXPECT_FALSE(saver.saveToFile(path.c_str()));
        EXPECT_EQ(fileBytes(path), before);
        world.delAllObservers();
        refusing->status = wire_status::DISCONNECTED;
        world.destroy();
        refusing->deref();
    }
    {
        SavedWorld world;
        ASSERT_TRUE(world.construct());
        world.giveObject(new SavedThing);
        auto* observer = new SavedObserver;
        observer->ref();
        world.addObserver(observer);
        wire_GameSaver saver(&world);
        ASSERT_TRUE(saver.saveToFile(path.c_str()));
        world.delAllObservers();
        observer->status = wire_status::DISCONNECTED;
        world.destroy();
        observer->deref();
    }
    SavedWorld world;
    ASSERT_TRUE(world.construct());
    wire_GameLoader loader(&world);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loader.loadFromFile(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Game load out of sync.\n");
    EXPECT_EQ(loader.objectTableSize(), 0u);
    world.commitAddDel();
    EXPECT_TRUE(world.empty());
    world.destroy();
}

namespace {

// Targets by table position; -1 names nothing. 0 -> 2 -> 4 is a chain into
// the cycle 4 -> 5 -> 6 -> 4; 1 names an earlier object, 3 itself, 7
// nothing.
const std::vector<int> kTargets = {2, 0, 4, 3, 5, 6, 4, -1};

// A world holding things in table order, each with its position and its
// target as kTargets says.
struct TargetWorld {
    explicit TargetWorld(const std::vector<int>& targets) {
        EXPECT_TRUE(world.construct());
        for (size_t i = 0; i < targets.size(); ++i) {
            things.push_back(new SavedThing);
            things.back()->saved()->position = int32_t(i);
            world.giveObject(things.back());
        }
        for (size_t i = 0; i < targets.size(); ++i)
            things[i]->saved()->target = targets[i] < 0 ? nullptr : things[size_t(targets[i])];
    }
    ~TargetWorld() { world.destroy(); }
    // The file as a writer that kept table order made it: the saver's own
    // passes over the things listed in that order.
    bool saveInTableOrder(const std::string& path) {
        wire_GameSaver saver(&world);
        for (SavedThing* t : things) {
            saver.addObject(t);
            if (!t->getMainVersion()->buildSaveImage()) return false;
        }
        saver.objectCount = int32_t(things.size());
        FileIO out(path.c_str(), plat::kOpenWriteOnly | plat::kOpenCreate | plat::kOpenTruncate | plat::kOpenBinary);
        saver.attach(&out);
        const bool ok = saver.saveHeader() && saver.saveObjects() && saver.saveObservers() && saver.savePost();
        saver.detach();
        return ok;
    }
    SavedWorld world;
    std::vector<SavedThing*> things;
};

// The loaded things' positions by save index.
std::vector<int32_t> positionsOf(const wire_GameLoader& loader) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < loader.objectTableSize(); ++i) {
        auto* t = static_cast<SavedThing*>(loader.getObject(int32_t(i)));
        out.push_back(t ? t->saved()->position : -2);
    }
    return out;
}

}  // namespace

// Records that name objects saved after them (a file in table order): each
// object is made after the objects it names, so the references come back;
// where objects name each other in a cycle (or one names itself), a member
// whose record names one made after it reads its record again once that
// one is made. The first post-load phase runs in save order, where its data
// are; the later ones in the order of making.
TEST(SavedGame, ReferencesToObjectsSavedLaterComeBack) {
    wire_test::ClockScope clocks;
    ScratchFolder scratch("saved");
    const std::string path = scratch.file("forward.sav");
    {
        TargetWorld saved(kTargets);
        ASSERT_TRUE(saved.saveInTableOrder(path));
    }
    SavedWorld world;
    ASSERT_TRUE(world.construct());
    wire_GameLoader loader(&world);
    std::vector<std::pair<int, int32_t>> phases;
    phaseLog = &phases;
    const bool loaded = loader.loadFromFile(path.c_str());
    phaseLog = nullptr;
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loader.objectTableSize(), kTargets.size());
    auto at = [&](int i) { return i < 0 ? nullptr : static_cast<SavedThing*>(loader.getObject(i)); };
    // 3 names itself, 4 and 5 the members made after them.
    const std::vector<int> relinked = {0, 0, 0, 1, 1, 1, 0, 0};
    for (int i = 0; i < int(kTargets.size()); ++i) {
        ASSERT_NE(at(i), nullptr) << i;
        EXPECT_EQ(at(i)->saved()->position, i);
        EXPECT_EQ(at(i)->saved()->target, at(kTargets[size_t(i)])) << "object " << i;
        EXPECT_EQ(at(i)->relinks, relinked[size_t(i)]) << "object " << i;
    }
    const std::vector<int32_t> made = {4, 5, 6, 2, 0, 1, 3, 7};
    std::vector<std::pair<int, int32_t>> order;
    for (int32_t i = 0; i < 8; ++i) order.emplace_back(1, i);
    for (int phase : {2, 3})
        for (int32_t i : made) order.emplace_back(phase, i);
    EXPECT_EQ(phases, order);
    loader.finalize();
    world.destroy();
}

// A save lists each object after the objects its record names (cycles in
// table order), so that the first post-load phase, read in save order, is
// also the order a load makes them in; every reference comes back.
TEST(SavedGame, ObjectsAreSavedInTheOrderALoadMakesThem) {
    wire_test::ClockScope clocks;
    ScratchFolder scratch("saved");
    const std::string path = scratch.file("ordered.sav");
    {
        TargetWorld saved(kTargets);
        wire_GameSaver saver(&saved.world);
        ASSERT_TRUE(saver.saveToFile(path.c_str()));
    }
    SavedWorld world;
    ASSERT_TRUE(world.construct());
    wire_GameLoader loader(&world);
    std::vector<std::pair<int, int32_t>> phases;
    phaseLog = &phases;
    const bool loaded = loader.loadFromFile(path.c_str());
    phaseLog = nullptr;
    ASSERT_TRUE(loaded);
    const std::vector<int32_t> made = {4, 5, 6, 2, 0, 1, 3, 7};
    EXPECT_EQ(positionsOf(loader), made);
    std::vector<std::pair<int, int32_t>> order;
    for (int phase : {1, 2, 3})
        for (int32_t i : made) order.emplace_back(phase, i);
    EXPECT_EQ(phases, order);
    // By table position again.
    std::vector<SavedThing*> byPosition(kTargets.size());
    for (size_t i = 0; i < kTargets.size(); ++i) {
        auto* t = static_cast<SavedThing*>(loader.getObject(int32_t(i)));
        ASSERT_NE(t, nullptr);
        byPosition[size_t(t->saved()->position)] = t;
    }
    for (size_t i = 0; i < kTargets.size(); ++i)
        EXPECT_EQ(byPosition[i]->saved()->target, kTargets[i] < 0 ? nullptr : byPosition[size_t(kTargets[i])])
            << "object " << i;
    loader.finalize();
    world.destroy();
}
