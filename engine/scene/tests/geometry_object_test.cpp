/*
 * Checks the geometry object and the mesh base class through their exported functions, comparing
 * what an export returns with the C++ object behind the handle. The geometry test carries one
 * object through a sequence, so its flag values depend on the calls before them. The mesh test
 * uses a small subclass to separate the base's default answers from the range check that the
 * export adds.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/scene/bsp_tree.h"
#include "engine/scene/geometry.h"
#include "engine/scene/mesh.h"
#include "vorn2/geometry.h"

namespace {

// Nine floats of rotation come first and the translation takes the last three, so a transform is
// 12 floats and not a 4 by 4 matrix.
const float kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

TEST(Geometry, TransformsAndFlags) {
    GeometryRef* g = new_Geometry();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(std::memcmp(Geometry_GetFwdTransform_const(g), kIdentity, sizeof kIdentity), 0);
    EXPECT_EQ(std::memcmp(Geometry_GetRevTransform_const(g), kIdentity, sizeof kIdentity), 0);
    EXPECT_EQ(*Geometry_getFlags(g), 0u);
    EXPECT_EQ(Geometry_getBSP(g), nullptr);

    // Not inverse to each other: both stay as given.
    const float fwd[12] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 4, 5, 6};
    const float rev[12] = {2, 0, 0, 0, 2, 0, 0, 0, 2, -1, -1, -1};
    Geometry_setFlags(g, 0x100);
    Geometry_SetTransform(g, fwd, rev);
    EXPECT_EQ(std::memcmp(Geometry_GetFwdTransform_const(g), fwd, sizeof fwd), 0);
    EXPECT_EQ(Geometry_GetFullTransform_const(g), Geometry_GetFwdTransform_const(g));
    EXPECT_EQ(std::memcmp(Geometry_GetRevTransform_const(g), rev, sizeof rev), 0);
    // Setting a transform turns on bits 0 and 1 and keeps the rest: 0x100 becomes 0x103.
    EXPECT_EQ(*Geometry_getFlags(g), 0x103u);

    Geometry_ResetTransform(g);
    EXPECT_EQ(std::memcmp(Geometry_GetFwdTransform_const(g), kIdentity, sizeof kIdentity), 0);
    EXPECT_EQ(std::memcmp(Geometry_GetRevTransform_const(g), kIdentity, sizeof kIdentity), 0);
    EXPECT_EQ(*Geometry_getFlags(g), 0x103u) << "a reset keeps the flags";

    Geometry_setFlags(g, 0xF0F3);
    Geometry_hide(g);
    // Hiding sets bit 2 (0xF0F3 | 4 = 0xF0F7) and showing clears it again, with the neighbouring
    // bits untouched.
    EXPECT_EQ(*Geometry_getFlags(g), 0xF0F7u);
    Geometry_show(g);
    EXPECT_EQ(*Geometry_getFlags(g), 0xF0F3u);

    BSP_Tree tree;
    Geometry_setBSP(g, tree.handle());
    EXPECT_EQ(Geometry_getBSP(g), tree.handle());
    Geometry copy(*Geometry::fromHandle(g));
    EXPECT_EQ(copy.tree, Geometry::fromHandle(g)->tree) << "a copy shares the tree";
    EXPECT_EQ(copy.flags, 0xF0F3u);
    // The copy gets a handle of its own that leads back to the copy. Had the handle been copied
    // along with the fields, it would still lead to the original.
    EXPECT_NE(copy.handle(), g);
    EXPECT_EQ(Geometry::fromHandle(copy.handle()), &copy);
    delete_Geometry(g);
    delete_Geometry(nullptr);
}

// A mesh class that keeps the base's answers except where a class must
// supply its own.
class TwoPartMesh : public v_Mesh {
public:
    bool read(MultiFile&) override { return true; }
    int32_t numSubMeshes() const override { return 2; }
    // There is no range check here, so a bad index that got through the export would reach past
    // parts.
    Geometry* getSubMesh(int32_t index) override { return &parts[index]; }
    Geometry parts[2];
};

TEST(Mesh, BaseAnswersAndSubMeshRange) {
    TwoPartMesh m;
    void* h = m.handle();
    EXPECT_STREQ(m.typeName(), "Mesh");
    EXPECT_TRUE(m.isA("Mesh"));
    EXPECT_FALSE(m.isA("mesh"));
    EXPECT_FALSE(m.isA(nullptr));
    EXPECT_TRUE(v_Mesh_isEmpty(h));
    EXPECT_FALSE(v_Mesh_isEnabled(h, 0));
    v_Mesh_enable(h, 0, true);
    // The base ignores enable, and likewise setLightingLevel below: a class that wants such state
    // has to override both the setter and the getter.
    EXPECT_FALSE(v_Mesh_isEnabled(h, 0));
    int32_t count = 7;
    float* points = nullptr;
    EXPECT_FALSE(v_Mesh_getPointList(h, &count, &points));
    EXPECT_FALSE(v_Mesh_isolatePointList(h));
    EXPECT_EQ(v_Mesh_getLightingLevel(h), 0);
    v_Mesh_setLightingLevel(h, 3);
    EXPECT_EQ(v_Mesh_getLightingLevel(h), 0);
    EXPECT_EQ(v_Mesh_getViewBounds(h), nullptr);
    EXPECT_EQ(v_Mesh_getMovementClass(h), 0);

    EXPECT_EQ(v_Mesh_numSubMeshes(h), 2);
    EXPECT_EQ(v_Mesh_getSubMesh(h, 0), m.parts[0].handle());
    EXPECT_EQ(v_Mesh_getSubMesh(h, 1), m.parts[1].handle());
    // The first index past the end, a negative one and a huge one must be stopped by the export,
    // which can compare them with numSubMeshes.
    for (int32_t bad : {-1, 2, 1 << 30}) EXPECT_EQ(v_Mesh_getSubMesh(h, bad), nullptr) << bad;

    v_Mesh_enablePortal(h, 0, false);
    v_Mesh_reset(h);
    EXPECT_EQ(v_Mesh_getSubMesh(h, 1), m.parts[1].handle());
}

}  // namespace
