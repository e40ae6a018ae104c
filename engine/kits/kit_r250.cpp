/*
 * Builds each fragment set-up of the kit as an ATI fragment shader from an instruction table, and
 * wraps it in a display list that binds the shader and switches the texture targets of four units.
 * The constructor loads the vertex programs first, then builds the set-ups, and sets complete_
 * only if all succeed. While lights are drawn, callFragmentSetup plays the lists. Because these
 * lists change fixed-function texture state, the kit switches the targets off again before edge
 * draws and after each light.
 */
#include "engine/kits/kit_r250.h"

#include "engine/render/gl_table.h"
#include "vorn2/runtime.h"

namespace {

const r_NVLightingKit::VertexProgram kProgramOrder[] = {
    r_NVLightingKit::kIllumMask,   r_NVLightingKit::kDiffuseVP,   r_NVLightingKit::kSelfIllum,
    r_NVLightingKit::kShadowScale, r_NVLightingKit::kShadowPlane, r_NVLightingKit::kDiffSpecVP};

// Used in log lines only; the order follows FragmentSetup.
const char* const kSetupNames[r_NVLightingKit::kFragmentSetupCount] = {
    "point filter", "spot filter", "diffuse", "bump diffuse", "diffspec", "bump diffspec", "bump diff alpha spec"};

void issue(const R250Instruction& in) {
    const auto& a = in.args;
    switch (in.kind) {
        // For sample and pass instructions op carries the source, a texture unit or coordinate
        // set, and dstMod the swizzle.
        case R250Instruction::kSample: vgl->glSampleMapATI(in.dst, in.op, in.dstMod); break;
        case R250Instruction::kPass: vgl->glPassTexCoordATI(in.dst, in.op, in.dstMod); break;
        case R250Instruction::kColour:
            // The entry point depends on the number of arguments, and any count other than 1 or 2
            // takes the three-argument form. GL_NONE as the write mask means that red, green and
            // blue are all written; the alpha calls have no mask.
            if (in.argCount == 1)
                vgl->glColorFragmentOp1ATI(in.op, in.dst, GL_NONE, in.dstMod, a[0].reg, a[0].rep, a[0].mod);
            else if (in.argCount == 2)
                vgl->glColorFragmentOp2ATI(in.op, in.dst, GL_NONE, in.dstMod, a[0].reg, a[0].rep, a[0].mod,
                                           a[1].reg, a[1].rep, a[1].mod);
            else
                vgl->glColorFragmentOp3ATI(in.op, in.dst, GL_NONE, in.dstMod, a[0].reg, a[0].rep, a[0].mod,
                                           a[1].reg, a[1].rep, a[1].mod, a[2].reg, a[2].rep, a[2].mod);
            break;
        case R250Instruction::kAlpha:
            if (in.argCount == 1)
                vgl->glAlphaFragmentOp1ATI(in.op, in.dst, in.dstMod, a[0].reg, a[0].rep, a[0].mod);
            else if (in.argCount == 2)
                vgl->glAlphaFragmentOp2ATI(in.op, in.dst, in.dstMod, a[0].reg, a[0].rep, a[0].mod, a[1].reg,
                                           a[1].rep, a[1].mod);
            else
                vgl->glAlphaFragmentOp3ATI(in.op, in.dst, in.dstMod, a[0].reg, a[0].rep, a[0].mod, a[1].reg,
                                           a[1].rep, a[1].mod, a[2].reg, a[2].rep, a[2].mod);
            break;
    }
}

}  // namespace

bool r_R250RenderKit::isSupported() {
    if (!vgl->hasARBVertexProgram) {
        slog("R250 failed - no ARB_vertex_program");
        return false;
    }
    if (!vgl->glGenFragmentShadersATI) {
        slog("R250 failed - no ATI_fragment_shader");
        return false;
    }
    return true;
}

r_R250RenderKit::r_R250RenderKit() : r_NVLightingKit("R250", kProgramFolder) {
    bool ok = loadVertexPrograms(kProgramOrder, int(sizeof kProgramOrder / sizeof kProgramOrder[0]));
    // The first set-up that fails ends the loop, and the entries after it stay 0.
    for (int setup = 0; ok && setup < kFragmentSetupCount; ++setup) ok = buildSetup(FragmentSetup(setup));
    complete_ = ok;
}

r_R250RenderKit::~r_R250RenderKit() {
    // Each delete function is tested before use, as the table may already be unbound when the kit
    // goes. Zero names were never created and are skipped.
    if (vgl->glDeleteFragmentShaderATI)
        for (uint32_t shader : shaders_)
            if (shader) vgl->glDeleteFragmentShaderATI(shader);
    if (vgl->glDeleteLists)
        for (uint32_t list : lists_)
            if (list) vgl->glDeleteLists(list, 1);
}

bool r_R250RenderKit::buildSetup(FragmentSetup setup) {
    const R250Setup& s = r250Setup(setup);
    const char* name = kSetupNames[setup];
    GLuint shader = vgl->glGenFragmentShadersATI(1);
    if (shader == 0) {
        slog("R250 failed - no fragment shader name for %s", name);
        return false;
    }
    // Stored before the shader is compiled, so the destructor also frees one that the driver turns
    // down.
    shaders_[setup] = shader;
    // Clears errors left by earlier calls, so that the check after the shader reports only its
    // own. glGetError takes off one flag at a time, and the limit of 16 keeps the loop finite if
    // it never returns GL_NO_ERROR.
    for (int i = 0; i < 16 && vgl->glGetError() != GL_NO_ERROR; ++i) {
    }
    vgl->glBindFragmentShaderATI(shader);
    vgl->glBeginFragmentShaderATI();
    // Instructions are accepted only between the begin and end calls, and a faulty one shows up in
    // the single error check below.
    for (int i = 0; i < s.count; ++i) issue(s.code[i]);
    vgl->glEndFragmentShaderATI();
    if (GLenum error = vgl->glGetError(); error != GL_NO_ERROR) {
        slog("R250 failed - the driver turned down the %s shader (error 0x%04x)", name, unsigned(error));
        return false;
    }
    GLuint list = vgl->glGenLists(1);
    if (list == 0) {
        slog("R250 failed - no display list for %s", name);
        return false;
    }
    lists_[setup] = list;
    // Only recorded, not executed, so the active unit and the enabled targets stay as they are
    // while the kit is built.
    vgl->glNewList(list, GL_COMPILE);
    for (int unit = 0; unit < 4; ++unit) {
        vgl->glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        for (GLenum target : {GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_CUBE_MAP_ARB)}) {
            // At most one target per unit ends up enabled: a unit listed as
            // GL_TEXTURE_CUBE_MAP_ARB gets 2-D off and the cube map on, and a unit listed with
            // neither value gets both off.
            if (s.units[unit] == target)
                vgl->glEnable(target);
            else
                vgl->glDisable(target);
        }
    }
    vgl->glBindFragmentShaderATI(shader);
    vgl->glEndList();
    return true;
}

// A list leaves unit 3 active; the kit's selected unit comes back, so that
// texture matrices set after it reach the unit meant.
void r_R250RenderKit::callFragmentSetup(FragmentSetup setup) {
    if (!lists_[setup]) return;
    vgl->glCallList(lists_[setup]);
    selectTextureUnit(unit_);
}

void r_R250RenderKit::enableFragmentStage(bool on) {
    if (on)
        vgl->glEnable(GL_FRAGMENT_SHADER_ATI);
    else
        vgl->glDisable(GL_FRAGMENT_SHADER_ATI);
}

// Threshold of the highlight in r, the material's gloss in g.
void r_R250RenderKit::setSpecularGloss(float gloss) {
    const float constant[4] = {0.875f, gloss, 0.0f, 0.0f};
    // Set outside a begin and end pair, the constant is global and not part of one shader, so a
    // new gloss needs no rebuild.
    vgl->glSetFragmentShaderConstantATI(GL_CON_0_ATI, constant);
}

void r_R250RenderKit::disableUnitTargets() {
    for (int32_t unit = 0; unit < 4; ++unit) {
        // The loop leaves unit 3 selected, so a caller that needs another unit must select it
        // afterwards.
        selectTextureUnit(unit);
        vgl->glDisable(GL_TEXTURE_2D);
        vgl->glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    }
}

void r_R250RenderKit::drawEdges(ShaderCallInstance* call, float red, float green, float blue) {
    // Edges are drawn by the base class, where a target left on by a set-up would still texture
    // them.
    disableUnitTargets();
    r_GLRenderKit::drawEdges(call, red, green, blue);
}

// The set-ups' texture targets would reach the fixed-function draws after
// the lights (a cube map on unit 1 outranks a layer's 2-D texture), so they
// go with the light, and the next light calls its set-up again.
void r_R250RenderKit::endLight() {
    // The base class goes first, so the fragment stage is already off when the targets are
    // cleared.
    r_NVLightingKit::endLight();
    disableUnitTargets();
    selectTextureUnit(0);
    // Without this, a next light with the same set-up would find it cached, skip the list and draw
    // with its targets off.
    forgetFragmentState();
}
