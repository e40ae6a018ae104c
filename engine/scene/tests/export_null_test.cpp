// Every scene and engine export refuses a null handle, and a null pointer
// argument with a valid handle, the same way: false, 0 or null, and no
// crash.
#include <gtest/gtest.h>

#include "engine/runtime/multi_file.h"
#include "engine/scene/geometry.h"
#include "vorn2/engine.h"
#include "vorn2/geometry.h"

namespace {

// Exports without a result pass simply by returning, while the others are compared with the
// neutral value of their result type. The calls run by kind of handle: mesh, geometry, tree and
// hull, room, room graph.
TEST(ExportNulls, NullHandlesAreRefused) {
    // Arguments such as p, q, m, hit and count are real storage, so in the calls that take them
    // the null handle is what has to cause the refusal.
    float p[3] = {0, 0, 0}, q[3] = {1, 0, 0}, m[16] = {};
    RayCastHit hit{};
    int32_t count = 7;
    float* points = nullptr;

    v_Mesh_reset(nullptr);
    v_Mesh_enable(nullptr, 1, true);
    EXPECT_FALSE(v_Mesh_isEnabled(nullptr, 1));
    // False here means the call was refused, not that the mesh has content: a mesh with the base
    // class's answers reports itself empty, so a caller cannot use this export to find out whether
    // a handle is null.
    EXPECT_FALSE(v_Mesh_isEmpty(nullptr));
    EXPECT_FALSE(v_Mesh_getPointList(nullptr, &count, &points));
    EXPECT_FALSE(v_Mesh_isolatePointList(nullptr));
    EXPECT_EQ(v_Mesh_numSubMeshes(nullptr), 0);
    EXPECT_EQ(v_Mesh_getSubMesh(nullptr, 0), nullptr);
    EXPECT_EQ(v_Mesh_getLightingLevel(nullptr), 0);
    v_Mesh_setLightingLevel(nullptr, 1);
    v_Mesh_setAmbientLightLevel(nullptr, 1, 1, 1, 1);
    EXPECT_EQ(v_Mesh_getViewBounds(nullptr), nullptr);
    v_Mesh_setViewBounds(nullptr, m);
    EXPECT_EQ(v_Mesh_getMovementClass(nullptr), 0);
    v_Mesh_enablePortal(nullptr, 0, true);

    delete_Geometry(nullptr);
    Geometry_ResetTransform(nullptr);
    Geometry_SetTransform(nullptr, m, m);
    EXPECT_EQ(Geometry_GetFwdTransform_const(nullptr), nullptr);
    EXPECT_EQ(Geometry_GetFullTransform_const(nullptr), nullptr);
    EXPECT_EQ(Geometry_GetRevTransform_const(nullptr), nullptr);
    EXPECT_EQ(Geometry_getBSP(nullptr), nullptr);
    Geometry_setBSP(nullptr, nullptr);
    // This export hands out a pointer to the flags rather than their value, so its refusal is null
    // and not 0. Callers have to test the result before they dereference it.
    EXPECT_EQ(Geometry_getFlags(nullptr), nullptr);
    Geometry_setFlags(nullptr, 1);
    Geometry_hide(nullptr);
    Geometry_show(nullptr);

    delete_BSP_Tree(nullptr);
    EXPECT_FALSE(BSP_Tree_read(nullptr, nullptr));
    EXPECT_EQ(BSP_Tree_numHulls(nullptr), 0);
    EXPECT_EQ(BSP_Tree_getHull_int(nullptr, 0), nullptr);
    float sphere[4] = {0, 0, 0, 1};
    EXPECT_EQ(BSP_Tree_getHulls(nullptr, sphere, nullptr, 0), nullptr);
    EXPECT_FALSE(BSP_Tree_castRay_const(nullptr, &hit, p, q, 0));
    EXPECT_EQ(Hull_index(nullptr), 0);
    EXPECT_EQ(Hull_getFlags(nullptr), 0);
    Hull_setFlags(nullptr, 1);

    EXPECT_EQ(v_Room_GetFwdTransform(nullptr), nullptr);
    EXPECT_EQ(v_Room_GetFullTransform(nullptr), nullptr);
    EXPECT_EQ(v_Room_GetRevTransform(nullptr), nullptr);
    v_Room_getBoundsWorld(nullptr, m);
    EXPECT_FALSE(v_Room_containsWorld(nullptr, p));
    EXPECT_FALSE(v_Room_containsLocal(nullptr, p));
    EXPECT_EQ(v_Room_getBSP(nullptr), nullptr);
    EXPECT_EQ(v_Room_submeshIndex(nullptr), 0);

    delete_v_RoomGraph(nullptr);
    EXPECT_FALSE(v_RoomGraph_readRoomGraph_pccahr(nullptr, "level.lvl", nullptr, 0));
    // An archive with nothing opened in it still supplies a handle. That leaves the graph as the
    // null that matters in the call below, where the geometry list is null too but has a count of
    // 0.
    MultiFile archive;
    EXPECT_FALSE(v_RoomGraph_readRoomGraph_pMultiFile(nullptr, static_cast<MultiFileRef*>(archive.handle()),
                                                      nullptr, 0));
    EXPECT_FALSE(v_RoomGraph_empty(nullptr));
    EXPECT_EQ(v_RoomGraph_numRooms(nullptr), 0);
    EXPECT_EQ(v_RoomGraph_getRoom(nullptr, 0), nullptr);
    EXPECT_EQ(v_RoomGraph_getRoom_apoint3(nullptr, p), nullptr);
    EXPECT_EQ(v_RoomGraph_getSubMeshRoom(nullptr, 0), nullptr);
    v_RoomGraph_updateDynamicRooms(nullptr);
    EXPECT_FALSE(v_RoomGraph_castRay(nullptr, &hit, p, q, 0));
}

// The other arguments vary: some are usable buffers and names, others are null as well, as in the
// deletes. The engine handle therefore has to be tested before anything else is looked at.
TEST(ExportNulls, EngineExportsRefuseANullEngine) {
    EngineRef* none = nullptr;
    int32_t size[2] = {0, 0}, w = 0, h = 0, indices[3] = {0, 1, 2};
    // The list has room for the four entries that the material calls below are told about, so the
    // stated capacity is true.
    MaterialRef* list[4] = {};
    uint8_t values[4] = {};
    const char vertex[64] = {};
    EXPECT_EQ(Engine_NewScene(none), nullptr);
    Engine_DeleteScene(none, nullptr);
    EXPECT_FALSE(Engine_LoadMesh(none, "m"));
    Engine_UnloadMesh(none, "m");
    EXPECT_EQ(Engine_getMesh(none, "m"), nullptr);
    EXPECT_EQ(Engine_NewMeshInstance(none, "m", 0, nullptr), nullptr);
    Engine_DeleteMeshInstance(none, nullptr);
    EXPECT_FALSE(Engine_initialize(none, nullptr));
    Engine_shutdown(none);
    EXPECT_FALSE(Engine_reinitialize_renderer(none, nullptr, nullptr));
    EXPECT_EQ(Engine_getConsoleHandlers(none), nullptr);
    EXPECT_EQ(Engine_getError(none), nullptr);
    Engine_clearError(none);
    Engine_enable(none, 1);
    Engine_disable(none, 1);
    EXPECT_EQ(Engine_get(none, 1), 0.0);
    Engine_set(none, 1, 2.0);
    Engine_setv(none, 1, values);
    // The three material loads refuse with -1, whereas the two counting calls after them give 0.
    // Code that checks a load has to look for a negative result, as a test for zero would miss the
    // refusal.
    EXPECT_EQ(Engine_loadMATFile(none, list, 4, "a.mat", 0), -1);
    EXPECT_EQ(Engine_loadMATMem(none, list, 4, "", 0), -1);
    EXPECT_EQ(Engine_instantiateMATLibrary(none, list, 4, "a.mat"), -1);
    EXPECT_EQ(Engine_getAllMaterials(none, list, 4), 0);
    EXPECT_EQ(Engine_numMaterials(none), 0);
    EXPECT_FALSE(Engine_isMaterialValid(none, nullptr));
    EXPECT_EQ(Engine_getDefaultMaterial(none), nullptr);
    EXPECT_EQ(Engine_getMaterialName(none, nullptr), nullptr);
    EXPECT_EQ(Engine_getMaterialFlags(none, nullptr), 0u);
    EXPECT_FALSE(Engine_getMaterialDimensions(none, size, nullptr));
    Engine_refMaterial(none, nullptr);
    Engine_derefMaterial(none, nullptr);
    EXPECT_EQ(Engine_findMaterial(none, "x", true), nullptr);
    StockImageDesc desc{};
    EXPECT_FALSE(Engine_createStockTexture(none, &desc, "s"));
    EXPECT_FALSE(Engine_createStockTexture_int(none, &desc, 1, "s"));
    EXPECT_EQ(Engine_createDisplay(none, 0, nullptr), nullptr);
    Engine_destroyDisplay(none, nullptr);
    EXPECT_FALSE(Engine_selectDisplay(none, nullptr));
    Engine_resizeDisplay(none, nullptr, 4, 4);
    Engine_getDisplaySize(none, &w, &h, nullptr);
    EXPECT_FALSE(Engine_beginFrame(none, 0.0, true));
    EXPECT_FALSE(Engine_endFrame(none));
    EXPECT_FALSE(Engine_saveFrame(none, "f.bmp"));
    Engine_selectCamera(none, nullptr);
    EXPECT_FALSE(Engine_selectPrimitive(none, 2));
    EXPECT_FALSE(Engine_selectMaterial(none, nullptr, true));
    EXPECT_EQ(Engine_setVertexFormat(none, 0), 0);
    EXPECT_EQ(Engine_getVertexFormat(none), 0);
    // A refused vertex is also -1. The index list passed to Engine_drawPrimitives starts at 0, so
    // 0 has to stay usable as a vertex index.
    EXPECT_EQ(Engine_allocVertex(none, vertex), -1);
    EXPECT_FALSE(Engine_freeAllVertices(none));
    Engine_drawPrimitives(none, indices, 3);
    Engine_flushPrimitives(none);
}

// With a valid handle, a null pointer where the export reads or writes
// through one.
TEST(ExportNulls, NullPointerArgumentsAreRefused) {
    GeometryRef* g = new_Geometry();
    const float* before = Geometry_GetFwdTransform_const(g);
    float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    // One transform is null in each call while the other is valid, so both pointers have to be
    // checked before either is copied. Checking the first and storing it at once would leave a
    // geometry whose two transforms do not belong together.
    Geometry_SetTransform(g, nullptr, m);
    Geometry_SetTransform(g, m, nullptr);
    EXPECT_EQ(Geometry_GetFwdTransform_const(g)[0], before[0]) << "a refused call changes nothing";
    delete_Geometry(g);

    BSP_TreeRef* tree = new_BSP_Tree();
    float p[3] = {0, 0, 0}, q[3] = {1, 0, 0};
    RayCastHit hit{};
    // The hit record and the two vectors are null in turn, with the other two valid. A cast that
    // tested just one of them would read or write through null in another of these calls.
    EXPECT_FALSE(BSP_Tree_castRay_const(tree, nullptr, p, q, 0));
    EXPECT_FALSE(BSP_Tree_castRay_const(tree, &hit, nullptr, q, 0));
    EXPECT_FALSE(BSP_Tree_castRay_const(tree, &hit, p, nullptr, 0));
    delete_BSP_Tree(tree);

    v_RoomGraphRef* graph = new_v_RoomGraph();
    EXPECT_EQ(v_RoomGraph_getRoom_apoint3(graph, nullptr), nullptr);
    // The graph's cast follows the same pattern as the tree's: hit record, first vector, second
    // vector.
    EXPECT_FALSE(v_RoomGraph_castRay(graph, nullptr, p, q, 0));
    EXPECT_FALSE(v_RoomGraph_castRay(graph, &hit, nullptr, q, 0));
    EXPECT_FALSE(v_RoomGraph_castRay(graph, &hit, p, nullptr, 0));
    // A negative geometry count is damage, like the other counts.
    MultiFile archive;
    // Graph and archive are both valid here and the geometry list is null, as in the null-handle
    // test. The count of -1 is what differs from the 0 passed there.
    EXPECT_FALSE(v_RoomGraph_readRoomGraph_pMultiFile(graph, static_cast<MultiFileRef*>(archive.handle()),
                                                      nullptr, -1));
    EXPECT_FALSE(v_RoomGraph_readRoomGraph_pccahr(graph, "missing.lvl", nullptr, -1));
    // A refused read leaves the handle alive, so the graph still has to be deleted, once.
    delete_v_RoomGraph(graph);

    // The engine is fetched rather than made, so unlike the geometry, tree and graph above it gets
    // no matching delete. This test does not call Engine_initialize either, so the refusals must
    // not depend on a started renderer.
    EngineRef* e = Engine_GetEngine();
    int32_t w = 5;
    EXPECT_FALSE(Engine_LoadMesh(e, nullptr));
    Engine_UnloadMesh(e, nullptr);
    EXPECT_EQ(Engine_getMesh(e, nullptr), nullptr);
    EXPECT_EQ(Engine_NewMeshInstance(e, nullptr, 0, nullptr), nullptr);
    Engine_setv(e, 1, nullptr);
    // The list and the name are both null and the capacity is 0. The result is the same -1 as for
    // a null engine, so a caller cannot tell the two causes apart by the value.
    EXPECT_EQ(Engine_loadMATFile(e, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(Engine_loadMATMem(e, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(Engine_instantiateMATLibrary(e, nullptr, 0, nullptr), -1);
    EXPECT_FALSE(Engine_getMaterialDimensions(e, nullptr, nullptr));
    EXPECT_EQ(Engine_findMaterial(e, nullptr, true), nullptr);
    EXPECT_FALSE(Engine_createStockTexture(e, nullptr, "s"));
    EXPECT_FALSE(Engine_createStockTexture_int(e, nullptr, 1, "s"));
    // Height and width go to separate pointers, so each is null once while the other is real. The
    // last argument stays null in both calls.
    Engine_getDisplaySize(e, nullptr, &w, nullptr);
    Engine_getDisplaySize(e, &w, nullptr, nullptr);
    EXPECT_FALSE(Engine_saveFrame(e, nullptr));
    EXPECT_EQ(Engine_allocVertex(e, nullptr), -1);
    // The count still says three indices, so the null list has to be noticed before the first one
    // is read.
    Engine_drawPrimitives(e, nullptr, 3);
}

}  // namespace
