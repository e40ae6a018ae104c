// World frames through a recording kit and the recording GL table: the
// order of the passes, what the camera's rooms let through, which lights
// are drawn and which meshes they light, and the render switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/render/frame_arena.h"
#include "engine/render/render_kit.h"
#include "engine/render/texture_factory.h"
#include "engine/render/texture_slots.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/render/vertex_buffer_local.h"
#include "engine/scene/flare.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/mesh_records.h"
#include "engine/scene/r_room.h"
#include "engine/scene/render_queue.h"
#include "engine/render/scene_params.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/shared/light.h"
#include "engine/scene/tests/level_fixture.h"
#include "engine/scene/tests/mesh_fixture.h"
#include "tests/support/scene_camera.h"
#include "engine/scene/tests/world_level.h"
#include "engine/scene/world.h"

namespace {

std::vector<std::string>& events() { return RecordingGL::calls(); }

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class PassKit final : public r_RenderKit {
public:
    void beginScene() override { events().push_back("beginScene"); }
    void endScene() override { events().push_back("endScene"); }
    void setActive(bool) override {}
    void selectTextureUnit(int32_t) override {}
    void bindLayer(s_MaterialLayer*) override {}
    void bindLayerTexture(s_MaterialLayer*) override {}
    void drawLayered(ShaderCallInstance*) override {}
    void beginDepthPass() override { events().push_back("beginDepthPass"); }
    bool drawDepth(ShaderCallInstance*) override {
        events().push_back("depth");
        return true;
    }
    void endDepthPass() override { events().push_back("endDepthPass"); }
    void beginLight(r_LightData*) override { events().push_back("beginLight"); }
    void drawLit(s_Material**) override { events().push_back("lit"); }
    void endLight() override { events().push_back("endLight"); }
    void drawSelfIllumination(ShaderCallInstance*) override {}
    bool beginShadows(r_LightData*) override {
        events().push_back("beginShadows");
        return true;
    }
    void drawShadowVolume(RenderShadowParams*) override { events().push_back("volume"); }
    void endShadows() override { events().push_back("endShadows"); }
    void drawEdges(ShaderCallInstance*, float, float, float) override {}
};

const char* kBlock =
    "mesh\nsubmesh 0 0 0\nlist scalls\ncall\nv 0 0 0\nv 1 0 0\nv 1 1 0\nrun 0 1 2\n"
    "modelinfo bounds 0 0 0 1 1 1 lighting 2\n";

// The test level read into a World under the recording kit, with a mesh
// instance of its own standing in the hall.
class WorldFrame : public testing::Test {
protected:
    WorldFrame() : level_(worldlevel::level()), blockPack_(kBlock) {
        savedKit_ = renderKit;
        renderKit = &kit_;
        savedManager_ = bufferManager;
        bufferManager = &manager_;
        savedFlags_ = SceneParams::instance().flags;
        SceneParams::instance().flags = 0;
        renderqueue::clearQueue();
        EXPECT_TRUE(meshTable().loadPack(blockPack_.archive(), "block", nullptr));
        mesh_ = meshTable().newInstance("block", 0, nullptr);
        EXPECT_NE(mesh_, nullptr);
        mesh_->setLightingLevel(2);
        placeBlock(4, 4);
        EXPECT_TRUE(world_.read(level_.archive()));
    }
    ~WorldFrame() override {
        world_.resetFixedScene();
        delete mesh_;
        meshTable().unload("block");
        renderqueue::clearQueue();
        renderKit = savedKit_;
        bufferManager = savedManager_;
        SceneParams::instance().flags = savedFlags_;
    }

    void placeBlock(float x, float z) {
        const float f[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, z}, r[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -x, 0, -z};
        mesh_->getSubMesh(0)->SetTransform(f, r);
    }

    // One frame from the eye looking along the direction, with the block
    // inserted and the given lights added; the kit's and the queue's
    // events, GL calls left out.
    std::string frame(const float* eye, const float* ahead, std::vector<Light*> lights = {}, bool insert = true) {
        world_.startConstruct();
        world_.resetDynamicScene();
        if (insert) world_.insertMesh(mesh_);
        for (Light* l : lights) world_.addLight(l);
        world_.finishConstruct();
        SceneCamera cam(eye, ahead);
        events().clear();
        EXPECT_TRUE(world_.beginRender(cam.camera));
        EXPECT_TRUE(world_.rendering);
        afterBegin_ = world_.visibleMeshes;
        world_.render();
        EXPECT_FALSE(world_.rendering);
        std::string out;
        for (const std::string& e : events())
            if (e.rfind("gl", 0) != 0) out += (out.empty() ? "" : ", ") + e;
        return out;
    }

    const float hallEye_[3] = {2, 2, 5}, alongX_[3] = {1, 0, 0};
    RecordingGL gl_;
    PassKit kit_;
    r_LocalBufferManager manager_;
    BuiltLevel level_;
    BuiltPack blockPack_;
    World world_;
    MeshInstance* mesh_ = nullptr;
    std::vector<MeshInstance*> afterBegin_;
    r_RenderKit* savedKit_;
    r_BufferManager* savedManager_;
    uint32_t savedFlags_;
};

// A level's flares are drawn with the rooms the camera sees, and not with
// the static scene switched off.
TEST_F(WorldFrame, FlaresOfTheRoomsSeenAreDrawn) {
    // The fringe's gradient lives while a texture factory does.
    textureFactory = new TextureFactory;
    createFlareGradient();
    auto flareDraws = [] { return std::count(events().begin(), events().end(), std::string("glDrawArrays")); };
    frame(hallEye_, alongX_);
    const auto without = flareDraws();
    BuiltLevel flared(worldlevel::level() + "flare 0 size 1 : 5 1 9  6 1 9  6 2 9\n");
    ASSERT_TRUE(flared.ok());
    ASSERT_TRUE(world_.read(flared.archive()));
    ASSERT_EQ(world_.staticScene->roomFlares[0].size(), 1u);
    frame(hallEye_, alongX_);
    EXPECT_EQ(flareDraws(), without + 1);
    SceneParams::instance().flags = SceneParams::kNoStaticScene;
    frame(hallEye_, alongX_);
    EXPECT_EQ(flareDraws(), 0);
    releaseFlareGradient();
    rcore::releaseStockTextures();
    delete textureFactory;
    textureFactory = nullptr;
}

TEST_F(WorldFrame, PassesComeInOrder) {
    uint8_t* arena = frameArena.cursor();
    const std::string seen = frame(hallEye_, alongX_);
    // The scene starts, the ambient calls reach the depth buffer as they
    // are queued, then each of the four fixed lights (two of the rooms, two
    // of the crates) draws once, and the scene ends.
    std::string shape = seen;
    for (size_t at; (at = shape.find("depth, depth")) != std::string::npos;) shape.erase(at, 7);
    EXPECT_EQ(count(shape, "beginShadows, endShadows, beginLight"), 3) << "the three lights that cast shadows";
    for (size_t at; (at = shape.find("beginShadows, endShadows, ")) != std::string::npos;) shape.erase(at, 26);
    EXPECT_EQ(shape, "beginScene, beginDepthPass, depth, endDepthPass, beginLight, lit, endLight, beginLight, lit, "
                     "endLight, beginLight, lit, endLight, beginLight, lit, endLight, endScene");
    EXPECT_EQ(frameArena.cursor(), arena) << "the frame gives its arena memory back";
    // The frame's marks are reset.
    EXPECT_EQ(mesh_->frameFlags[1], 0);
    EXPECT_EQ(mesh_->attachedLight, nullptr);
    EXPECT_EQ(mesh_->screenRect, kEmptyRect);
}

TEST_F(WorldFrame, OnlyLightsThatCastShadowsGetAShadowStage) {
    EXPECT_EQ(count(frame(hallEye_, alongX_), "beginShadows"), 3);
    world_.getFixedLight(0)->flags = 0;
    EXPECT_EQ(count(frame(hallEye_, alongX_), "beginShadows"), 2) << "the lamp casts none now";
    SceneParams::instance().flags = SceneParams::kNoShadows;
    EXPECT_EQ(count(frame(hallEye_, alongX_), "beginShadows"), 0) << "shadows switched off";
}

TEST_F(WorldFrame, TheCameraSeesBothRoomsAndEachLightOnce) {
    frame(hallEye_, alongX_);
    v_RoomGraph& graph = *world_.getRoomGraph();
    ASSERT_EQ(graph.visibleRooms.size(), 2u);
    // Both rooms list all four fixed lights; each is drawn once.
    EXPECT_EQ(world_.visibleLights.size(), 4u);
    for (Light* l : world_.visibleLights) EXPECT_EQ(l->visibleIndex, -1);
    // The crate in the hall, the one in the side room and the block.
    EXPECT_EQ(afterBegin_.size(), 2u) << "map objects are found at the start";
    EXPECT_EQ(world_.visibleMeshes.size(), 3u);

    world_.getFixedLight(1)->flags = Light::kNeverDrawn;
    frame(hallEye_, alongX_);
    EXPECT_EQ(world_.visibleLights.size(), 3u) << "a never-drawn light";
    EXPECT_EQ(std::count(world_.visibleLights.begin(), world_.visibleLights.end(), world_.getFixedLight(1)), 0);
}

TEST_F(WorldFrame, TheVisibleRegionIsWidenedByTheLargestDynamicRadius) {
    frame(hallEye_, alongX_);
    // The lights' cubes reach from -15 (lamp, radius 20) and the region
    // grows by 512 without dynamic lights.
    EXPECT_FLOAT_EQ(world_.visibleRegion[0], -15.0f - 512.0f);
    Light big;
    big.radius = 800;
    big.forward[9] = 5, big.forward[10] = 2, big.forward[11] = 5;
    frame(hallEye_, alongX_, {&big});
    EXPECT_FLOAT_EQ(world_.visibleRegion[0], -15.0f - 800.0f);
    EXPECT_EQ(world_.visibleLights.back(), &big) << "inside the region: drawn";
    big.releaseCallback();
}

// The game begins a frame before it builds the frame's lights, so the
// lights of the last build may be gone by then (an effect ended by the
// network): the next begin reads nothing of them.
TEST_F(WorldFrame, TheNextBeginReadsNoLightOfTheLastBuild) {
    auto* big = new Light;
    big->radius = 800;
    big->forward[9] = 5, big->forward[10] = 2, big->forward[11] = 5;
    frame(hallEye_, alongX_, {big});
    big->releaseCallback();
    delete big;
    SceneCamera cam(hallEye_, alongX_);
    ASSERT_TRUE(world_.beginRender(cam.camera));
    EXPECT_FLOAT_EQ(world_.visibleRegion[0], -15.0f - 800.0f) << "the reach of the lights as they were added";
    world_.startConstruct();
    world_.resetDynamicScene();
    world_.finishConstruct();
    world_.render();
    frame(hallEye_, alongX_);
    EXPECT_FLOAT_EQ(world_.visibleRegion[0], -15.0f - 512.0f) << "a build without dynamic lights";
}

TEST_F(WorldFrame, LightingLevelsZeroAndFourAreNeverLit) {
    // Without the crates and the static scene only the block could be lit.
    SceneParams::instance().flags = SceneParams::kNoMapObjects | SceneParams::kNoStaticScene;
    EXPECT_NE(frame(hallEye_, alongX_).find("beginLight"), std::string::npos);
    for (int32_t level : {0, 4}) {
        mesh_->setLightingLevel(level);
        const std::string seen = frame(hallEye_, alongX_);
        EXPECT_EQ(seen.find("beginLight"), std::string::npos) << "level " << level << ": " << seen;
        EXPECT_NE(seen.find("depth"), std::string::npos) << "still in the ambient pass";
    }
}

TEST_F(WorldFrame, SwitchesCutMeshesOut) {
    struct Case {
        uint32_t flags;
        size_t visible;
    } cases[] = {{0, 3}, {SceneParams::kNoMapObjects, 1}, {SceneParams::kNoMeshes, 0}};
    for (const Case& c : cases) {
        SceneParams::instance().flags = c.flags;
        const std::string seen = frame(hallEye_, alongX_);
        EXPECT_EQ(world_.visibleMeshes.size(), c.visible) << "flags " << c.flags;
        if (c.visible == 0) {
            EXPECT_EQ(seen.find("depth"), std::string::npos) << seen;
        }
    }
}

TEST_F(WorldFrame, FromTheSideRoomTheHallShowsThroughThePortal) {
    const float eye[3] = {18, 2, 5}, back[3] = {-1, 0, 0};
    frame(eye, back);
    EXPECT_EQ(std::count(world_.visibleMeshes.begin(), world_.visibleMeshes.end(), mesh_), 1);
    placeBlock(4, 1);
    frame(eye, back);
    v_RoomGraph& graph = *world_.getRoomGraph();
    ASSERT_EQ(graph.visibleRooms.size(), 2u);
    EXPECT_EQ(graph.visibleRooms[0]->index, 1);
    auto* hall = static_cast<r_Room*>(graph.visibleRooms[1]);
    // The portal 8 away: z 4..6 gives x within ±4, y 0..4 within ±8.
    EXPECT_NEAR(hall->screenRect.x0, -4, 1);
    EXPECT_NEAR(hall->screenRect.x1, 4, 1);
    EXPECT_NEAR(hall->screenRect.y1, 8, 1);
    // Now the block stands in the hall outside the portal's view.
    EXPECT_EQ(std::count(world_.visibleMeshes.begin(), world_.visibleMeshes.end(), mesh_), 0);
}

}  // namespace

namespace {

TEST_F(WorldFrame, AMeshBehindTheCameraThrowsItsShadowIntoTheView) {
    // The block behind the eye, a light behind the block: the shadow falls
    // ahead, into what the camera sees, so the block is listed for its
    // shadow alone.
    SceneParams::instance().flags = SceneParams::kNoMapObjects;
    placeBlock(1, 4.5f);
    const float eye[3] = {2.6f, 1, 5};
    Light behind;
    behind.radius = 15;
    const float back[3] = {0.5f, 0.5f, 5}, front[3] = {6, 0.5f, 5};
    for (int k = 0; k < 3; ++k) behind.forward[9 + k] = back[k];
    frame(eye, alongX_, {&behind});
    EXPECT_EQ(std::count(world_.visibleMeshes.begin(), world_.visibleMeshes.end(), mesh_), 0);
    EXPECT_EQ(std::count(world_.shadowOnlyMeshes.begin(), world_.shadowOnlyMeshes.end(), mesh_), 1);
    EXPECT_EQ(mesh_->frameFlags[0], 0) << "reset at the end of the frame";

    // With the light ahead of the block the shadow falls behind it.
    for (int k = 0; k < 3; ++k) behind.forward[9 + k] = front[k];
    frame(eye, alongX_, {&behind});
    EXPECT_EQ(std::count(world_.shadowOnlyMeshes.begin(), world_.shadowOnlyMeshes.end(), mesh_), 0);
    behind.releaseCallback();
}

}  // namespace
