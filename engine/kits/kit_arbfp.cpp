/*
 * Loads the kit's vertex and fragment programs and compiles one display list for each fragment
 * state. The constructor works through both sets in order, stops at the first failure and records
 * the outcome in complete_. Names and lists are stored in the member arrays as they are made, so
 * the destructor can release a kit that was only partly built. The constructor calls the driver's
 * program entry points unchecked, so isSupported must have returned true first.
 */
#include "engine/kits/kit_arbfp.h"

#include <vector>

#include "engine/render/gl_table.h"
#include "engine/render/program_file.h"
#include "engine/render/renderer.h"
#include "vorn2/runtime.h"

namespace {

// Per fragment state: its program and the texture target each of units 0
// to 3 reads (0 = none).
struct FragmentStateSpec {
    const char* file;
    GLenum units[4];
};
constexpr GLenum k2D = GL_TEXTURE_2D;
constexpr GLenum kCube = GL_TEXTURE_CUBE_MAP_ARB;
// Indexed by FragmentState, so the rows must keep the enum's order. State 3, kBumpDiffuse, loads
// bump_diffuse.fp1 and reads a cube map on unit 1 and 2D textures on units 2 and 3.
const FragmentStateSpec kFragmentStates[r_R300RenderKit::kFragmentStateCount] = {
    {"illum_mask.fp1", {k2D, 0, 0, 0}},
    {"illum_mask_spot.fp1", {k2D, 0, 0, 0}},
    {"diffuse.fp1", {0, kCube, 0, k2D}},
    {"bump_diffuse.fp1", {0, kCube, k2D, k2D}},
    {"diffspec.fp1", {kCube, kCube, 0, k2D}},
    {"bump_diffspec.fp1", {kCube, kCube, k2D, k2D}},
    {"bump_diff_alpha_spec.fp1", {kCube, kCube, k2D, k2D}},
};

}  // namespace

bool r_R300RenderKit::isSupported() {
    if (!vgl->hasARBVertexProgram) {
        slog("R300 failed - no ARB_vertex_program");
        return false;
    }
    if (!vgl->hasARBFragmentProgram) {
        slog("R300 failed - no ARB_fragment_program");
        return false;
    }
    // A driver that names the extensions but lacks their entry points.
    if (!vgl->glGenProgramsARB || !vgl->glDeleteProgramsARB || !vgl->glBindProgramARB ||
        !vgl->glProgramStringARB || !vgl->glActiveTextureARB) {
        slog("R300 failed - no program entry points");
        return false;
    }
    return true;
}

r_R300RenderKit::r_R300RenderKit() {
    // Refused images leave the kit drawing without the cube map.
    cubeMap_ = makeNormalCubeMap(false);
    bool ok = true;
    // Testing ok before each load means the first failure ends both loops; later entries keep
    // their initial 0, which the destructor skips.
    for (int i = 0; ok && i < kVertexProgramCount; ++i)
        ok = loadProgram(GL_VERTEX_PROGRAM_ARB, KitVertexPrograms::kFiles[i], vertexPrograms_[i]);
    for (int state = kIllumMaskPoint; ok && state < kFragmentStateCount; ++state)
        ok = buildFragmentState(FragmentState(state));
    complete_ = ok;
}

bool r_R300RenderKit::loadProgram(uint32_t target, const char* fileName, uint32_t& program) {
    const ProgramLoad load = loadArbProgram("R300", target, kProgramFolder, fileName, program);
    if (load == ProgramLoad::kNoFile) {
        vgl->glDeleteProgramsARB(1, &program);
        // Zeroed so that the destructor doesn't delete the freed name again. A refused program
        // keeps its name until then.
        program = 0;
    }
    if (load == ProgramLoad::kRefused)
        if (const GLubyte* message = vgl->glGetString(GL_PROGRAM_ERROR_STRING_ARB))
            if (*message) slog("Driver: %.200s", reinterpret_cast<const char*>(message));
    return load == ProgramLoad::kLoaded;
}

bool r_R300RenderKit::buildFragmentState(FragmentState state) {
    const FragmentStateSpec& spec = kFragmentStates[state];
    uint32_t& program = fragmentPrograms_[state];
    if (!loadProgram(GL_FRAGMENT_PROGRAM_ARB, spec.file, program)) return false;
    GLuint list = vgl->glGenLists(1);
    if (list == 0) {
        slog("R300 failed - no display list for %s", spec.file);
        return false;
    }
    fragmentLists_[state] = list;
    // GL_COMPILE records the commands without running them, so building the kit doesn't change the
    // current texture enables.
    vgl->glNewList(list, GL_COMPILE);
    vgl->glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
    for (int unit = 0; unit < 4; ++unit) {
        vgl->glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        // Both targets are set on every unit, so nothing carries over from the previous state:
        // going from kBumpDiffSpec to kDiffuse turns off the cube map on unit 0 and the 2D texture
        // on unit 2.
        for (GLenum target : {k2D, kCube}) {
            if (spec.units[unit] == target)
                vgl->glEnable(target);
            else
                vgl->glDisable(target);
        }
    }
    vgl->glEndList();
    return true;
}

r_R300RenderKit::~r_R300RenderKit() {
    if (cubeMap_) rcore::derefMaterial(cubeMap_);
    // Without a context (the table unbound) the driver's objects are gone
    // with it.
    if (vgl->glDeleteLists)
        for (uint32_t list : fragmentLists_)
            if (list) vgl->glDeleteLists(list, 1);
    if (vgl->glDeleteProgramsARB) {
        for (uint32_t& program : vertexPrograms_)
            if (program) vgl->glDeleteProgramsARB(1, &program);
        for (uint32_t& program : fragmentPrograms_)
            if (program) vgl->glDeleteProgramsARB(1, &program);
    }
}
