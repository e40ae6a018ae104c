// The static scene's shader calls seen through a recording kit and the
// recording GL table: which calls the ambient pass and a light queue, the
// face ranges they draw and how runs that follow each other merge into
// one draw, the rectangles and transforms they carry, and the frame arena.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/render/frame_arena.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/tests/log_capture.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/runtime/clock.h"
#include "engine/scene/light_data.h"
#include "engine/scene/r_room.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/room.h"
#include "engine/scene/room_graph.h"
#include "engine/render/scene_params.h"
#include "engine/scene/shared/light.h"
#include "engine/scene/ss_geometry.h"
#include "engine/scene/ss_shader_call.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/tests/level_fixture.h"
#include "engine/scene/tests/quiet_render_kit.h"
#include "engine/scene/triangle_mesh.h"

namespace {

// Submesh 0 (rooms hall and annex) has four calls: call 0 of ten runs,
// one triangle each, face k drawing run k; calls 1 to 3 of one run, drawn
// by face 10. Group A takes faces 4-6 of call 0 and call 3, group B faces
// `bFaces` of call 0 and call 2, group C call 1. A and C lie in x 0-5, B
// in x 5-10. Submesh 1 (room side) has
// one call and one group.
std::string level(const std::string& bFaces = "7 3") {
    std::string s =
        "room hall submesh 0 box 0 0 0 10 4 10\n"
        "room annex submesh 0 box 0 0 0 10 4 10\n"
        "room side submesh 1 box 10 0 0 20 4 10\n"
        "calls 0 scs\ncall\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int r = 0; r < 10; ++r) s += "run 0 1 2\n";
    for (int c = 1; c < 4; ++c) s += "call\nv 0 0 0\nv 1 0 0\nv 0 1 0\nrun 0 1 2\n";
    s += "end\ncalls 1 scs\ncall\nv 10 0 0\nv 11 0 0\nv 10 1 0\nrun 0 1 2\nend\ngroups 0\n";
    for (int f = 0; f < 10; ++f) s += "face 0 1 0 0 first " + std::to_string(f) + " runs 1\n";
    s += "face 0 1 0 0 first 0 runs 1\n"
         "group 1 box 0 0 0 5 4 10\nentry 0 4 3\nentry 3 10 1\n"
         "group 2 box 5 0 0 10 4 10\nentry 0 " + bFaces + "\nentry 2 10 1\n"
         "group 3 box 0 0 0 4 4 10\nentry 1 10 1\n"
         "end\ngroups 1\nface 0 1 0 0 first 0 runs 1\ngroup 4 box 10 0 0 20 4 10\nentry 0 0 1\nend\n";
    return s;
}

struct Draw {
    GLenum mode;
    GLsizei count;
    const void* indices;
};
std::vector<Draw>& draws() {
    static std::vector<Draw> all;
    return all;
}

class RecordingKit final : public QuietRenderKit {
public:
    void drawLayered(ShaderCallInstance*) override { ++layered; }
    bool drawDepth(ShaderCallInstance* call) override {
        depth.push_back(static_cast<SSShaderCall*>(call));
        return true;
    }
    void drawLit(s_Material** materials) override {
        for (s_Material** m = materials; *m; ++m)
            for (ShaderCallRecord* r = renderqueue::pendingRecords(*m); r; r = r->nextOfMaterial)
                for (auto* c = static_cast<ShaderCallInstance*>(r->pendingCalls); c; c = c->nextOfRecord)
                    lit.push_back(static_cast<SSShaderCall*>(c));
    }
    void drawSelfIllumination(ShaderCallInstance*) override {
        selfIllumTime = rcore::state().block.objectTime;
        ++selfIllum;
    }
    void drawEdges(ShaderCallInstance*, float r, float g, float b) override {
        edges += std::to_string(int(r)) + std::to_string(int(g)) + std::to_string(int(b)) + " ";
    }

    std::vector<SSShaderCall*> depth, lit;
    int layered = 0, selfIllum = 0;
    double selfIllumTime = -1;
    std::string edges;
};

// Material handles the queue only compares.
char gMaterials[4];

// A loaded level with the recording kit and GL installed, every room seen
// by one cone that keeps all of it, and hall and side on the visible list.
class StaticCalls : public testing::Test {
public:
    explicit StaticCalls(const std::string& text = level())
        : built_(text), scene(owner), savedKit_(renderKit), savedView_(renderView),
          savedFlags_(SceneParams::instance().flags) {
        for (int i = 0; i < 2; ++i) owner.submeshes.push_back(new r_SSGeometry);
        read = built_.ok() && scene.read(built_.archive());
        renderKit = &kit;
        SceneParams::instance().flags = 0;
        renderqueue::clearQueue();
        renderView.left = renderView.top = 0;
        renderView.right = renderView.bottom = 100;
        draws().clear();
        vgl->glDrawElements = [](GLenum mode, GLsizei count, GLenum, const void* indices) {
            draws().push_back({mode, count, indices});
        };
        frameArena.reset();
        scene.updateView();
        if (!read) return;
        for (v_Room* r : scene.roomGraph->rooms) r->viewCones = {{1, 0, 0, -1000}};
        scene.roomGraph->visibleRooms = {&room(0), &room(2)};
    }
    ~StaticCalls() override {
        scene.endFrame();
        renderqueue::clearQueue();
        for (auto& rec : scene.submeshes)
            if (rec)
                for (int32_t i = 0; i < rec->drawCalls.callCount; ++i) rec->drawCalls.records[i].material = nullptr;
        frameArena.reset();
        renderKit = savedKit_;
        renderView = savedView_;
        SceneParams::instance().flags = savedFlags_;
    }

    r_Room& room(int i) { return static_cast<r_Room&>(*scene.roomGraph->rooms[size_t(i)]); }
    SSSubmesh& hall() { return *scene.submeshes[0]; }
    SSGroup& group(int i) { return *hall().groups[size_t(i)]; }
    void seeRooms() {
        float box[6];
        for (v_Room* r : scene.roomGraph->visibleRooms) scene.collectVisibleGroups(*r, box);
    }
    // The calls queued for room 0, by their call number.
    std::vector<int32_t> callNumbers(const std::vector<SSShaderCall*>& calls, const SSSubmesh& rec) const {
        std::vector<int32_t> out;
        for (const SSShaderCall* c : calls)
            if (c->submesh == &rec) out.push_back(int32_t(c->record - rec.drawCalls.records));
        return out;
    }

    RecordingGL gl_;
    BuiltLevel built_;
    MeshInstanceData owner;
    SSScene scene;
    RecordingKit kit;
    bool read = false;

private:
    r_RenderKit* savedKit_;
    r_View savedView_;
    uint32_t savedFlags_;
};

TEST_F(StaticCalls, TheAmbientPassQueuesEachDrawnCallOverTheEntriesThatNameIt) {
    ASSERT_TRUE(read);
    hall().drawCalls.records[2].materialFlags |= 0x2;  // a sky call
    seeRooms();
    scene.ambientPass();
    // Call 2 is sky; the other calls of the hall, then the side room's.
    ASSERT_EQ(kit.depth.size(), 4u);
    EXPECT_EQ(callNumbers(kit.depth, hall()), (std::vector<int32_t>{0, 1, 3}));
    EXPECT_EQ(callNumbers(kit.depth, *scene.submeshes[1]), (std::vector<int32_t>{0}));
    // Group A names calls 0 and 3, so it takes part in those only.
    const SSShaderCall& first = *kit.depth[0];
    ASSERT_NE(first.entries[0], nullptr);
    EXPECT_EQ(first.entries[0], &group(0).entries[0]);
    EXPECT_EQ(first.entries[1], &group(1).entries[0]);
    EXPECT_EQ(first.entries[2], nullptr);
    const SSShaderCall& third = *kit.depth[2];
    EXPECT_EQ(third.entries[0], &group(0).entries[1]);
    EXPECT_EQ(third.entries[1], nullptr);
    for (const SSShaderCall* c : kit.depth) {
        EXPECT_EQ(c->primitiveCount, -1);
        EXPECT_EQ(c->passClass(), 0);
        EXPECT_EQ(c->nextOfRecord, nullptr);
    }
    EXPECT_EQ(drawnStaticScene(), &owner);
}

TEST_F(StaticCalls, PortalCallsAndRoomsWithoutVisibleGroupsQueueNothing) {
    ASSERT_TRUE(read);
    for (int32_t i = 0; i < hall().drawCalls.callCount; ++i) hall().drawCalls.records[i].materialFlags |= 0x20000000;
    room(2).viewCones.clear();
    seeRooms();
    scene.ambientPass();
    EXPECT_TRUE(kit.depth.empty());
    EXPECT_EQ(frameArena.cursor(), scene.savedArenaTop) << "calls that would draw nothing give their memory back";
}

TEST_F(StaticCalls, CallsCarryTheRoomsRectangleTransformAndArrays) {
    ASSERT_TRUE(read);
    room(0).screenRect = {10, 20, 30, 40};
    room(2).untransformed = false;
    seeRooms();
    scene.ambientPass();
    ASSERT_EQ(kit.depth.size(), 5u);
    const SSShaderCall& hallCall = *kit.depth[0];
    ASSERT_NE(hallCall.screenRect(), nullptr);
    EXPECT_EQ(*hallCall.screenRect(), (ScreenRect{10, 20, 30, 40}));
    EXPECT_EQ(hallCall.transform(), nullptr) << "the hall is untransformed";
    const SSShaderCall& sideCall = *kit.depth[4];
    EXPECT_EQ(sideCall.screenRect(), nullptr) << "a room without a rectangle scissors nothing";
    EXPECT_EQ(sideCall.transform(), owner.submeshes[1]->forward);
    uint32_t arrays[7];
    sideCall.getArrays(arrays);
    EXPECT_EQ(arrays[0], 0u) << "without a vertex buffer the arrays are zero";
    EXPECT_EQ(arrays[1], 0u);
    uint8_t ambient[4];
    sideCall.getAmbient(ambient);
    EXPECT_EQ(ambient[0] & ambient[1] & ambient[2] & ambient[3], 255);
}

// Entries whose runs follow each other are one draw; a gap makes two.
TEST(StaticCallRuns, FollowingRunsMergeIntoOneDraw) {
    struct Case {
        const char* bFaces;
        std::vector<GLsizei> counts;
        int32_t primitives;
    } cases[] = {
        {"7 3", {18}, 6},    // runs 4-6 and 7-9: runs 4 to 9
        {"8 2", {9, 6}, 5},  // runs 4-6 and 8-9
    };
    for (const Case& c : cases) {
        struct Fixture final : StaticCalls {
            explicit Fixture(const char* faces) : StaticCalls(level(faces)) {}
            void TestBody() override {}
        } f(c.bFaces);
        ASSERT_TRUE(f.read) << c.bFaces;
        f.seeRooms();
        f.scene.ambientPass();
        ASSERT_FALSE(f.kit.depth.empty());
        SSShaderCall& call = *f.kit.depth[0];
        ASSERT_EQ(call.record, &f.hall().drawCalls.records[0]);
        EXPECT_EQ(call.drawRuns(), c.primitives) << c.bFaces;
        EXPECT_EQ(call.primitiveCount, c.primitives);
        ASSERT_EQ(draws().size(), c.counts.size()) << c.bFaces;
        for (size_t i = 0; i < c.counts.size(); ++i) {
            EXPECT_EQ(draws()[i].mode, GLenum(GL_TRIANGLES));
            EXPECT_EQ(draws()[i].count, c.counts[i]) << c.bFaces << " draw " << i;
        }
        EXPECT_EQ(draws()[0].indices, call.record->runStarts[4]);
        if (c.counts.size() == 2) {
            EXPECT_EQ(draws()[1].indices, call.record->runStarts[8]);
        }
        // A later draw keeps the first draw's count.
        call.primitiveCount = 2;
        call.drawRuns();
        EXPECT_EQ(call.primitiveCount, 2);
    }
}

TEST_F(StaticCalls, ALightQueuesCallsOverTheGroupsItCollectedAndEmptiesTheCollection) {
    ASSERT_TRUE(read);
    for (int32_t i = 0; i < hall().drawCalls.callCount; ++i)
        hall().drawCalls.records[i].material = reinterpret_cast<s_Material*>(&gMaterials[1]);
    room(0).screenRect = {1, 2, 3, 4};
    seeRooms();
    Light light;
    light.forward[9] = 7.0f;  // reaches group B only
    light.reverse[9] = -7.0f;
    light.radius = 1.5f;
    r_LightData data(&light, r_LightData::kAdded);
    data.scissorRect = {0, 0, 100, 100};
    float box[6];
    const float none[4] = {0, 0, 0, -1};
    ASSERT_TRUE(scene.collectLightGroups(data, room(0), none, 0, box));
    EXPECT_EQ(hall().screenRect, (ScreenRect{1, 2, 3, 4}));
    scene.queueLightCalls(data);
    ASSERT_EQ(data.roomGroups.size(), 1u);
    EXPECT_TRUE(data.roomGroups.begin()->second.empty()) << "the collection is emptied, its entry kept";
    renderqueue::flushQueue(nullptr);
    // Group B names calls 0 and 2.
    ASSERT_EQ(kit.lit.size(), 2u);
    std::vector<int32_t> numbers = callNumbers(kit.lit, hall());
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int32_t>{0, 2}));
    for (const SSShaderCall* c : kit.lit) {
        ASSERT_NE(c->screenRect(), nullptr);
        EXPECT_EQ(c->screenRect()->x1, 3);
        EXPECT_EQ(c->entries[0], &group(1).entries[c->record == &hall().drawCalls.records[0] ? 0 : 1]);
        EXPECT_EQ(c->entries[1], nullptr);
    }
    // Nothing is left to queue a second time.
    kit.lit.clear();
    scene.queueLightCalls(data);
    renderqueue::flushQueue(nullptr);
    EXPECT_TRUE(kit.lit.empty());
}

TEST_F(StaticCalls, TheDrawCountsPrimitivesAndAddsSelfIlluminationAndEdges) {
    ASSERT_TRUE(read);
    hall().drawCalls.records[1].materialFlags |= 0x1000;
    // The scene began two seconds ago on the game clock.
    const u_Clock* clock = gClockSlots[kClockGame];
    ASSERT_NE(clock, nullptr);
    owner.createdAt = u_Clock_sample(kClockGame) - u_Time(std::lround(2.0 * clock->ticksPerSecond));
    seeRooms();
    scene.ambientPass();
    ASSERT_EQ(kit.depth.size(), 5u);
    SSShaderCall& plain = *kit.depth[0];
    SSShaderCall& glowing = *kit.depth[1];
    EXPECT_EQ(glowing.passClass(), 0);
    EXPECT_NEAR(glowing.time(), 2.0f, 0.5f);

    uint32_t& drawn = rcore::state().statistics[3];
    const uint32_t before = drawn;
    plain.draw();
    EXPECT_EQ(drawn, before) << "nothing is counted before the first draw of the runs";
    plain.drawRuns();
    plain.draw();
    EXPECT_EQ(drawn, before + 6);
    EXPECT_EQ(kit.selfIllum, 0);

    SceneParams::instance().renderTriEdges = 1;
    glowing.draw();
    SceneParams::instance().renderTriEdges = 0;
    EXPECT_EQ(kit.selfIllum, 1);
    EXPECT_NEAR(kit.selfIllumTime, 2.0, 0.5);
    EXPECT_EQ(kit.edges, "010 ");
    // Without an opaque layer the call is drawn with its material's own
    // layers, unless it glows.
    glowing.record->materialFlags |= 0x8;
    EXPECT_EQ(glowing.passClass(), 12);
    glowing.draw();
    EXPECT_EQ(kit.layered, 0);
    glowing.record->materialFlags &= ~0x1000u;
    glowing.draw();
    EXPECT_EQ(kit.layered, 1);
    EXPECT_EQ(kit.selfIllum, 2);
}

TEST_F(StaticCalls, AFullFrameArenaQueuesNothingAndKeepsItsTop) {
    ASSERT_TRUE(read);
    seeRooms();
    ASSERT_NE(frameArena.take(frameArena.remaining() - 12), nullptr);
    uint8_t* top = frameArena.cursor();
    LogCapture log;
    scene.ambientPass();
    EXPECT_TRUE(kit.depth.empty());
    EXPECT_EQ(frameArena.cursor(), top);
    EXPECT_EQ(LogCapture::lines().size(), 1u) << "the pass stops at the first refusal";
    EXPECT_NE(LogCapture::find("^1frame memory used up"), "");
}

}  // namespace
