/*
 * Checks the driver, loads the vertex programs and compiles the set-up texts into display lists
 * that are played back while lights are drawn. The constructor does all the loading and stops at
 * the first failure, leaving complete_ false. Later the shared lighting code asks for a fragment
 * set-up, and callFragmentSetup turns that into one or two of the recorded lists. The function
 * table must be bound before a kit is built, since both the checks and the recording go through
 * it.
 */
#include "engine/kits/kit_nv.h"

#include <string>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/render/program_file.h"
#include "platform/gl/setup_text.h"
#include "vorn2/runtime.h"

namespace {

// Indexed by SetupList, so the order must follow that enum. Each name stands for two files:
// "diffuse" gives diffuse.rcp and diffuse.tsp.
const char* const kSetupNames[r_NVRenderKit::kSetupListCount] = {
    "illum_mask", "illum_mask_tex", "illum_mask_spot_tex", "diffuse",
    "bump_diffuse", "diffspec",     "bump_diffspec",       "bump_diff_alpha_spec"};

// Loading follows this order and ends at the first program that fails, so the order also decides
// which failure is logged.
const r_NVLightingKit::VertexProgram kProgramOrder[] = {
    r_NVLightingKit::kRenderZ,     r_NVLightingKit::kIllumMask,   r_NVLightingKit::kDiffuseVP,
    r_NVLightingKit::kSelfIllum,   r_NVLightingKit::kShadowScale, r_NVLightingKit::kShadowPlane,
    r_NVLightingKit::kDiffSpecVP};

// The set-up texts go through the function table, so that the display list
// being recorded keeps what they set.
plat::gl::SetupCalls tableCalls() {
    plat::gl::SetupCalls c;
    c.combinerParameteri = vgl->glCombinerParameteriNV;
    c.combinerParameterfv = vgl->glCombinerParameterfvNV;
    c.combinerInput = vgl->glCombinerInputNV;
    c.combinerOutput = vgl->glCombinerOutputNV;
    c.finalCombinerInput = vgl->glFinalCombinerInputNV;
    c.combinerStageParameterfv = vgl->glCombinerStageParameterfvNV;
    c.enable = vgl->glEnable;
    c.disable = vgl->glDisable;
    c.activeTexture = vgl->glActiveTextureARB;
    c.texEnvi = vgl->glTexEnvi;
    return c;
}

}  // namespace

const char* r_NVRenderKit::setupName(SetupList list) { return kSetupNames[list]; }

bool r_NVRenderKit::isSupported() {
    if (!vgl->glCombinerParameterfvNV) {
        slog("NV20 failed - no NV_register_combiners");
        return false;
    }
    if (!vgl->glCombinerStageParameterfvNV) {
        slog("NV20 failed - no NV_register_combiners2");
        return false;
    }
    if (!vgl->hasNVTextureShader) {
        slog("NV20 failed - no NV_texture_shader");
        return false;
    }
    if (!vgl->hasARBVertexProgram) {
        slog("NV20 failed - no ARB_vertex_program");
        return false;
    }
    // Starting from 0 means that a query which writes nothing is refused like a driver with too
    // few combiners; 7 fails and 8 passes.
    GLint combiners = 0;
    vgl->glGetIntegerv(GL_MAX_GENERAL_COMBINERS_NV, &combiners);
    if (combiners < 8) {
        slog("NV20 failed - only %i combiners.", int(combiners));
        return false;
    }
    return true;
}

r_NVRenderKit::r_NVRenderKit() : r_NVLightingKit("NV20", kProgramFolder) {
    bool ok = loadVertexPrograms(kProgramOrder, int(sizeof kProgramOrder / sizeof kProgramOrder[0]));
    // Once ok is false no further list is recorded. The remaining entries of lists_ stay 0, which
    // the destructor skips.
    for (int list = 0; ok && list < kSetupListCount; ++list) ok = loadSetup(SetupList(list));
    complete_ = ok;
}

r_NVRenderKit::~r_NVRenderKit() {
    if (vgl->glDeleteLists)
        for (uint32_t list : lists_)
            if (list) vgl->glDeleteLists(list, 1);
}

// Either text of a pair may be missing (the list then holds what the other
// sets); a text our reader turns down leaves the kit incomplete, its
// errors in the log.
bool r_NVRenderKit::loadSetup(SetupList which) {
    const char* name = kSetupNames[which];
    GLuint list = vgl->glGenLists(1);
    if (list == 0) {
        slog("NV20 failed - no display list for %s", name);
        return false;
    }
    // The name is stored before anything is recorded, so the destructor frees the list even when a
    // text is turned down.
    lists_[which] = list;
    bool ok = true;
    // GL_COMPILE records without executing, so building the kit leaves the combiner and texture
    // state of the context as it was.
    vgl->glNewList(list, GL_COMPILE);
    for (const char* suffix : {".rcp", ".tsp"}) {
        std::string file = std::string(name) + suffix, text;
        if (!loadProgramText(file.c_str(), kProgramFolder, text)) continue;
        std::vector<std::string> errors;
        if (plat::gl::applySetupText(text.c_str(), tableCalls(), errors)) continue;
        // The loop goes on after a bad text, so the errors of both files reach the log in one run.
        ok = false;
        slog("Error loading set-up %s", file.c_str());
        for (const std::string& e : errors) slog("%s: %s", file.c_str(), e.c_str());
    }
    // Reached on failure too: a list left open would go on recording the GL commands that follow.
    vgl->glEndList();
    if (!ok) slog("NV20 failed - its set-ups did not load");
    return ok;
}

void r_NVRenderKit::callFragmentSetup(FragmentSetup setup) {
    // Rows follow FragmentSetup, and kSetupListCount marks an empty second place. kSpotFilter, row
    // 1, plays illum_mask and then illum_mask_spot_tex; kDiffuse plays one list only.
    static const SetupList kLists[kFragmentSetupCount][2] = {
        {kIllumMask, kIllumMaskTex}, {kIllumMask, kIllumMaskSpotTex},
        {kDiffuseList, kSetupListCount}, {kBumpDiffuseList, kSetupListCount},
        {kDiffSpecList, kSetupListCount}, {kBumpDiffSpecList, kSetupListCount},
        {kBumpDiffAlphaSpecList, kSetupListCount}};
    for (SetupList list : kLists[setup])
        if (list != kSetupListCount && lists_[list]) vgl->glCallList(lists_[list]);
}

void r_NVRenderKit::enableFragmentStage(bool on) {
    for (GLenum stage : {GLenum(GL_REGISTER_COMBINERS_NV), GLenum(GL_TEXTURE_SHADER_NV)}) {
        if (on)
            vgl->glEnable(stage);
        else
            vgl->glDisable(stage);
    }
}

void r_NVRenderKit::setSpecularGloss(float gloss) {
    // The gloss travels in alpha alone. drawGroup switches the set-up before it comes here for
    // each material, so the played list cannot overwrite this value.
    const float constant[4] = {0.0f, 0.0f, 0.0f, gloss};
    vgl->glCombinerParameterfvNV(GL_CONSTANT_COLOR1_NV, constant);
}

void r_NVRenderKit::beginDepthPass() {
    r_GLRenderKit::beginDepthPass();
    // The bind goes through the shared program cache, so boundProgram_ stays in step with the
    // driver for the light passes.
    bindVertexProgram(kRenderZ);
    vgl->glEnable(GL_VERTEX_PROGRAM_ARB);
}

void r_NVRenderKit::endDepthPass() {
    vgl->glDisable(GL_VERTEX_PROGRAM_ARB);
    dropTransforms();
}
