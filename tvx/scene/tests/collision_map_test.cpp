#include "tvx/scene/collision_map.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "tvx/scene/model_interaction.h"
#include "tvx/scene/tests/cm_builder.h"

namespace {

// A map adopted by the test: its construction reference made live and
// dropped at the end.
struct Map {
    qx_CollisionMap* map = new qx_CollisionMap;
    Map() { map->ref(); }
    ~Map() { map->deref(); }
    bool read(const CmFile& file, uint32_t readFlags = 0, const BoundTransform* placement = nullptr) {
        GenericIORef* io = streamOf(file.bytes());
        bool ok = map->read(io, nullptr, false, nullptr, readFlags, placement);
        delete_GenericIO(io);
        return ok;
    }
    qx_CollisionMap* operator->() const { return map; }
};

CmFile twoBoxes() {
    CmFile f;
    f.text = std::string("head\0arm\0links 3\0", 17);
    CmBound head;
    head.box[2] = 10;
    head.box[5] = 12;
    head.name = 0;
    CmBound arm;
    arm.box[0] = 5;
    arm.box[3] = 6;
    arm.name = 5;
    arm.text = 9;
    arm.category = 2;
    f.first = {head};
    f.second = {arm};
    f.indices = {1, 0};
    f.groupSizes = {2};
    return f;
}

TEST(CollisionMapRead, ReadsBoundsNamesTextsGroupsAndBox) {
    Map m;
    ASSERT_TRUE(m.read(twoBoxes()));
    ASSERT_EQ(m->bounds.size(), 2u);
    EXPECT_EQ(m->firstCount, 1);
    EXPECT_EQ(m->secondCount, 1);
    qx_ModelBound* arm = m->findBound(5);
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->index, 1);
    EXPECT_STREQ(m->boundName(arm), "arm");
    EXPECT_STREQ(m->boundName(m->findBound(0)), "head");
    EXPECT_STREQ(arm->text, "links 3");
    EXPECT_EQ(m->findBound(0)->text, nullptr);
    EXPECT_EQ(m->category, 3u);
    // The map's box is the union of the bounds' boxes, each widened by 1.
    const int32_t box[6] = {-1, -1, -1, 7, 2, 13};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(m->box[k], box[k]) << k;
    ASSERT_EQ(m->groups.size(), 1u);
    ASSERT_EQ(m->groups[0].size(), 2u);
    EXPECT_EQ(m->groups[0][0]->index, 0);  // ordered by index, not by file order
    EXPECT_EQ(arm->faceMaterialAt(std::array<float, 3>{5.5f, 0.5f, -9.0f}.data(), false), 3 + 5);
}

TEST(CollisionMapRead, OnlyCountWordsOfTwoReadASecondCount) {
    CmFile f = twoBoxes();
    f.countWords = 1;
    f.second.clear();
    f.indices = {0};
    f.groupSizes = {1};
    Map m;
    ASSERT_TRUE(m.read(f));
    EXPECT_EQ(m->bounds.size(), 1u);
    EXPECT_EQ(m->secondCount, 0);
}

TEST(CollisionMapRead, FileFixedBitAndReadFlags) {
    CmFile f = twoBoxes();
    f.fileFlags = 1;
    Map m;
    ASSERT_TRUE(m.read(f, qx_CollisionMap::kTwoCopies));
    EXPECT_TRUE(m->bounds[0]->isFixed());
    EXPECT_FALSE(m->bounds[0]->flags & qx_ModelBound::kTwoCopies);
    Map n;
    ASSERT_TRUE(n.read(twoBoxes(), qx_CollisionMap::kTwoCopies | qx_CollisionMap::kFixedBounds));
    EXPECT_FALSE(n->bounds[0]->isFixed());  // the file decides
    EXPECT_TRUE(n->bounds[0]->flags & qx_ModelBound::kTwoCopies);
}

TEST(CollisionMapRead, PlacementMovesVerticesAndPlanes) {
    BoundTransform t;
    const float p[3] = {100, 0, 0};
    t.setPosition(p);
    Map m;
    ASSERT_TRUE(m.read(twoBoxes(), 0, &t));
    const qx_ModelBound* arm = m->findBound(5);
    EXPECT_FLOAT_EQ(arm->localVertices()[0], 106.0f);
    // Face 1 (maximum x) lies at x = 106.
    EXPECT_FLOAT_EQ(arm->planes[4 + 3], -106.0f);
}

// Each damage refuses the whole file, with nothing left behind.
TEST(CollisionMapRead, DamagedFilesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(CmFile&, std::vector<uint8_t>&)> spoil;
    };
    const Case cases[] = {
        {"format tag", [](CmFile&, std::vector<uint8_t>& b) { b[0] = 5; }},
        {"cut inside the header", [](CmFile&, std::vector<uint8_t>& b) { b.resize(100); }},
        {"cut inside a bound", [](CmFile&, std::vector<uint8_t>& b) { b.resize(b.size() - 10); }},
        {"index past the bounds", [](CmFile& f, std::vector<uint8_t>& b) { f.indices[0] = 2; b = f.bytes(); }},
        {"groups past the index list", [](CmFile& f, std::vector<uint8_t>& b) { f.groupSizes = {3}; b = f.bytes(); }},
        {"huge bound count", [](CmFile&, std::vector<uint8_t>& b) { CmFile::put(b, 132, 0x7FFFFFFF); }},
        {"huge text block", [](CmFile&, std::vector<uint8_t>& b) { CmFile::put(b, 64, 0x7FFFFFF0); }},
        {"huge index list", [](CmFile&, std::vector<uint8_t>& b) { CmFile::put(b, 72, 0x40000000); }},
        {"name past the text", [](CmFile& f, std::vector<uint8_t>& b) { f.first[0].name = 17; b = f.bytes(); }},
        {"text past the text", [](CmFile& f, std::vector<uint8_t>& b) { f.first[0].text = 40; b = f.bytes(); }},
        {"vertex count above 255",
         [](CmFile& f, std::vector<uint8_t>& b) {
             b = f.bytes();
             CmFile::put(b, b.size() - 2 * (80 + 8 * 12 + 24 * 2 + 24 * 2 + 6 * 2 + 24 * 2 + 6 * 16 + 6 * 2) + 16, 256);
         }},
        {"material above a byte", [](CmFile& f, std::vector<uint8_t>& b) { f.first[0].material = 300; b = f.bytes(); }},
        {"vertex that is not a number",
         [](CmFile& f, std::vector<uint8_t>& b) {
             b = f.bytes();
             size_t firstVertex = b.size() - 2 * (80 + 8 * 12 + 24 * 2 + 24 * 2 + 6 * 2 + 24 * 2 + 6 * 16 + 6 * 2) + 80;
             CmFile::put(b, firstVertex, 0x7FC00000);
         }},
    };
    for (const Case& c : cases) {
        CmFile f = twoBoxes();
        std::vector<uint8_t> b = f.bytes();
        c.spoil(f, b);
        Map m;
        GenericIORef* io = streamOf(b);
        EXPECT_FALSE(m->read(io, nullptr, false, nullptr, 0, nullptr)) << c.what;
        delete_GenericIO(io);
        EXPECT_TRUE(m->bounds.empty()) << c.what;
        EXPECT_TRUE(m->groups.empty()) << c.what;
    }
}

TEST(CollisionMapRead, EdgeTableIndexOutsideTheVerticesIsRefused) {
    CmFile f = twoBoxes();
    std::vector<uint8_t> b = f.bytes();
    // The first edge's first vertex of the first bound.
    size_t edges = 132 + 8 + f.text.size() + 4 * 2 + 4 + 80 + 8 * 12;
    b[edges] = 8;
    Map m;
    GenericIORef* io = streamOf(b);
    EXPECT_FALSE(m->read(io, nullptr, false, nullptr, 0, nullptr));
    delete_GenericIO(io);
}

// A hit-mesh map reached through a link: one entry per bound, an
// interaction for each bound whose box meets the moving bound's.
TEST(CollisionMapLink, HitMeshLinkHoldsInteractionsOfBoundsNearby) {
    Map m;
    ASSERT_TRUE(m.read(twoBoxes()));
    const float box[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    qx_ModelIsotheticBound mover(box, 0, 1, 1, 1);
    BoundTransform t;
    mover.setTransform(&t, true, true);
    mover.addMapLink(m.map, true);
    MapLink* link = mover.findMapLink(m.map);
    ASSERT_NE(link, nullptr);
    int entries = 0, live = 0;
    for (MapLinkEntry* e = link->entries; e; e = e->next) {
        ++entries;
        live += e->interaction != nullptr;
    }
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(live, 0);  // head at z 10-12, arm at x 5-6: both out of reach
    const float near[3] = {4.0f, 0.5f, 0.5f};
    mover.setPosition(near, true);
    ASSERT_NE(mover.solid, nullptr);
    EXPECT_EQ(mover.solid->b, m->findBound(5));
    mover.removeMapLink(m.map);
    EXPECT_EQ(mover.solid, nullptr);
}

// Integer boxes that only share a coordinate meet: on each axis a mover
// whose box reaches exactly to the map bound's holds an interaction with
// it, one a unit short does not.
TEST(CollisionMapLink, BoxesThatOnlyTouchMeet) {
    CmFile f;
    CmBound cube;
    const float at[6] = {5, 5, 5, 6, 6, 6};
    std::copy(at, at + 6, cube.box);
    f.first = {cube};
    f.indices = {0};
    f.groupSizes = {1};
    Map m;
    ASSERT_TRUE(m.read(f));
    // Every box is widened by a unit: the cube's runs from 4 to 7.
    const int32_t* q = m->bounds[0]->integerBox();
    ASSERT_EQ(std::vector<int32_t>(q, q + 6), (std::vector<int32_t>{4, 4, 4, 7, 7, 7}));
    for (int axis = 0; axis < 3; ++axis) {
        for (const auto& [gap, meets] : {std::pair{0, true}, std::pair{1, false}}) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " gap " << gap);
            // The mover's box, from -1 to 0 about its position and widened,
            // reaches up to 4 (less the gap) on this axis and lies inside
            // the cube's on the others.
            const float box[6] = {-1, -1, -1, 0, 0, 0};
            qx_ModelIsotheticBound mover(box, 0, 1, 1, 1);
            BoundTransform t;
            float p[3] = {6, 6, 6};
            p[axis] = float(3 - gap);
            t.setPosition(p);
            mover.setTransform(&t, true, true);
            mover.addMapLink(m.map, true);
            EXPECT_EQ(mover.integerBox()[axis + 3], 4 - gap);
            MapLink* link = mover.findMapLink(m.map);
            ASSERT_NE(link, nullptr);
            ASSERT_NE(link->entries, nullptr);
            EXPECT_EQ(link->entries->interaction != nullptr, meets);
            mover.removeMapLink(m.map);
        }
    }
}

}  // namespace
