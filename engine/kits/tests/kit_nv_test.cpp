// The register-combiner and ATI fragment-shader kits against the recording
// GL table: what their requirement tests ask of the driver, and what their
// set-up lists record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/kits/kit_nv.h"
#include "engine/kits/kit_r250.h"
#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/scene/light_data.h"
#include "engine/render/tests/log_capture.h"
#include "engine/render/tests/recording_gl.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/runtime.h"

namespace {

GLint gCombiners = 8;
void answerCombiners(GLenum name, GLint* out) {
    if (name == GL_MAX_GENERAL_COMBINERS_NV) *out = gCombiners;
}

TEST(OlderKitRequirements, EachMissingPieceIsNamedInOrder) {
    const std::string nv = "GL_ARB_multitexture GL_NV_register_combiners GL_NV_register_combiners2 "
                           "GL_NV_texture_shader GL_ARB_vertex_program";
    struct Case {
        std::string extensions;
        GLint combiners;
        const char* line;  // null: supported
    };
    const Case cases[] = {
        {"GL_ARB_multitexture GL_NV_texture_shader GL_ARB_vertex_program", 8,
         "NV20 failed - no NV_register_combiners"},
        {"GL_ARB_multitexture GL_NV_register_combiners GL_NV_texture_shader GL_ARB_vertex_program", 8,
         "NV20 failed - no NV_register_combiners2"},
        {"GL_ARB_multitexture GL_NV_register_combiners GL_NV_register_combiners2 GL_ARB_vertex_program", 8,
         "NV20 failed - no NV_texture_shader"},
        {"GL_ARB_multitexture GL_NV_register_combiners GL_NV_register_combiners2 GL_NV_texture_shader", 8,
         "NV20 failed - no ARB_vertex_program"},
        {nv, 2, "NV20 failed - only 2 combiners."},
        {nv, 8, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extensions + " / " + std::to_string(c.combiners));
        RecordingGL gl(c.extensions.c_str());
        gCombiners = c.combiners;
        vgl->glGetIntegerv = answerCombiners;
        LogCapture log;
        EXPECT_EQ(r_NVRenderKit::isSupported(), c.line == nullptr);
        if (c.line)
            EXPECT_TRUE(log.has(c.line));
        else
            EXPECT_TRUE(log.lines().empty());
    }
    const struct {
        const char* extensions;
        const char* line;
    } ati[] = {
        {"GL_ARB_multitexture GL_ATI_fragment_shader", "R250 failed - no ARB_vertex_program"},
        {"GL_ARB_multitexture GL_ARB_vertex_program", "R250 failed - no ATI_fragment_shader"},
        {"GL_ARB_multitexture GL_ARB_vertex_program GL_ATI_fragment_shader", nullptr},
    };
    for (const auto& c : ati) {
        SCOPED_TRACE(c.extensions);
        RecordingGL gl(c.extensions);
        LogCapture log;
        EXPECT_EQ(r_R250RenderKit::isSupported(), c.line == nullptr);
        if (c.line)
            EXPECT_TRUE(log.has(c.line));
        else
            EXPECT_TRUE(log.lines().empty());
    }
}

GLuint gNextName = 0;
void genPrograms(GLsizei n, GLuint* names) {
    for (GLsizei i = 0; i < n; ++i) names[i] = ++gNextName;
}
GLuint genLists(GLsizei) { return 500 + ++gNextName; }
GLuint genShaders(GLuint) { return 900 + ++gNextName; }

// The recording driver with the combiner kit's extensions, handing out
// program and list names.
struct CombinerGL : RecordingGL {
    CombinerGL()
        : RecordingGL("GL_ARB_multitexture GL_NV_register_combiners GL_NV_register_combiners2 "
                      "GL_NV_texture_shader GL_ARB_vertex_program") {
        vgl->glGenProgramsARB = genPrograms;
        vgl->glGenLists = genLists;
    }
};
// The same with the ATI kit's, handing out shader names too.
struct AtiShaderGL : RecordingGL {
    AtiShaderGL() : RecordingGL("GL_ARB_multitexture GL_ARB_vertex_program GL_ATI_fragment_shader") {
        vgl->glGenProgramsARB = genPrograms;
        vgl->glGenLists = genLists;
        vgl->glGenFragmentShadersATI = genShaders;
    }
};

// A game folder with the combiner kit's vertex programs (any text: the
// recording driver accepts all) and the given set-up texts.
void writeKitFolder(const ScratchFolder& folder, const char* folderName,
                    const std::vector<std::pair<std::string, std::string>>& setups) {
    std::filesystem::create_directories(folder.file(folderName));
    for (const char* name : {"renderz.vp1", "illum_mask.vp1", "diffuse.vp1", "self_illum.vp1",
                             "shadow_volume_scale.vp1", "shadow_volume_plane.vp1", "diffspec.vp1"})
        std::ofstream(folder.file(std::string(folderName) + name)) << "!!ARBvp1.0\nEND\n";
    for (const auto& [name, text] : setups) std::ofstream(folder.file(std::string(folderName) + name)) << text;
    vorn_set_game_path(folder.path().c_str());
}

std::string recordedBetween(const char* first, const char* last) {
    std::string all = " " + RecordingGL::joined() + " ";
    size_t a = all.find(std::string(" ") + first + " "), b = all.find(std::string(" ") + last + " ", a + 1);
    return a == std::string::npos || b == std::string::npos ? "" : all.substr(a + 1, b - a + std::strlen(last));
}

TEST(CombinerKit, SetUpTextsAreRecordedIntoTheirListsAndAFaultyTextLeavesTheKitOut) {
    ScratchFolder folder("nv-kit");
    // Only a combiner text for diffuse, only a shader text for the spot
    // filter; the rest missing, which a list may be.
    writeKitFolder(folder, "render/nvidia/",
                   {{"diffuse.rcp", "!!RC1.0\nout.rgb = tex3 * col0;\n"},
                    {"illum_mask_spot_tex.tsp", "!!TS1.0\ntexture_2d();\npass_through();\n"}});
    CombinerGL gl;
    {
        LogCapture log;
        RecordingGL::calls().clear();
        r_NVRenderKit kit;
        EXPECT_TRUE(kit.complete());
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
        for (int l = 0; l < r_NVRenderKit::kSetupListCount; ++l)
            EXPECT_NE(kit.setupList(r_NVRenderKit::SetupList(l)), 0u);
        // Eight lists in the kit's order; the combiner text inside the
        // fourth, the shader text inside the third.
        std::string calls = RecordingGL::joined();
        size_t lists = 0;
        for (size_t p = calls.find("glNewList"); p != std::string::npos; p = calls.find("glNewList", p + 1)) ++lists;
        EXPECT_EQ(lists, 8u);
        EXPECT_NE(calls.find("glNewList glActiveTextureARB glTexEnvi"), std::string::npos);
        EXPECT_NE(calls.find("glNewList glCombinerParameteriNV"), std::string::npos);
        RecordingGL::calls().clear();
    }
    EXPECT_NE(RecordingGL::joined().find("glDeleteLists"), std::string::npos);

    std::ofstream(folder.file("render/nvidia/diffspec.rcp")) << "!!RC1.0\n{ rgb { spare0 = tex9; } }\n";
    LogCapture log;
    r_NVRenderKit kit;
    EXPECT_FALSE(kit.complete());
    EXPECT_TRUE(log.has("Error loading set-up diffspec.rcp"));
    EXPECT_TRUE(log.has("diffspec.rcp: line 2: unknown register 'tex9' near ';'"));
    vorn_set_game_path("");
}

int countOf(const char* name) {
    int n = 0;
    for (const std::string& call : RecordingGL::calls()) n += call == name;
    return n;
}

// The kit's caching: one vertex program and one set-up per group, none
// again while in force, and both again after shadow volumes.
TEST(CombinerKit, EachGroupSetsItsProgramAndSetUpOnceAndAgainAfterShadows) {
    ScratchFolder folder("nv-passes");
    writeKitFolder(folder, "render/nvidia/", {{"diffuse.rcp", "!!RC1.0\nout.rgb = tex3 * col0;\n"}});
    CombinerGL gl;
    r_NVRenderKit kit;
    ASSERT_TRUE(kit.complete());
    s_Material matte("matte"), dull("dull"), shiny("shiny");
    shiny.glossiness = 0.5f;
    Light lamp;
    r_LightData light;
    light.light = &lamp;
    s_Material* diffuseOnly[] = {&matte, &dull, nullptr};
    s_Material* mixed[] = {&matte, &shiny, nullptr};
    const struct {
        s_Material** set;
        bool shadowsBefore;
        int programs, lists, glosses;
    } lights[] = {
        {diffuseOnly, false, 1, 1, 0},  // "diffuse.vp1" and the "diffuse" list once for both
        {diffuseOnly, false, 0, 0, 0},  // still in force
        {diffuseOnly, true, 1, 1, 0},   // the volumes bound their own programs
        {mixed, false, 2, 2, 1},        // specular first, then diffuse
    };
    kit.beginScene();
    for (const auto& l : lights) {
        if (l.shadowsBefore) {
            EXPECT_TRUE(kit.beginShadows(&light));
            kit.endShadows();
        }
        kit.beginLight(&light);
        RecordingGL::calls().clear();
        kit.drawLit(l.set);
        EXPECT_EQ(countOf("glBindProgramARB"), l.programs);
        EXPECT_EQ(countOf("glCallList"), l.lists);
        EXPECT_EQ(countOf("glCombinerParameterfvNV"), l.glosses);
        kit.endLight();
    }
    kit.endScene();
    vorn_set_game_path("");
}

std::vector<GLuint>& calledLists() {
    static std::vector<GLuint> all;
    return all;
}
void callList(GLuint list) { calledLists().push_back(list); }
float gConstant[4] = {};
void setConstant(GLuint, const GLfloat* value) { std::copy(value, value + 4, gConstant); }

// Which set-up a material gets: a bump layer whose alpha is the gloss
// takes the gloss-alpha set-up even on a material that is not glossy; a
// glossy material without a bump layer the specular one, whose ATI
// constant holds the highlight threshold and the gloss.
TEST(OlderKitGroups, EachMaterialGetsTheSetUpOfItsGroup) {
    ScratchFolder folder("older-groups");
    writeKitFolder(folder, "render/nvidia/", {});
    writeKitFolder(folder, "render/ati/r250/", {});
    s_Material alphaBump("alpha_bump"), glossy("glossy");
    s_glShaderLayer bump;
    bump.setFlags(s_MaterialLayer::kAlphaSpecular);
    alphaBump.bumpLayer = &bump;
    glossy.glossiness = 0.25f;
    s_Material* bumpSet[] = {&alphaBump, nullptr};
    s_Material* glossySet[] = {&glossy, nullptr};
    Light lamp;
    r_LightData light;
    light.light = &lamp;
    {
        CombinerGL gl;
        r_NVRenderKit kit;
        ASSERT_TRUE(kit.complete());
        vgl->glCallList = callList;
        kit.beginScene();
        kit.beginLight(&light);
        calledLists().clear();
        kit.drawLit(bumpSet);
        EXPECT_EQ(calledLists(), std::vector<GLuint>{kit.setupList(r_NVRenderKit::kBumpDiffAlphaSpecList)});
        kit.endLight();
        kit.endScene();
        alphaBump.bumpLayer = nullptr;
    }
    AtiShaderGL gl;
    r_R250RenderKit kit;
    ASSERT_TRUE(kit.complete());
    vgl->glCallList = callList;
    vgl->glSetFragmentShaderConstantATI = setConstant;
    kit.beginScene();
    kit.beginLight(&light);
    calledLists().clear();
    kit.drawLit(glossySet);
    EXPECT_EQ(calledLists(), std::vector<GLuint>{kit.setupList(r_NVLightingKit::kDiffSpec)});
    EXPECT_EQ(std::vector<float>(gConstant, gConstant + 4), (std::vector<float>{0.875f, 0.25f, 0.0f, 0.0f}));
    kit.endLight();
    kit.endScene();
    vorn_set_game_path("");
}

TEST(AtiShaderKit, EachSetUpSwitchesItsUnitsAndBindsItsShader) {
    ScratchFolder folder("r250-kit");
    writeKitFolder(folder, "render/ati/r250/", {});
    AtiShaderGL gl;
    r_R250RenderKit kit;
    EXPECT_TRUE(kit.complete());
    EXPECT_EQ(kit.vertexProgram(r_NVLightingKit::kRenderZ), 0u);
    EXPECT_NE(kit.vertexProgram(r_NVLightingKit::kDiffSpecVP), 0u);
    for (int s = 0; s < r_NVLightingKit::kFragmentSetupCount; ++s) {
        auto setup = r_NVLightingKit::FragmentSetup(s);
        EXPECT_NE(kit.fragmentShader(setup), 0u) << s;
        EXPECT_NE(kit.setupList(setup), 0u) << s;
        // Sampling comes before arithmetic, and every shader ends with the
        // primary colour's alpha or the filter's.
        const R250Setup& code = r250Setup(setup);
        ASSERT_GT(code.count, 1);
        bool arithmetic = false;
        for (int i = 0; i < code.count; ++i) {
            bool lookup = code.code[i].kind == R250Instruction::kSample || code.code[i].kind == R250Instruction::kPass;
            EXPECT_FALSE(lookup && arithmetic) << "setup " << s << " instruction " << i;
            arithmetic |= !lookup;
        }
        EXPECT_EQ(code.code[code.count - 1].kind, R250Instruction::kAlpha);
        // A unit that is sampled has its target enabled.
        for (int i = 0; i < code.count; ++i) {
            if (code.code[i].kind == R250Instruction::kSample) {
                EXPECT_NE(code.units[code.code[i].op - GL_TEXTURE0_ARB], 0u) << "setup " << s;
            }
        }
    }
    // The first list (the point filter): 2-D on unit 0 only, then its shader.
    EXPECT_EQ(recordedBetween("glNewList", "glEndList"),
              "glNewList glActiveTextureARB glEnable glDisable glActiveTextureARB glDisable glDisable "
              "glActiveTextureARB glDisable glDisable glActiveTextureARB glDisable glDisable "
              "glBindFragmentShaderATI glEndList");
    vorn_set_game_path("");
}

GLenum gActiveUnit = GL_TEXTURE0_ARB;
std::vector<std::pair<GLenum, GLenum>>& disabledTargets() {
    static std::vector<std::pair<GLenum, GLenum>> all;
    return all;
}
void activeUnit(GLenum unit) { gActiveUnit = unit; }
void disableTarget(GLenum cap) {
    if (cap == GL_TEXTURE_2D || cap == GL_TEXTURE_CUBE_MAP_ARB) disabledTargets().push_back({gActiveUnit, cap});
}

// The ATI kit's set-ups enable 2-D and cube targets on four units; a cube
// map left on unit 1 would outrank the 2-D texture of the layered draws
// after the lights, so the light's end switches them off, and the next
// light calls its set-up again.
TEST(AtiShaderKit, TheLightsEndSwitchesTheSetUpsTargetsOff) {
    ScratchFolder folder("r250-end");
    writeKitFolder(folder, "render/ati/r250/", {});
    AtiShaderGL gl;
    r_R250RenderKit kit;
    ASSERT_TRUE(kit.complete());
    vgl->glCallList = callList;
    vgl->glActiveTextureARB = activeUnit;
    vgl->glDisable = disableTarget;
    s_Material matte("matte");
    s_Material* set[] = {&matte, nullptr};
    Light lamp;
    r_LightData light;
    light.light = &lamp;
    kit.beginScene();
    calledLists().clear();
    for (int pass = 0; pass < 2; ++pass) {
        kit.beginLight(&light);
        kit.drawLit(set);
        disabledTargets().clear();
        kit.endLight();
        for (GLenum unit = GL_TEXTURE0_ARB; unit < GL_TEXTURE0_ARB + 4; ++unit)
            for (GLenum target : {GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_CUBE_MAP_ARB)})
                EXPECT_NE(std::find(disabledTargets().begin(), disabledTargets().end(), std::make_pair(unit, target)),
                          disabledTargets().end())
                    << "unit " << unit - GL_TEXTURE0_ARB << " target " << target;
        EXPECT_EQ(gActiveUnit, GLenum(GL_TEXTURE0_ARB));
    }
    const GLuint diffuse = kit.setupList(r_NVLightingKit::kDiffuse);
    EXPECT_EQ(calledLists(), (std::vector<GLuint>{diffuse, diffuse}));
    kit.endScene();
    vorn_set_game_path("");
}

}  // namespace
