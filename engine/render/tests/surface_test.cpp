// Surfaces: the operations on one surface, shared gradients, the draw order
// map, and the five surface entries with their link file, read from an
// archive the test writes and written for a reader of the test's own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/material_manager.h"
#include "engine/render/pass_plan.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/se_binder.h"
#include "engine/render/surface.h"
#include "engine/render/tests/log_capture.h"
#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/runtime/shared/ref_string.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/runtime.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, whatever the byte order of the machine; the readers below expect the same.
void putU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void putU16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void putF32(Bytes& b, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putU32(b, bits);
}
// Reads through at(), so an entry that is too short throws instead of reading past its end.
uint32_t getU32(const Bytes& b, size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}
float getF32(const Bytes& b, size_t at) {
    uint32_t bits = getU32(b, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Writes the count, then for each name its length and bytes. The length includes the closing zero:
// "stone" is stored as 6 followed by six bytes.
Bytes stringTable(const std::vector<std::string>& names) {
    Bytes b;
    putU32(b, uint32_t(names.size()));
    for (const std::string& n : names) {
        putU32(b, uint32_t(n.size() + 1));
        b.insert(b.end(), n.begin(), n.end());
        b.push_back(0);
    }
    return b;
}

// One link record: object kind, link kind, source index, link data words.
struct Link {
    // The kinds as the tests use them: object 6 is a surface, whose links are 15 for the name
    // index, 16 the gradient, 17 the region, 18 the mapping values and 19 the first shade cell.
    // Object 4 with link 9 gives a face its surface.
    uint16_t object, link;
    uint32_t source;
    std::vector<uint32_t> data;
};

// A link file written byte by byte: each (object, link) pair gets a type
// whose fixed part is the source index and whose extra part is the data.
Bytes linkFile(const std::vector<Link>& links) {
    std::vector<std::pair<uint16_t, uint16_t>> types;
    std::vector<uint16_t> extras;
    Bytes records;
    for (const Link& l : links) {
        size_t t = 0;
        while (t < types.size() && types[t] != std::make_pair(l.object, l.link)) ++t;
        // The first link of a pair fixes the data size for its type. Records carry no length of
        // their own, so later links of the same pair need as many words, or the records after them
        // are read from the wrong place.
        if (t == types.size()) {
            types.push_back({l.object, l.link});
            extras.push_back(uint16_t(4 * l.data.size()));
        }
        // A record is one byte of type index, the source index and the data words. The single byte
        // limits a file to 256 types.
        records.push_back(uint8_t(t));
        putU32(records, l.source);
        for (uint32_t w : l.data) putU32(records, w);
    }
    // The header is 26 bytes: eight fixed bytes, the type count at 8, the offset of the type table
    // at 10, the record count at 14, the offset of the records at 18 and the file's size at 22.
    // The table follows the records, at 8 bytes per type.
    Bytes b = {'O', 'L', 'F', '1', 1, 26, 1, 1};
    putU16(b, uint16_t(types.size()));
    putU32(b, uint32_t(26 + records.size()));
    putU32(b, uint32_t(links.size()));
    putU32(b, 26);
    putU32(b, uint32_t(26 + records.size() + 8 * types.size()));
    b.insert(b.end(), records.begin(), records.end());
    for (size_t t = 0; t < types.size(); ++t) {
        putU16(b, types[t].first);
        putU16(b, types[t].second);
        putU16(b, 4);
        putU16(b, extras[t]);
    }
    return b;
}

// The link file read back byte by byte.
std::vector<Link> readLinkFile(const Bytes& b) {
    std::vector<Link> out;
    // The bytes O, L, F, 1 read as a little-endian number.
    EXPECT_EQ(getU32(b, 0), 0x31464C4Fu);
    const uint16_t typeCount = uint16_t(b.at(8) | b.at(9) << 8);
    const uint32_t table = getU32(b, 10), count = getU32(b, 14);
    size_t at = getU32(b, 18);
    for (uint32_t r = 0; r < count; ++r) {
        const uint8_t t = b.at(at++);
        EXPECT_LT(t, typeCount);
        const size_t type = table + 8 * size_t(t);
        Link l{uint16_t(b.at(type) | b.at(type + 1) << 8), uint16_t(b.at(type + 2) | b.at(type + 3) << 8), 0, {}};
        const int fixed = b.at(type + 4) | b.at(type + 5) << 8;
        int16_t extra = int16_t(b.at(type + 6) | b.at(type + 7) << 8);
        // A negative extra size means that the size varies: the record then begins with its own
        // 16-bit length.
        if (extra < 0) {
            extra = int16_t(b.at(at) | b.at(at + 1) << 8);
            at += 2;
        }
        l.source = getU32(b, at);
        // The source index takes the first 4 bytes, and the words after it are data whether they
        // lie in the fixed or the extra part. The saver may thus divide them differently from
        // linkFile() and still compare equal.
        for (int k = 4; k + 4 <= fixed + extra; k += 4) l.data.push_back(getU32(b, at + size_t(k)));
        at += size_t(fixed + extra);
        out.push_back(l);
    }
    return out;
}

// Holds entries by name and builds an archive from them on demand. A test can change, drop or
// damage an entry between two open() calls without affecting the others.
class Archive {
public:
    void put(const std::string& name, const Bytes& bytes) { entries_[name] = bytes; }
    void drop(const std::string& name) { entries_.erase(name); }
    // Creates an empty entry when the name is not there yet.
    Bytes& operator[](const std::string& name) { return entries_[name]; }
    // A fresh archive of the entries, open for reading.
    MultiFile& open() {
        // The stream is rebuilt on each call, so a reader returned by an earlier call must not be
        // used for the old contents any more.
        stream_ = ArrayIO();
        MultiFile writer;
        EXPECT_TRUE(writer.open(&stream_, 2));
        for (auto& [name, bytes] : entries_) {
            GenericIO* e = writer.writeEntry(name.c_str(), 0);
            if (!bytes.empty()) e->write(bytes.data(), int32_t(bytes.size()));
            writer.closeEntry(e);
        }
        // The writer is closed before the same stream is opened for reading.
        writer.closeArchive();
        reader_.closeArchive();
        EXPECT_TRUE(reader_.open(&stream_, 0));
        return reader_;
    }

private:
    std::map<std::string, Bytes> entries_;
    // Declared before the reader, so it is destroyed after the reader that works on it.
    ArrayIO stream_;
    MultiFile reader_;
};

// Reads blocks of 256 bytes until a read delivers none. A missing entry gives the same empty
// result as an entry without bytes.
Bytes entryOf(MultiFile& archive, const char* name) {
    Bytes out;
    GenericIO* e = archive.openEntry(name);
    if (!e) return out;
    uint8_t block[256];
    int32_t got = 0;
    while (e->read(block, 256, &got), got > 0) out.insert(out.end(), block, block + got);
    archive.closeEntry(e);
    return out;
}

const std::string kLongName(520, 'w');

// Gives each test a game folder with two materials, "stone" and "glass", an archive to fill, and
// counts of the surfaces and gradients alive beforehand. The counts are compared later, because
// other surfaces may exist before the test starts.
class Surfaces : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(folder.file("textures").c_str(), 0700);
        std::FILE* f = std::fopen(folder.file("textures/level.mat").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("@Material \"stone\" { @System {} }\n@Material \"glass\" { @System {} }\n", f);
        std::fclose(f);
        // The material file is written and the folder set before the manager starts, so that both
        // materials can be found right after.
        vorn_set_game_path(folder.path().c_str());
        ASSERT_TRUE(materialManager().initialize());
        // Held by the test, so that a surface's release never destroys them.
        for (const char* name : {"stone", "glass"}) {
            held.push_back(rcore::findMaterial(name, false));
            ASSERT_NE(held.back(), nullptr);
            rcore::refMaterial(held.back());
        }
        before = rcore::liveSurfaces().size();
        gradientsBefore = rcore::liveGradients().size();
    }
    void TearDown() override {
        // A copy, because freeing a surface removes it from the live set and would disturb a loop
        // over that set.
        std::vector<s_Surface*> left(rcore::liveSurfaces().begin(), rcore::liveSurfaces().end());
        for (s_Surface* s : left) rcore::freeSurface(s);
        EXPECT_TRUE(rcore::liveGradients().empty());
        // Surfaces hold references on materials, so they are freed first, then the test's own
        // references go, and the manager is destroyed last.
        for (s_Material* m : held) rcore::derefMaterial(m);
        materialManager().destroy();
        vorn_set_game_path("");
    }

    // Three surfaces over four faces: "stone" with a mapping, the default
    // material with a region and its shade map, a long texture name sharing
    // the first gradient; the second gradient is used by none.
    void writeLevel() {
        // Name 0 is "stone" and name 1 the long one; the name links refer to these places.
        archive.put("MATNAMES.SRT", stringTable({"stone", kLongName}));
        Bytes g;
        // Two gradients of 24 bytes, which is six floats.
        putU32(g, 2);
        putU32(g, 24);
        // Six values of their own, so that two trading places cannot pass.
        for (float v : {0.5f, 0.25f, 3.0f, -0.75f, 1.5f, 4.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) putF32(g, v);
        archive.put("TGRADS.BIN", g);
        Bytes cells;
        // Seven cells of three bytes holding 10 to 30, so a byte's value tells its place: cell 1
        // starts with 13.
        putU32(cells, 7);
        for (int i = 0; i < 21; ++i) cells.push_back(uint8_t(10 + i));
        archive.put("SMAPS.BIN", cells);
        Bytes counts;
        // Three surfaces and, after the reserved word, four faces.
        putU32(counts, 3);
        putU32(counts, 0xDEAD);  // reserved, not read
        putU32(counts, 4);
        archive.put("SURFACES.BIN", counts);
        // Surface 0 has name 0, gradient 0 and values 7 and 9. Surface 1 has no name (-1), a
        // region at 2, 3 of 32 x 16 and shade cells from cell 1. Surface 2 has name 1 and gradient
        // 0 again. Faces 0, 1 and 3 get surfaces 0, 2 and 1, and face 2 gets none. Other tests
        // edit these links by position, so a change of order here must be carried over to them.
        links = {{6, 15, 0, {0}},  {6, 16, 0, {0}},          {6, 18, 0, {7, 9, 0}}, {6, 15, 1, {0xFFFFFFFF}},
                 {6, 17, 1, {2, 3, 32, 16}}, {6, 19, 1, {1}}, {6, 15, 2, {1}},      {6, 16, 2, {0}},
                 {6, 18, 2, {1, 2, 0}}, {4, 9, 0, {0}},       {4, 9, 1, {2}},       {4, 9, 3, {1}}};
        archive.put("SURFACES.LNK", linkFile(links));
    }

    ScratchFolder folder{"surfaces"};
    LogCapture log;
    Archive archive;
    std::vector<Link> links;
    std::vector<s_Material*> held;
    size_t before = 0, gradientsBefore = 0;
};

TEST_F(Surfaces, AnArchiveOfTheFiveEntriesLoads) {
    writeLevel();
    std::vector<s_Surface*> faces;
    ASSERT_TRUE(rcore::loadSurfaceFile(faces, archive.open(), nullptr));
    ASSERT_EQ(faces.size(), 4u);
    // Three surfaces for four faces: one is made per surface record, and the face without a link
    // stays null.
    EXPECT_EQ(rcore::liveSurfaces().size(), before + 3);
    EXPECT_EQ(faces[2], nullptr);
    s_Surface* stone = faces[0];
    s_Surface* plain = faces[3];
    s_Surface* wide = faces[1];
    ASSERT_TRUE(stone && plain && wide);

    EXPECT_EQ(rcore::getSurfaceComponents(stone), s_Surface::kMaterialSet | s_Surface::kMappingSet);
    EXPECT_EQ(rcore::getSurfaceMaterial(stone)->name, "stone");
    s_SurfaceMapping m{};
    ASSERT_TRUE(rcore::getSurfaceMapping(&m, stone));
    EXPECT_EQ(std::vector<float>(m.gradient, m.gradient + 6), (std::vector<float>{0.5f, 0.25f, 3, -0.75f, 1.5f, 4}));
    EXPECT_EQ(m.values[0], 7u);
    EXPECT_EQ(m.values[1], 9u);

    // The index the saver writes for the default material names it.
    EXPECT_EQ(rcore::getSurfaceMaterial(plain), rcore::getDefaultMaterial());
    // A region and a mapping exclude each other: this surface has a region and a shade map but no
    // mapping.
    EXPECT_EQ(rcore::getSurfaceComponents(plain), s_Surface::kMaterialSet | s_Surface::kRegionSet | s_Surface::kShadeMapSet);
    int32_t origin[2], size[2];
    ASSERT_TRUE(rcore::getSurfaceOrigin(origin, plain));
    ASSERT_TRUE(rcore::getSurfaceDimensions(size, plain));
    EXPECT_EQ(origin[0], 2);
    EXPECT_EQ(origin[1], 3);
    EXPECT_EQ(size[0], 32);
    EXPECT_EQ(size[1], 16);
    EXPECT_FALSE(rcore::getSurfaceMapping(&m, plain));
    // The region of 32 x 16 needs 3 x 2 cells of three bytes. Starting at cell 1 they use up the
    // seven stored cells exactly, from value 13 to 30.
    ASSERT_EQ(plain->shadePixels.size(), 18u);  // 3 x 2 cells from cell 1
    EXPECT_EQ(rcore::getSurfaceShadeMap(plain)[0], 13);
    EXPECT_EQ(rcore::getSurfaceShadeMap(plain)[17], 30);

    // A name of any length makes its texture-only material.
    ASSERT_NE(rcore::getSurfaceMaterial(wide), nullptr);
    EXPECT_EQ(rcore::getSurfaceMaterial(wide)->name, kLongName);
    ASSERT_EQ(wide->gradient, stone->gradient);
    // One reference for each of the two surfaces. The loader holds none once it has returned.
    EXPECT_EQ(stone->gradient->refCount, 2);
    EXPECT_EQ(rcore::liveGradients().size(), gradientsBefore + 1);  // the unused one is freed

    // A translation replaces names; one answering null keeps them.
    std::vector<s_Surface*> again;
    // The first load's surfaces are still alive here; a second load makes its own and does not
    // disturb them.
    ASSERT_TRUE(rcore::loadSurfaceFile(again, archive.open(), [](const char* name) -> const char* {
        return std::strcmp(name, "stone") == 0 ? "glass" : nullptr;
    }));
    EXPECT_EQ(rcore::getSurfaceMaterial(again[0])->name, "glass");
    EXPECT_EQ(rcore::getSurfaceMaterial(again[1])->name, kLongName);

    // The index form of the same file.
    std::vector<int32_t> faceSurfaces, surfaceNames;
    ASSERT_TRUE(rcore::loadSurfaceFileMatLinks(faceSurfaces, surfaceNames, archive.open()));
    // Indexed by face, with -1 for a face without a surface. The second array is indexed by
    // surface and gives the name index, with -1 for the default material.
    EXPECT_EQ(faceSurfaces, (std::vector<int32_t>{0, 2, -1, 1}));
    EXPECT_EQ(surfaceNames, (std::vector<int32_t>{0, -1, 1}));
    RefStringTable names;
    ASSERT_TRUE(rcore::loadSurfaceFileMatList(names, archive.open()));
    EXPECT_EQ(names.count(), 2);
}

// A material name index at the table's count, the first one past it, reads
// as the empty name and so the default material, as the saver's -1 does;
// so does the largest.
TEST_F(Surfaces, ANameIndexPastTheTableNamesTheDefaultMaterial) {
    // The table has two names, so 2 is the first index outside it, and the other value is the
    // largest a signed 32-bit index can hold.
    for (uint32_t index : {2u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(index);
        writeLevel();
        // The first link is the name of surface 0, which only face 0 uses.
        links[0].data[0] = index;  // stone's name
        archive.put("SURFACES.LNK", linkFile(links));
        std::vector<s_Surface*> faces;
        ASSERT_TRUE(rcore::loadSurfaceFile(faces, archive.open(), nullptr));
        ASSERT_EQ(faces.size(), 4u);
        EXPECT_EQ(rcore::getSurfaceMaterial(faces[0]), rcore::getDefaultMaterial());
        EXPECT_EQ(rcore::getSurfaceMaterial(faces[1])->name, kLongName) << "index 1 keeps its name";
        // Frees this round's surfaces through a copy of the set, so the next round loads into a
        // clean state.
        for (s_Surface* s : std::vector<s_Surface*>(rcore::liveSurfaces().begin(), rcore::liveSurfaces().end()))
            rcore::freeSurface(s);
    }
}

TEST_F(Surfaces, MissingEntries) {
    writeLevel();
    std::vector<s_Surface*> faces;
    // Without the names there is no surface file.
    archive.drop("MATNAMES.SRT");
    EXPECT_FALSE(rcore::loadSurfaceFile(faces, archive.open(), nullptr));
    RefStringTable names;
    EXPECT_FALSE(rcore::loadSurfaceFileMatList(names, archive.open()));
    // Puts back the dropped entry and the full set of links before the next part takes others
    // away.
    writeLevel();
    // Without cells a shade-map link gives no shade map; without gradients
    // no link may name one.
    archive.drop("SMAPS.BIN");
    // The higher place is erased first, so that place 1 still means the same link. These two are
    // the gradient links of surfaces 2 and 0.
    links.erase(links.begin() + 7);
    links.erase(links.begin() + 1);
    archive.put("SURFACES.LNK", linkFile(links));
    archive.drop("TGRADS.BIN");
    ASSERT_TRUE(rcore::loadSurfaceFile(faces, archive.open(), nullptr));
    EXPECT_EQ(rcore::getSurfaceShadeMap(faces[3]), nullptr);
    EXPECT_EQ(rcore::getSurfaceComponents(faces[3]), s_Surface::kMaterialSet | s_Surface::kRegionSet);
    // The values links are still in the file, but without a gradient they do not make a mapping.
    EXPECT_EQ(rcore::getSurfaceComponents(faces[0]), s_Surface::kMaterialSet);
    std::vector<int32_t> a, b;
    // The index form has nothing to read without the link file and fails.
    archive.drop("SURFACES.LNK");
    EXPECT_FALSE(rcore::loadSurfaceFileMatLinks(a, b, archive.open()));
}

// Every count and index of the file is checked: a damaged file fails the
// load with a log line and leaves no surface, gradient or material
// reference behind.
TEST_F(Surfaces, DamagedFilesFailWithoutLeavingAnything) {
    // A case changes either the links, which are then written as a well-formed file with a wrong
    // number in it, or the raw bytes of an entry.
    struct Case {
        const char* what;
        std::function<void(std::vector<Link>&)> links;  // then written again
        std::function<void(Archive&)> bytes;
    };
    // Gives a function that overwrites one little-endian word of an entry. It captures by value,
    // because the arguments are gone when the function runs.
    auto word = [](const char* entry, size_t at, uint32_t v) {
        return [=](Archive& a) {
            for (int i = 0; i < 4; ++i) a[entry][at + size_t(i)] = uint8_t(v >> (8 * i));
        };
    };
    // The numbers lie just past a limit where they can: face 4 of four, surface 3 of three,
    // gradient 2 of two. A shade map from cell 2 needs 2 + 6 = 8 cells of seven. The count
    // 0x55555556 times three bytes is 2 to the 32nd plus 2, which a 32-bit product would take for
    // 2 bytes, so the size check must be made in a wider type or by division.
    const Case cases[] = {
        {"face index beyond the faces", [](std::vector<Link>& l) { l.push_back({4, 9, 4, {0}}); }, {}},
        {"face naming a surface beyond the count", [](std::vector<Link>& l) { l.push_back({4, 9, 2, {3}}); }, {}},
        {"surface record beyond the count", [](std::vector<Link>& l) { l.push_back({6, 17, 3, {0, 0, 1, 1}}); }, {}},
        {"gradient beyond the count", [](std::vector<Link>& l) { l[1].data[0] = 2; }, {}},
        {"shade map past the cells", [](std::vector<Link>& l) { l[5].data[0] = 2; }, {}},
        {"shade map at a huge cell", [](std::vector<Link>& l) { l[5].data[0] = 0xFFFFFFF0u; }, {}},
        {"region of negative size", [](std::vector<Link>& l) { l[4].data[2] = uint32_t(-32); }, {}},
        {"region record too short", [](std::vector<Link>& l) { l[4].data.resize(2); }, {}},
        {"values record too short", [](std::vector<Link>& l) { l[2].data.clear(); }, {}},
        {"gradients beyond their bytes", {}, word("TGRADS.BIN", 0, 3)},
        {"gradient records of another size", {}, word("TGRADS.BIN", 4, 20)},
        {"cells beyond their bytes", {}, word("SMAPS.BIN", 0, 0x55555556u)},
        {"cells entry without its count", {}, [](Archive& a) { a["SMAPS.BIN"].resize(2); }},
        {"counts cut short", {}, [](Archive& a) { a["SURFACES.BIN"].resize(8); }},
        {"a count of billions", {}, word("SURFACES.BIN", 0, 0xFFFFFFFFu)},
        {"names damaged", {}, word("MATNAMES.SRT", 0, 9)},
        {"link file cut short", {}, [](Archive& a) { a["SURFACES.LNK"].resize(60); }},
        {"link file not one", {}, [](Archive& a) { a["SURFACES.LNK"] = {1, 2, 3}; }},
    };
    s_Material* stone = rcore::findMaterial("stone", false);
    // Taken before the loads: a load that fails late may already have given "stone" to a surface,
    // and must drop that reference again.
    const int32_t stoneRefs = stone->refCount;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the entries and the links, so damage from one case does not reach the next.
        writeLevel();
        if (c.links) {
            c.links(links);
            archive.put("SURFACES.LNK", linkFile(links));
        }
        if (c.bytes) c.bytes(archive);
        LogCapture::lines().clear();
        // One null element shows whether a failed load clears or extends the caller's array.
        std::vector<s_Surface*> faces = {nullptr};
        EXPECT_FALSE(rcore::loadSurfaceFile(faces, archive.open(), nullptr));
        // Error lines in the log start with ^1; find() answers an empty string when there is no
        // such line.
        EXPECT_NE(LogCapture::find("^1"), "");
        EXPECT_EQ(faces.size(), 1u);  // the caller's array is left alone
        EXPECT_EQ(rcore::liveSurfaces().size(), before);
        EXPECT_EQ(rcore::liveGradients().size(), gradientsBefore);
        EXPECT_EQ(stone->refCount, stoneRefs);
    }
}

TEST_F(Surfaces, SavedEntriesReadBackByAReaderOfTheirOwn) {
    s_Surface* a = rcore::allocSurface();
    s_Surface* b = rcore::allocSurface();
    s_Surface* c = rcore::allocSurface();
    s_Surface* unused = rcore::allocSurface();
    rcore::setSurfaceMaterial(a, rcore::findMaterial("glass", false));
    rcore::setSurfaceMaterial(b, rcore::getDefaultMaterial());
    // Unlike the other lookups, this one passes true, since the level file defines no material of
    // this name.
    rcore::setSurfaceMaterial(c, rcore::findMaterial(kLongName.c_str(), true));
    const s_SurfaceMapping ma{{1, 0, 0, 0, 1, 0}, {5, 6}}, mc{{2, 0.25f, 1, -0.5f, 3, 1.5f}, {8, 0}};
    const s_SurfaceMapping other{{9, 9, 9, 9, 9, 9}, {0, 0}};
    ASSERT_TRUE(rcore::setSurfaceMapping(a, &ma));
    ASSERT_TRUE(rcore::setSurfaceMapping(c, &mc));
    // This surface is on no face, so neither it nor its gradient may be stored.
    ASSERT_TRUE(rcore::setSurfaceMapping(unused, &other));
    const int32_t origin[2] = {4, 8}, size[2] = {40, 10};
    ASSERT_TRUE(rcore::setSurfaceRegion(b, origin, size));
    const float red[3] = {1, 0.5f, 0}, green[3] = {0, 0.5f, 1}, blue[3] = {2, 0, 0};
    // 40 x 10 takes 40 / 16 + 1 = 3 by 10 / 16 + 1 = 1 cells.
    ASSERT_TRUE(rcore::setSurfaceShadeMap(b, 3, 1, red, green, blue));
    // The surface c appears twice and must be stored once; the null face must leave a gap in the
    // face links.
    const std::vector<s_Surface*> faces = {c, nullptr, a, c, b};

    ArrayIO bytes;
    MultiFile out;
    ASSERT_TRUE(out.open(&bytes, 2));
    ASSERT_TRUE(rcore::saveSurfaceFile(faces, out));
    out.closeArchive();
    MultiFile in;
    ASSERT_TRUE(in.open(&bytes, 0));

    // Surfaces numbered in face order: c 0, a 1, b 2; the default material's
    // name is not stored and its index is -1.
    const Bytes names = entryOf(in, "MATNAMES.SRT");
    // Names are stored in the order of the surfaces that first use them, so the long name is 0 and
    // "glass" is 1.
    EXPECT_EQ(names, stringTable({kLongName, "glass"}));
    const Bytes grads = entryOf(in, "TGRADS.BIN");
    ASSERT_EQ(grads.size(), 8u + 2 * 24);  // the unused surface's gradient stays out
    EXPECT_EQ(getU32(grads, 0), 2u);
    EXPECT_EQ(getU32(grads, 4), 24u);
    std::vector<float> stored;
    for (size_t at = 8; at + 4 <= grads.size(); at += 4) stored.push_back(getF32(grads, at));
    // The gradient of c comes first, then that of a, following the surface numbers rather than the
    // order in which they were set.
    EXPECT_EQ(stored, (std::vector<float>{2, 0.25f, 1, -0.5f, 3, 1.5f, 1, 0, 0, 0, 1, 0}));
    const Bytes cells = entryOf(in, "SMAPS.BIN");
    // The count 3, then the cells, each scaled by its own largest channel. The first is 1, 0, 2,
    // which gives 127, 0, 255; the second is 0.5, 0.5, 0 and stays as it is at 127, 127, 0.
    EXPECT_EQ(cells, (Bytes{3, 0, 0, 0, 127, 0, 255, 127, 127, 0, 0, 255, 0}));
    const Bytes counts = entryOf(in, "SURFACES.BIN");
    // Three surfaces, a zero in the reserved word and five faces.
    EXPECT_EQ(counts, (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0}));
    std::vector<std::string> got;
    for (const Link& l : readLinkFile(entryOf(in, "SURFACES.LNK"))) {
        std::string s = std::to_string(l.object) + "," + std::to_string(l.link) + ":" + std::to_string(l.source);
        // Printed as signed, so the missing name shows as -1.
        for (uint32_t w : l.data) s += " " + std::to_string(int32_t(w));
        got.push_back(s);
    }
    // Links are grouped by kind, and within a kind they follow the surface number. Surface 2 has a
    // region, so it has no gradient or values link, and face 1 is absent because it is null.
    EXPECT_EQ(got, (std::vector<std::string>{"6,15:0 0", "6,15:1 1", "6,15:2 -1", "6,16:0 0", "6,16:1 1",
                                             "6,18:0 8 0 0", "6,18:1 5 6 0", "6,17:2 4 8 40 10", "6,19:2 0",
                                             "4,9:0 0", "4,9:2 1", "4,9:3 0", "4,9:4 2"}));

    // Loaded again: the same assignment, materials, mappings, region and cells.
    std::vector<s_Surface*> back;
    ASSERT_TRUE(rcore::loadSurfaceFile(back, in, nullptr));
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back[1], nullptr);
    // Two faces with the same surface must share one object again, not get a copy each.
    EXPECT_EQ(back[0], back[3]);
    for (size_t f : {0u, 2u, 4u}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(back[f]->material, faces[f]->material);
        // Compares the low four flag bits and leaves the others out, as they need not survive a
        // save.
        EXPECT_EQ(back[f]->flags & 0xF, faces[f]->flags & 0xF);
        EXPECT_EQ(back[f]->shadePixels, faces[f]->shadePixels);
        s_SurfaceMapping x{}, y{};
        // Both structures start as zeros, so for the surface with a region, where both calls
        // answer false, the comparison below still holds.
        EXPECT_EQ(rcore::getSurfaceMapping(&x, back[f]), rcore::getSurfaceMapping(&y, faces[f]));
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0);
    }
    int32_t o[2], d[2];
    ASSERT_TRUE(rcore::getSurfaceOrigin(o, back[4]));
    ASSERT_TRUE(rcore::getSurfaceDimensions(d, back[4]));
    EXPECT_EQ(o[1], 8);
    EXPECT_EQ(d[0], 40);

    // An archive that takes no entries is a failed save, not a success.
    LogCapture::lines().clear();
    // The archive is open for reading. The save fails at its first entry, which the log line
    // names.
    EXPECT_FALSE(rcore::saveSurfaceFile(faces, in));
    EXPECT_EQ(LogCapture::find("^1saveSurfaceFile"), "^1saveSurfaceFile: cannot write MATNAMES.SRT");
}

TEST_F(Surfaces, OperationsOnOneSurface) {
    // Null surfaces answer false, 0 or none.
    EXPECT_EQ(rcore::refSurface(nullptr), 0);
    EXPECT_EQ(rcore::derefSurface(nullptr), 0);
    EXPECT_FALSE(rcore::freeSurface(nullptr));
    EXPECT_EQ(rcore::getSurfaceComponents(nullptr), 0u);
    EXPECT_EQ(rcore::getSurfaceMaterial(nullptr), nullptr);
    EXPECT_FALSE(rcore::selectSurface(nullptr));
    EXPECT_FALSE(rcore::deleteSurfaceMapping(nullptr));

    // Mappings within 0.01 share a gradient; 0.02 apart they do not.
    s_Surface* a = rcore::allocSurface();
    s_Surface* b = rcore::allocSurface();
    s_SurfaceMapping m{{1, 0, 0, 0, 1, 0}, {1, 2}};
    ASSERT_TRUE(rcore::setSurfaceMapping(a, &m));
    // The comparison allows a difference of 0.01 per value, so b joins the gradient of a instead
    // of making one.
    m.gradient[2] = 0.005f;
    ASSERT_TRUE(rcore::setSurfaceMapping(b, &m));
    EXPECT_EQ(a->gradient, b->gradient);
    EXPECT_EQ(rcore::liveGradients().size(), gradientsBefore + 1);
    m.gradient[2] = 0.02f;
    // Now b leaves the shared gradient for its own, while a keeps the old one alive: two in all.
    // Deleting the mapping of b frees the second.
    ASSERT_TRUE(rcore::setSurfaceMapping(b, &m));
    EXPECT_NE(a->gradient, b->gradient);
    EXPECT_EQ(rcore::liveGradients().size(), gradientsBefore + 2);
    ASSERT_TRUE(rcore::deleteSurfaceMapping(b));
    EXPECT_EQ(rcore::liveGradients().size(), gradientsBefore + 1);
    EXPECT_EQ(rcore::getSurfaceComponents(b), 0u);

    // A surface with a region takes no mapping; 32 x 16 gives 3 x 2 cells.
    const int32_t origin[2] = {0, 0}, size[2] = {32, 16};
    ASSERT_TRUE(rcore::setSurfaceRegion(b, origin, size));
    EXPECT_FALSE(rcore::setSurfaceMapping(b, &m));
    const float one[6] = {1, 1, 1, 1, 1, 1};
    // Four cells where 32 x 16 needs 3 x 2.
    EXPECT_FALSE(rcore::setSurfaceShadeMap(b, 2, 2, one, one, one));
    EXPECT_FALSE(rcore::setSurfaceShadeMap(a, 1, 1, one, one, one));  // no region
    ASSERT_TRUE(rcore::setSurfaceShadeMap(b, 3, 2, one, one, one));
    EXPECT_EQ(b->shadePixels.size(), 18u);
    // A new size drops the cells of the old grid.
    const int32_t larger[2] = {64, 16};
    // 64 x 16 needs 5 x 2 cells, so the old 3 x 2 would no longer fit the surface.
    ASSERT_TRUE(rcore::setSurfaceRegion(b, origin, larger));
    EXPECT_EQ(rcore::getSurfaceShadeMap(b), nullptr);

    // Materials are referenced while a surface holds them.
    s_Material* stone = rcore::findMaterial("stone", false);
    const int32_t refs = stone->refCount;
    rcore::setSurfaceMaterial(a, stone);
    EXPECT_EQ(stone->refCount, refs + 1);
    EXPECT_EQ(rcore::getSurfaceComponents(a) & s_Surface::kMaterialSet, s_Surface::kMaterialSet);
    // Refused, since there is nothing to draw b with: it has a region but no material has been set
    // on it.
    EXPECT_FALSE(rcore::selectSurface(b));  // neither a plan nor a material
    EXPECT_TRUE(rcore::selectSurface(a));
    EXPECT_EQ(rcore::state().surface, a);
    EXPECT_EQ(rcore::state().surfacePlan, nullptr);  // drawn with the material's plan

    // A plan of its own is what the selection draws with; the selected
    // surface's end draws what is pending first, never with a freed plan.
    setPassesOf(*a, new s_MaterialPasses);
    EXPECT_TRUE(rcore::selectSurface(a));
    EXPECT_EQ(rcore::state().surfacePlan, a->passes);
    const int32_t triangle[3] = {rcore::allocVertex(nullptr), rcore::allocVertex(nullptr), rcore::allocVertex(nullptr)};
    // The triangle is collected and not drawn yet. It still depends on the plan of a, which is
    // what makes the destruction below a real case.
    rcore::drawPrimitives(triangle, 3);
    EXPECT_TRUE(rcore::state().pending);

    // One reference: the dereference destroys; three: freeSurface at once.
    EXPECT_EQ(rcore::refSurface(a), 1);
    EXPECT_EQ(rcore::derefSurface(a), 0);
    // From here on a is used as a mere key and must not be followed.
    EXPECT_EQ(rcore::liveSurfaces().count(a), 0u);
    // The renderer must forget the surface and its plan, and the waiting triangle must have been
    // drawn.
    EXPECT_EQ(rcore::state().surface, nullptr);
    EXPECT_EQ(rcore::state().surfacePlan, nullptr);
    EXPECT_FALSE(rcore::state().pending);
    EXPECT_EQ(stone->refCount, refs);
    rcore::refSurface(b);
    rcore::refSurface(b);
    rcore::refSurface(b);
    // Destroys the surface although three references are still held, so those holders must not use
    // it afterwards.
    EXPECT_TRUE(rcore::freeSurface(b));
    EXPECT_EQ(rcore::liveSurfaces().size(), before);
    EXPECT_EQ(rcore::liveGradients().size(), gradientsBefore);

    // The renderer's stop frees what is left, with its references.
    s_Surface* left = rcore::allocSurface();
    rcore::refSurface(left);
    rcore::setSurfaceMaterial(left, stone);
    ASSERT_TRUE(rcore::setSurfaceMapping(left, &m));
    // Unlike a single dereference, this ends each surface whatever its count, and gives back its
    // material reference and gradient with it.
    rcore::releaseAllSurfaces();
    EXPECT_TRUE(rcore::liveSurfaces().empty());
    EXPECT_TRUE(rcore::liveGradients().empty());
    EXPECT_EQ(stone->refCount, refs);
}

TEST_F(Surfaces, OrderMapKeepsEqualRecordsTogetherAndFlaggedMaterialsLast) {
    // Made-up addresses that serve as identities for comparison. Nothing may follow them, so they
    // are taken out of the records again before those are destroyed.
    s_MaterialPasses* planA = reinterpret_cast<s_MaterialPasses*>(0x100);
    s_MaterialPasses* planB = reinterpret_cast<s_MaterialPasses*>(0x200);
    s_Material* stone = rcore::findMaterial("stone", false);
    s_Material* glass = rcore::findMaterial("glass", false);
    glass->flags |= s_Material::kNoOpaqueLayer;
    struct Case {
        std::vector<std::pair<s_MaterialPasses*, s_Material*>> surfaces;  // {null, null}: a null entry
        std::vector<int32_t> order;
    };
    // Entry i of the order is the new place of surface i. In the first case surfaces 0 and 2 are
    // alike and get places 0 and 1, so surface 1 moves to 2. In the second the two "stone"
    // surfaces get places 0 and 1 and the flagged "glass" ones 2 and 3. A null entry gets -1 and
    // uses up no place, so the four surfaces of the third case still fill 0 to 3.
    const Case cases[] = {
        {{{planA, stone}, {planB, stone}, {planA, stone}}, {0, 2, 1}},
        {{{planA, glass}, {planB, stone}, {planA, stone}, {planB, glass}}, {2, 1, 0, 3}},
        {{{planB, stone}, {nullptr, nullptr}, {planA, glass}, {planB, glass}, {planA, stone}}, {0, -1, 2, 3, 1}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // Sized in advance, because the list keeps pointers into it.
        std::vector<s_Surface> records(c.surfaces.size());
        std::vector<s_Surface*> list;
        for (size_t i = 0; i < c.surfaces.size(); ++i) {
            records[i].passes = c.surfaces[i].first;
            records[i].material = c.surfaces[i].second;
            list.push_back(c.surfaces[i].second ? &records[i] : nullptr);
        }
        // Filled with a value that is no valid place here, so an entry that was never written
        // would show.
        std::vector<int32_t> order(list.size(), 99);
        rcore::getOrderOptimizingMap(order.data(), list.data(), int32_t(list.size()));
        EXPECT_EQ(order, c.order);
        // A record drops its reference on its plan when it ends, which would write to the made-up
        // address.
        for (s_Surface& r : records) r.passes = nullptr;  // not real plans
    }
    // The material is shared by the fixture, so the flag is put back for whatever uses it next.
    glass->flags &= ~s_Material::kNoOpaqueLayer;
}

TEST(SurfaceBinder, EveryNameResolvesAndOnlyExactNames) {
    const char* const names[] = {
        "getDetailAdjust", "setDetailAdjust", "getError", "clearError", "loadMATFile", "loadMATMem",
        "instantiateMATLibrary", "getMaterialDimensions", "refMaterial", "derefMaterial", "findMaterial",
        "getMaterialDefinition", "createStockTexture", "createStockTexture2", "getMaterialCoordinate",
        "shader_enable", "shader_disable", "shader_set", "shader_setv", "shader_get", "beginFrame", "endFrame",
        "saveFrame", "selectCamera", "selectPrimitive", "selectMaterial", "setVertexFormat", "getVertexFormat",
        "allocVertex", "freeAllVertices", "drawPrimitives", "flushPrimitives", "getAllMaterials",
        "isMaterialValid", "getDefaultMaterial", "getMaterialName", "getMaterialDescription", "getMaterialFlags",
        "setMaterialDescription", "loadSurfaceFile", "loadSurfaceFileMatList", "loadSurfaceFileMatLinks",
        "getOrderOptimizingMap", "getSurfaceComponents", "refSurface", "derefSurface", "getSurfaceMapping",
        "getSurfaceMaterial", "selectSurface", "saveSurfaceFile", "allocSurface", "freeSurface",
        "setSurfaceMapping", "deleteSurfaceMapping", "setSurfaceMaterial", "setSurfaceRegion",
        "getSurfaceOrigin", "getSurfaceDimensions", "getSurfaceShadeMap", "setSurfaceShadeMap",
    };
    SE_Binder& binder = seBinder();
    // The argument does not matter: the binder answers from its own names and opens no library.
    EXPECT_TRUE(binder.open("ignored"));
    std::vector<void*> seen;
    for (const char* name : names) {
        void* address = binder.lookup(name);
        EXPECT_NE(address, nullptr) << name;
        seen.push_back(address);
    }
    // Not being null does not prove that a name leads to the right function, so three of them are
    // compared with the functions themselves.
    EXPECT_EQ(binder.lookup("getSurfaceMaterial"), reinterpret_cast<void*>(rcore::getSurfaceMaterial));
    EXPECT_EQ(binder.lookup("allocSurface"), reinterpret_cast<void*>(rcore::allocSurface));
    EXPECT_EQ(binder.lookup("loadSurfaceFile"), reinterpret_cast<void*>(rcore::loadSurfaceFile));
    // A wrong capital, a trailing blank, a name cut short, an empty name and a name with something
    // added: the lookup must compare whole strings, not beginnings.
    for (const char* wrong : {"GetError", "getError ", "getErro", "", "getSurfaceMaterial2"})
        EXPECT_EQ(binder.lookup(wrong), nullptr) << wrong;
    EXPECT_EQ(binder.lookup(nullptr), nullptr);
    // Both vertex-format names answer the current format.
    auto set = reinterpret_cast<uint32_t (*)(uint32_t)>(binder.lookup("setVertexFormat"));
    auto get = reinterpret_cast<uint32_t (*)()>(binder.lookup("getVertexFormat"));
    EXPECT_EQ(set(0x1234), get());
}

}  // namespace
