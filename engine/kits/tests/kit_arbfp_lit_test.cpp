// The fragment-program kit's light passes against the recording GL table:
// the attenuation vector every light sets for itself, the program a mask
// pass binds, and the lighting classes each with its program and state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/kits/kit_arbfp.h"
#include "engine/kits/tests/kit_test_support.h"
#include "engine/scene/light_data.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/render_view.h"
#include "engine/render/scene_params.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/runtime.h"

namespace {

// Shared by programs and lists and not reset between tests, so expectations ask the kit for its
// names instead of writing numbers down.
GLuint gLastName = 0;
void genNames(GLsizei n, GLuint* names) {
    for (GLsizei i = 0; i < n; ++i) names[i] = ++gLastName;
}
// Ignores the requested count and hands out a single name.
GLuint genList(GLsizei) { return 100 + ++gLastName; }
void callList(GLuint list) { events().push_back("list " + std::to_string(list)); }
// Any target other than the vertex program's is recorded as "fp".
void bindProgram(GLenum target, GLuint program) {
    events().push_back((target == GL_VERTEX_PROGRAM_ARB ? "vp " : "fp ") + std::to_string(program));
}
void envParameter(GLenum, GLuint index, const GLfloat* v) {
    char text[96];
    // %g keeps six significant digits, enough to print 1/256 exactly as 0.00390625.
    std::snprintf(text, sizeof text, "env%u %g %g %g %g", index, double(v[0]), double(v[1]), double(v[2]),
                  double(v[3]));
    events().push_back(text);
}
// Records x alone; the expectations read the gloss from it.
void localParameter(GLenum, GLuint index, GLfloat x, GLfloat, GLfloat, GLfloat) {
    char text[48];
    std::snprintf(text, sizeof text, "local%u %g", index, double(x));
    events().push_back(text);
}

// Builds a complete fragment-program kit over the recording GL table and makes it the current one,
// with a 64 by 64 view and an empty queue. The globals it replaces are saved first and put back by
// the destructor.
class FragmentProgramLight : public testing::Test {
protected:
    FragmentProgramLight()
        : savedKit_(renderKit), savedBuffers_(bufferManager), savedFlags_(SceneParams::instance().flags) {
        std::filesystem::create_directories(folder_.file("render/ati/r300"));
        for (const char* name : {"renderz.vp1", "illum_mask.vp1", "diffuse.vp1", "self_illum.vp1",
                                 "shadow_volume_scale.vp1", "shadow_volume_plane.vp1", "diffspec.vp1",
                                 "illum_mask.fp1", "illum_mask_spot.fp1", "diffuse.fp1", "bump_diffuse.fp1",
                                 "diffspec.fp1", "bump_diffspec.fp1", "bump_diff_alpha_spec.fp1"})
            std::ofstream(folder_.file(std::string("render/ati/r300/") + name)) << "!!ARBfp1.0\nEND\n";
        vorn_set_game_path(folder_.path().c_str());
        // The name generators must be in place before the kit is constructed, as its programs and
        // lists get their names there. The recording hooks below can follow, since only later
        // calls matter.
        vgl->glGenProgramsARB = genNames;
        vgl->glGenLists = genList;
        kit_ = new MarkedKit<r_R300RenderKit>;
        vgl->glCallList = callList;
        vgl->glBindProgramARB = bindProgram;
        vgl->glProgramEnvParameter4fvARB = envParameter;
        vgl->glProgramLocalParameter4fARB = localParameter;
        recordStateCalls();
        renderKit = kit_;
        bufferManager = &buffers_;
        // Assigns the whole word, so every other flag is off and no shadow volumes mix into the
        // recorded events.
        SceneParams::instance().flags = SceneParams::kNoShadows;
        renderView.left = renderView.top = -32;
        renderView.right = renderView.bottom = 32;
        renderqueue::clearQueue();
        // Drops whatever the set-up recorded, so each test starts from an empty log.
        events().clear();
    }
    // The kit is deleted here, in the body, while the recording GL table and the buffers still
    // exist; the members are destroyed only afterwards.
    ~FragmentProgramLight() override {
        renderqueue::clearQueue();
        delete kit_;
        renderKit = savedKit_;
        bufferManager = savedBuffers_;
        SceneParams::instance().flags = savedFlags_;
        vorn_set_game_path("");
    }
    // The light record keeps a pointer to the lamp, so the lamp must outlive its use. The
    // rectangle lies inside the fixture's view, which reaches 32 to the right and down.
    static void place(Light& lamp, r_LightData& light, float radius, uint8_t mode) {
        lamp.radius = radius;
        lamp.attenuation = mode;
        light.light = &lamp;
        light.scissorRect = {0, 0, 20, 20};
    }
    // The events of the light passes (or all events) that start with one
    // of the prefixes.
    static std::vector<std::string> only(const std::vector<std::string>& prefixes, bool inLights = true) {
        // The outer loop runs over the events, so the result keeps the order of recording whatever
        // the order of the prefixes. An event that matched two prefixes would be listed twice.
        std::vector<std::string> out;
        for (const std::string& e : inLights ? litEvents() : seen())
            for (const std::string& p : prefixes)
                if (e.rfind(p, 0) == 0) out.push_back(e);
        return out;
    }
    std::string list(r_R300RenderKit::FragmentState s) const { return "list " + std::to_string(kit_->fragmentList(s)); }
    std::string vp(r_R300RenderKit::VertexProgram p) const { return "vp " + std::to_string(kit_->vertexProgram(p)); }

    ScratchFolder folder_{"kit-light"};
    RecordingGL gl_{"GL_ARB_multitexture GL_ARB_vertex_program GL_ARB_fragment_program"};
    RecordingBuffers buffers_;
    // Owned by the fixture and deleted in its destructor.
    MarkedKit<r_R300RenderKit>* kit_ = nullptr;
    r_RenderKit* savedKit_;
    r_BufferManager* savedBuffers_;
    uint32_t savedFlags_;
};

TEST(FragmentProgramKitAttenuation, EveryModeAndRangeGivesItsOwnVector) {
    struct Case {
        uint8_t mode;
        float range;
        float want[4];
    };
    // The first component is 1 / range squared: range 16 gives 1/256 and range 8 gives 1/64. Mode
    // 1 moves the 1 from the last component to the second; modes 0, 2 and 7 share one form. Zero
    // and negative ranges give the zero vector, and so does 1e-30, whose square is too small for a
    // float.
    const Case cases[] = {
        {0, 16, {1.0f / 256, 0, -5, 1}},  {1, 16, {1.0f / 256, 1, -5, 0}}, {2, 16, {1.0f / 256, 0, -5, 1}},
        {7, 8, {1.0f / 64, 0, -5, 1}},    {0, 0, {0, 0, 0, 0}},            {1, -3, {0, 0, 0, 0}},
        {0, 1e-30f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Light lamp;
        lamp.radius = c.range;
        lamp.attenuation = c.mode;
        // Filled with a value no case expects, so a component left unwritten fails the test.
        float got[4] = {9, 9, 9, 9};
        r_R300RenderKit::attenuationVector(lamp, got);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], c.want[i]) << "mode " << int(c.mode) << " range " << c.range;
    }
}

// Two lights in a row with different ranges show that the second does not inherit the vector of
// the first: 16 gives 1/256 = 0.00390625 and 4 gives 1/16 = 0.0625.
TEST_F(FragmentProgramLight, EveryLightWritesItsOwnAttenuation) {
    ASSERT_TRUE(kit_->complete());
    Light wide, narrow;
    r_LightData first, second;
    place(wide, first, 16, 0);
    place(narrow, second, 4, 2);
    kit_->beginLight(&first);
    kit_->endLight();
    kit_->beginLight(&second);
    kit_->endLight();
    EXPECT_EQ(only({"env"}), (std::vector<std::string>{"env0 0.00390625 0 -5 1", "env0 0.0625 0 -5 1"}));
    events().clear();
    kit_->beginLight(nullptr);
    EXPECT_EQ(events(), (std::vector<std::string>{"<light"})) << "a light without a record is only remembered";
}

TEST_F(FragmentProgramLight, AMaskPassBindsTheProgramItsLightNeeds) {
    s_Material* filter = makeMaterial("lamp", {"mask"});
    s_Material* m = makeMaterial("m", {"base"});
    ShaderCallRecord record = recordOf(m);
    Call call("call", &record, 5);
    // A cone angle of 0 means a point light, and any other value here a spot; only the mask's
    // fragment list may differ between the two rounds.
    for (float cone : {0.0f, 0.5f}) {
        Light lamp;
        lamp.coneAngle = cone;
        r_LightData light;
        place(lamp, light, 16, 0);
        light.material = filter;
        events().clear();
        kit_->beginScene();
        renderqueue::queueLit(&call, &light);
        renderqueue::flushQueue(nullptr);
        const std::string mask =
            list(cone == 0.0f ? r_R300RenderKit::kIllumMaskPoint : r_R300RenderKit::kIllumMaskSpot);
        // The call is drawn twice. The first draw writes the light's mask into destination alpha
        // alone (colour mask 0001, blending ONE ZERO); the second adds the lit colour scaled by
        // that alpha (DST_ALPHA ONE) and leaves alpha untouched. Swapping the two would light the
        // surface with a stale mask.
        EXPECT_EQ(only({"glBlendFunc", "glColorMask", "vp", "list", "draw"}),
                  (std::vector<std::string>{"glBlendFunc DST_ALPHA ONE", "glColorMask 1110",
                                            vp(r_R300RenderKit::kIllumMask), mask, "glColorMask 0001",
                                            "glBlendFunc ONE ZERO", "draw call", "glColorMask 1110",
                                            "glBlendFunc DST_ALPHA ONE", vp(r_R300RenderKit::kDiffuseVP),
                                            list(r_R300RenderKit::kDiffuse), "draw call", "glColorMask 1111"}))
            << "cone " << cone;
        light.material = nullptr;  // not the material manager's
    }
    delete filter;
    delete m;
}

TEST_F(FragmentProgramLight, MaterialsAreDrawnByClassEachWithItsProgramsOnce) {
    struct Kind {
        const char* name;
        float gloss;
        uint32_t bumpFlags;  // 0: no bump layer
    };
    // Given in the reverse of the order they are drawn in.
    const Kind kinds[] = {{"diffuse", 0.0f, 0},
                          {"bump diffuse", 0.0f, s_MaterialLayer::kBump},
                          {"specular", 0.25f, 0},
                          {"bump specular", 0.5f, s_MaterialLayer::kBump},
                          {"alpha specular, no gloss", 0.0f, s_MaterialLayer::kBump | s_MaterialLayer::kAlphaSpecular}};
    std::vector<s_Material*> materials;
    std::vector<ShaderCallRecord> records;
    std::vector<Call*> calls;
    // The calls keep pointers into this vector, so it must not reallocate while it grows.
    records.reserve(std::size(kinds));
    for (const Kind& k : kinds) {
        s_Material* m = makeMaterial(k.name, {"base"});
        m->glossiness = k.gloss;
        if (k.bumpFlags) {
            m->bumpLayer = new NamedLayer("bump");
            addLayerRef(m->bumpLayer);
            m->bumpLayer->flags = k.bumpFlags;
        }
        materials.push_back(m);
        records.push_back(recordOf(m));
        calls.push_back(new Call(k.name, &records.back(), 5));
    }
    Light lamp;
    r_LightData light;
    place(lamp, light, 16, 0);
    kit_->beginScene();
    // Queued from diffuse to alpha specular, so the expected order can only come from sorting in
    // the queue or the kit, not from the order of arrival.
    for (Call* c : calls) renderqueue::queueLit(c, &light);
    renderqueue::flushQueue(nullptr);
    using K = r_R300RenderKit;
    // Each vertex program appears once for all the classes that share it: one for the three
    // specular kinds, one for the two diffuse kinds. Local parameter 0 carries each specular
    // material's gloss, and the diffuse kinds set none.
    EXPECT_EQ(only({"vp", "list", "local", "draw"}),
              (std::vector<std::string>{vp(K::kDiffSpecVP), list(K::kBumpDiffAlphaSpec), "local0 0",
                                        "draw alpha specular, no gloss", list(K::kBumpDiffSpec), "local0 0.5",
                                        "draw bump specular", list(K::kDiffSpec), "local0 0.25", "draw specular",
                                        vp(K::kDiffuseVP), list(K::kBumpDiffuse), "draw bump diffuse",
                                        list(K::kDiffuse), "draw diffuse"}));
    for (Call* c : calls) delete c;
    for (s_Material* m : materials) delete m;
}

TEST_F(FragmentProgramLight, SelfIlluminationDrawsItsLayerOnceAfterTheLights) {
    s_Material* glowing = makeMaterial("glowing", {"base"});
    glowing->selfIllumLayer = new NamedLayer("glow");
    addLayerRef(glowing->selfIllumLayer);
    s_Material* plain = makeMaterial("plain", {"base"});
    ShaderCallRecord lit = recordOf(glowing, 0x1000), dark = recordOf(plain, 0x1000);
    Call call("glowing", &lit, 5), other("plain", &dark, 5);
    kit_->beginScene();
    // Leaves only what the two self-illumination calls record.
    events().clear();
    kit_->drawSelfIllumination(&call);
    kit_->drawSelfIllumination(&other);
    // The false asks for all events, because this drawing happens outside the light passes.
    // Blending is off and all four channels are written, and the draw appears once, for the
    // glowing call alone.
    EXPECT_EQ(only({"vp", "bind", "glDisable BLEND", "glColorMask", "positions", "texcoords", "draw"}, false),
              (std::vector<std::string>{"positions 5+0", "texcoords 7+0", vp(r_R300RenderKit::kSelfIllum),
                                        "bind glow", "glDisable BLEND", "glColorMask 1111", "draw glowing"}))
        << "a material without a self-illumination layer draws nothing";
    delete glowing;
    delete plain;
}

}  // namespace
