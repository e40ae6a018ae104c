// The render queue's order, seen through a recording kit and the recording
// GL table: shadows, each light's lit calls grouped by material and record,
// the opaque classes, the sky, the later classes, the near-depth classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/frame_arena.h"
#include "engine/render/vertex_buffer_local.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/scene/light_data.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/render_queue.h"
#include "engine/render/scene_params.h"
#include "engine/scene/shader_call.h"
#include "engine/scene/shader_call_list.h"
#include "engine/scene/tests/mesh_fixture.h"
#include "engine/scene/tests/quiet_render_kit.h"
#include "engine/scene/triangle_mesh.h"

namespace {

// Kit events and GL calls go into the same list, so their order relative to each other can be
// checked. Clearing it also discards the recorded GL calls.
std::vector<std::string>& events() { return RecordingGL::calls(); }

// Material handles the queue only compares.
char gMaterialBytes[4];
// Each handle is the address of one byte in the array, so i must be 0 to 3. The pointer must not
// be dereferenced; materialName turns it back into its index, so material(2) prints as "m2".
s_Material* material(int i) { return reinterpret_cast<s_Material*>(&gMaterialBytes[i]); }
std::string materialName(const s_Material* m) {
    return "m" + std::to_string(reinterpret_cast<const char*>(m) - gMaterialBytes);
}

// Ambient test calls carry a material and no record, while lit ones carry a record and take their
// material from it. That is why the lit calls below pass a null material.
struct Call final : ShaderCallInstance {
    Call(std::string n, int32_t c, s_Material* m, ShaderCallRecord* r = nullptr) : name(std::move(n)), cls(c), mat(m) {
        record = r;
    }
    int32_t drawRuns() override { return 0; }
    int32_t passClass() const override { return cls; }
    s_Material* material() const override { return mat; }
    void draw() override { events().push_back("draw " + name); }
    void getArrays(uint32_t out[7]) const override {
        for (int i = 0; i < 7; ++i) out[i] = 0;
    }
    const float* transform() const override { return nullptr; }
    std::string name;
    int32_t cls;
    s_Material* mat;
};

struct Volume final : ShadowVolumeInstance {
    explicit Volume(std::string n) : name(std::move(n)) {}
    void draw(r_LightData*) override { events().push_back("volume " + name); }
    std::string name;
};

// Unlike a kit that installs itself on construction, this one becomes active only when the fixture
// assigns renderKit.
class RecordingKit final : public QuietRenderKit {
public:
    void endScene() override { events().push_back("endScene"); }
    bool drawDepth(ShaderCallInstance* call) override {
        // Calls queued by a real mesh instance are not of type Call, so the cast gives null and
        // they are logged under a general name. depthCalls keeps the pointer so that a test can
        // question the call itself.
        auto* test = dynamic_cast<Call*>(call);
        events().push_back("depth " + (test ? test->name : "mesh call"));
        depthCalls.push_back(call);
        return true;
    }
    std::vector<ShaderCallInstance*> depthCalls;
    void beginLight(r_LightData*) override { events().push_back("beginLight"); }
    // Writes the groups as "lit m1[r2(l3) r1(l2 l1)] m2[...]".
    void drawLit(s_Material** materials) override {
        // The material list ends with a null pointer. The walk follows two levels of links,
        // nextOfMaterial between records and nextOfRecord between calls, and these hold only
        // during the light: after the flush the records are unlinked. With no materials the text
        // stays a bare "lit".
        std::string text = "lit";
        for (s_Material** m = materials; *m; ++m) {
            text += " " + materialName(*m) + "[";
            bool firstRecord = true;
            for (ShaderCallRecord* r = renderqueue::pendingRecords(*m); r; r = r->nextOfMaterial) {
                text += (firstRecord ? "" : " ") + std::string("r") + std::to_string(r->submesh) + "(";
                bool firstCall = true;
                for (auto* c = static_cast<ShaderCallInstance*>(r->pendingCalls); c; c = c->nextOfRecord) {
                    auto* test = dynamic_cast<Call*>(c);
                    text += (firstCall ? "" : " ") + (test ? test->name : "mesh");
                    firstCall = false;
                }
                text += ")";
                firstRecord = false;
            }
            text += "]";
        }
        events().push_back(text);
    }
    void endLight() override { events().push_back("endLight"); }
    bool beginShadows(r_LightData*) override {
        events().push_back("beginShadows");
        return true;
    }
    void endShadows() override { events().push_back("endShadows"); }
};

// Installs the recording kit and GL for a test, with the switches off.
class RenderQueue : public testing::Test {
protected:
    // The previous kit and flags are captured before the body overwrites them. Starting with flags
    // at 0 matters because the shadow and overdraw switches change which events appear.
    RenderQueue() : saved_(renderKit), flags_(SceneParams::instance().flags) {
        renderKit = &kit_;
        SceneParams::instance().flags = 0;
        renderqueue::clearQueue();
    }
    ~RenderQueue() override {
        // The calls and records are locals of the test and are gone by now, so whatever an early
        // exit left queued is dropped before another test could flush it.
        renderqueue::clearQueue();
        renderKit = saved_;
        SceneParams::instance().flags = flags_;
    }
    // The events that are not GL state calls, and the GL calls named.
    static std::string seen(const std::vector<std::string>& keep) {
        std::string out;
        for (const std::string& e : events()) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. Kit events begin with words such as "draw" or "lit" and are kept whatever the
            // call is named.
            bool gl = e.rfind("gl", 0) == 0;
            bool kept = !gl;
            // A GL entry is kept only when the whole text equals a listed name, so "glClear" does
            // not also let "glClearStencil" through.
            for (const std::string& k : keep) kept |= e == k;
            if (kept) out += (out.empty() ? "" : ", ") + e;
        }
        return out;
    }

    RecordingGL gl_;
    RecordingKit kit_;
    r_RenderKit* saved_;
    uint32_t flags_;
};

ShaderCallRecord recordOf(s_Material* m, int32_t id, uint32_t flags = 0) {
    ShaderCallRecord r;
    r.material = m;
    r.submesh = id;  // names the record in the kit's text
    r.materialFlags = flags;
    return r;
}

TEST_F(RenderQueue, FlushOrder) {
    r_LightData lights[2];
    lights[0].scissorRect = {0, 0, 100, 100};
    // With an empty scissor rectangle the second light must leave no event, not even beginLight,
    // although a volume and a lit call are queued for it.
    lights[1].scissorRect = kEmptyRect;
    ShaderCallRecord r1 = recordOf(material(1), 1), r2 = recordOf(material(1), 2), r3 = recordOf(material(2), 3);
    // The flag 0x1 keeps this record out of the lit pass: l5 is queued on it, yet neither material
    // 3 nor l5 appears in the expected text.
    ShaderCallRecord skipped = recordOf(material(3), 4, 0x1);
    Call a("A", 0, material(1)), b("B", 0, material(2)), c("C", 0, material(1)), f("F", 3, material(2));
    Call d("D", 12, material(1)), e("E", 16, material(1)), g("G", 31, material(2));
    Call l1("l1", 0, nullptr, &r1), l2("l2", 0, nullptr, &r1), l3("l3", 0, nullptr, &r2), l4("l4", 0, nullptr, &r3);
    // The hidden call shares r1 with l1 and l2 but belongs to the other light, so it would show up
    // in r1's group if calls were not kept apart by light.
    Call l5("l5", 0, nullptr, &skipped), hidden("hidden", 0, nullptr, &r1);
    Volume v1("v1"), v2("v2"), unseen("unseen");

    renderqueue::beginQueueFrame();
    for (Call* call : {&a, &b, &c, &f, &d, &e, &g}) renderqueue::queueAmbient(call);
    renderqueue::queueShadowVolume(&v1, &lights[0]);
    renderqueue::queueShadowVolume(&v2, &lights[0]);
    for (Call* call : {&l1, &l2, &l3, &l4, &l5}) renderqueue::queueLit(call, &lights[0]);
    renderqueue::queueShadowVolume(&unseen, &lights[1]);
    renderqueue::queueLit(&hidden, &lights[1]);
    // This is read before the flush, which shows that depth is drawn while calls are being queued.
    // Classes 0 and 3 get a depth draw, in queue order; 12, 16 and 31 do not.
    const std::string queued = seen({});
    EXPECT_EQ(queued, "depth A, depth B, depth C, depth F");

    events().clear();
    renderqueue::flushQueue([] { events().push_back("sky"); });
    // Within a material the newest comes first: A then C were queued for material 1 and are drawn
    // C, A. Lit groups do the same, so r2 precedes r1 and l2 precedes l1, while the materials keep
    // their order. Classes 0 and 3 come before endScene and the sky, class 12 after it, and the
    // two glDepthRange calls enclose classes 16 and 31.
    EXPECT_EQ(seen({"glDepthRange"}),
              "beginShadows, volume v1, volume v2, endShadows, beginLight, lit m1[r2(l3) r1(l2 l1)] m2[r3(l4)], "
              "endLight, draw C, draw A, draw B, draw F, endScene, sky, draw D, glDepthRange, draw E, draw G, "
              "glDepthRange");
    // The records are unlinked again after the light.
    EXPECT_EQ(r1.pendingCalls, nullptr);
    // The links are stored in the record itself, so one left behind would carry this light's calls
    // into the next use of the record.
    EXPECT_EQ(r1.nextOfMaterial, nullptr);

    // Everything was drawn once: a second flush draws nothing.
    events().clear();
    // A null sky callback is accepted and adds no event. The scene is still ended even when
    // nothing is queued.
    renderqueue::flushQueue(nullptr);
    EXPECT_EQ(seen({}), "endScene");
}

TEST_F(RenderQueue, ShowingShadowsQueuesOnlyVolumes) {
    r_LightData light;
    light.scissorRect = {0, 0, 10, 10};
    ShaderCallRecord r = recordOf(material(1), 1);
    Call a("A", 0, material(1)), lit("lit", 0, nullptr, &r);
    Volume v("v");
    SceneParams::instance().flags = SceneParams::kShowShadows;
    renderqueue::beginQueueFrame();
    renderqueue::queueAmbient(&a);
    renderqueue::queueLit(&lit, &light);
    renderqueue::queueShadowVolume(&v, &light);
    renderqueue::flushQueue(nullptr);
    // The "lit" here is the kit's text for an empty material list, not the call of that name. Had
    // that call been queued, the text would read "lit m1[r1(lit)]". The missing depth and draw
    // events show that the ambient call was dropped as well.
    EXPECT_EQ(seen({}), "beginShadows, volume v, endShadows, beginLight, lit, endLight, endScene");
}

TEST_F(RenderQueue, WithoutStencilShadowsVolumesAreNotDrawn) {
    r_LightData light;
    light.scissorRect = {0, 0, 10, 10};
    Volume v("v");
    SceneParams::instance().flags = SceneParams::kNoShadows;
    renderqueue::beginQueueFrame();
    renderqueue::queueShadowVolume(&v, &light);
    renderqueue::flushQueue(nullptr);
    // The volume still brings its light into the frame, so the light begins and ends with an empty
    // lit list. Only the shadow stage is left out.
    EXPECT_EQ(seen({}), "beginLight, lit, endLight, endScene");
}

TEST_F(RenderQueue, OverdrawShowsSixteenLevelsAndTheRest) {
    SceneParams::instance().flags = SceneParams::kShowOverdraw;
    renderqueue::beginQueueFrame();
    // The stencil clear value has to be set before the clear that uses it, hence the
    // glClearStencil between the two clears.
    EXPECT_EQ(seen({"glClearStencil", "glClear"}), "glClear, glClearStencil, glClear");
    events().clear();
    renderqueue::flushQueue(nullptr);
    size_t quads = 0, levels = 0;
    // Each comparison adds 0 or 1, and the comma keeps both counts in the one loop statement.
    // Sixteen levels plus one quad for the rest give 17 of each.
    for (const std::string& e : events()) quads += e == "glBegin", levels += e == "glStencilFunc";
    EXPECT_EQ(quads, 17u);
    EXPECT_EQ(levels, 17u);
    // The view comes after the last class and before the state reset.
    const std::string all = RecordingGL::joined();
    // The last depth range call must come before the first quad, and the last quad must end before
    // the final depth mask call. Positions in the joined text stand for order in time.
    EXPECT_LT(all.rfind("glDepthRange"), all.find("glBegin"));
    EXPECT_LT(all.rfind("glEnd"), all.rfind("glDepthMask"));
}

TEST_F(RenderQueue, MeshCallsAnswerTheirRecord) {
    uint32_t indices[9] = {0, 1, 2, 2, 1, 3, 3, 4, 5};
    // The two runs share one index array: the first covers indices 0 to 2, and the second starts
    // at 3 and covers six more.
    const uint32_t* starts[2] = {indices, indices + 3};
    uint32_t lengths[2] = {3, 6};
    ShaderCallRecord r = recordOf(material(1), 0, 0x8);
    r.indices = indices;
    r.runs = 2;
    r.runStarts = starts;
    r.runLengths = lengths;
    r.primitiveMode = ShaderCallList::kTriangles;
    const uint32_t arrays[7] = {6, 1, 0, 1, 96, 1, 120};
    const uint8_t ambient[4] = {1, 2, 3, 4};
    TriMeshShaderCall call(&r, nullptr, kEmptyRect, arrays, ambient, 2.5f);
    // The class comes from the record's material flags: 0x8 gives 12 here, and flags of 0 give 0
    // for the second call below.
    EXPECT_EQ(call.passClass(), 12);
    EXPECT_EQ(call.material(), material(1));
    // An empty rectangle is reported as null rather than as a pointer to an empty one, so callers
    // must test the pointer before reading it.
    EXPECT_EQ(call.screenRect(), nullptr);
    uint32_t out[7];
    call.getArrays(out);
    EXPECT_EQ(out[6], 120u);
    uint8_t amb[4];
    call.getAmbient(amb);
    EXPECT_EQ(amb[3], 4);
    EXPECT_FLOAT_EQ(call.time(), 2.5f);
    events().clear();
    // The result counts triangles, not runs or indices: 3 / 3 + 6 / 3 = 3.
    EXPECT_EQ(call.drawRuns(), 3);
    EXPECT_EQ(events().size(), 2u) << "one draw per run without the multi-draw entry";
    r.primitiveMode = ShaderCallList::kTriangleStrip;
    // The call reads its record at draw time, so changing the mode afterwards affects a call
    // already built. A strip of n indices gives n - 2 triangles: 3 - 2 = 1 and 6 - 2 = 4.
    EXPECT_EQ(call.drawRuns(), 1 + 4);
    r.materialFlags = 0;
    const ScreenRect rect{1, 2, 3, 4};
    TriMeshShaderCall placed(&r, nullptr, rect, arrays, ambient, 0.0f);
    EXPECT_EQ(placed.passClass(), 0);
    ASSERT_NE(placed.screenRect(), nullptr);
    EXPECT_EQ(placed.screenRect()->y1, 4);
}

// Two rigid calls, the second placed by a submesh the mesh does not have.
const char* kRigid = R"(mesh
submesh 0 0 0
submesh 0 0 7
list scalls
material Default
call submesh 1
v 0 0 0 uv 0 0
v 1 0 0 uv 1 0
v 0 1 0 uv 0 1
run 0 1 2
call submesh 9
v 0 0 0 uv 0 0
v 1 0 0 uv 1 0
v 0 1 0 uv 0 1
run 0 1 2
)";

TEST_F(RenderQueue, MeshInstancesQueueTheirLevelsCalls) {
    r_LocalBufferManager manager;
    r_BufferManager* savedManager = bufferManager;
    bufferManager = &manager;
    {
        BuiltPack pack(kRigid);
        TriMesh mesh;
        ASSERT_TRUE(mesh.read(pack.archive()));
        // A real buffer handle is needed first, otherwise the later comparison of arrays[1] with
        // it could succeed with both at zero.
        ASSERT_NE(mesh.drawCalls.buffer, 0u);
        int32_t distance = 0;
        TriMesh* meshes[] = {&mesh};
        MeshInstance instance(meshes, &distance, 1, 0);
        instance.screenRect = {5, 6, 7, 8};
        const r_View savedView = renderView;
        renderView.left = renderView.top = 0;
        renderView.right = renderView.bottom = 100;
        // The arena position is noted before anything is queued, so that the memory taken during
        // this frame can be given back in one step at the end.
        uint8_t* arena = frameArena.cursor();
        renderqueue::beginQueueFrame();
        instance.ambientPass();
        EXPECT_TRUE(kit_.depthCalls.empty()) << "nothing is queued before a level is chosen";
        ASSERT_TRUE(instance.prepareFrame({{0, 0, 1}, 0, 320}));
        instance.ambientPass();
        // The mesh has two calls but only submeshes 0 and 1. The call placed by submesh 9 has no
        // transform to use and is left out, so one depth draw remains.
        ASSERT_EQ(kit_.depthCalls.size(), 1u);
        ShaderCallInstance* call = kit_.depthCalls[0];
        EXPECT_EQ(call->transform(), instance.getSubMesh(1)->forward);
        EXPECT_EQ(call->screenRect()->x1, 7);
        uint32_t arrays[7];
        call->getArrays(arrays);
        EXPECT_EQ(arrays[0], 6u);
        EXPECT_EQ(arrays[1], mesh.drawCalls.buffer);
        EXPECT_EQ(arrays[6], uint32_t(mesh.drawCalls.records[0].texcoordOffset));
        // Lit calls group by material: the record gets one the queue only
        // compares (and gives it up before the list goes).
        mesh.drawCalls.records[0].material = material(1);
        r_LightData light;
        light.scissorRect = {0, 0, 10, 10};
        instance.attachLight(&light);
        EXPECT_EQ(instance.attachedLight, &light);
        // The depth events from queueing are cleared, so the text examined next comes from the
        // flush alone.
        events().clear();
        renderqueue::flushQueue(nullptr);
        const std::string drawn = seen({});
        // The lit call is a mesh call, not a test Call, so the kit prints it as "mesh". Both
        // pieces together show that it was grouped under a material and a record.
        const bool grouped = drawn.find("lit m") != std::string::npos && drawn.find("(mesh)") != std::string::npos;
        EXPECT_TRUE(grouped) << drawn;
        mesh.drawCalls.records[0].material = nullptr;
        instance.endFrame();
        // The arena is rewound only after the flush and endFrame, because the queue uses the
        // frame's calls until then.
        frameArena.restore(arena);
        renderView = savedView;
    }
    // The inner scope has already destroyed the instance, mesh and pack, so their cleanup ran
    // while the local manager was still installed.
    bufferManager = savedManager;
}

}  // namespace
