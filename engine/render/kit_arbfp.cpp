/*
 * Builds a render kit's ARB vertex and fragment programs, a display list for each fragment state
 * and a material holding a normalisation cube map. isSupported has to be asked first, after the
 * extensions are detected, since the constructor calls the program entries without testing them.
 * Construction stops at the first program or list that fails and leaves complete_ false; a missing
 * cube map does not count as a failure.
 */
#include "engine/render/kit_arbfp.h"

#include <string>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/render/normal_cube.h"
#include "engine/render/program_file.h"
#include "engine/render/renderer.h"
#include "engine/render/shared/pixmap.h"
#include "engine/render/texture_slots.h"
#include "vorn2/runtime.h"

namespace {

// The position in this array is also the program's index in vertexPrograms_, so reordering the
// files changes which program each index selects.
const char* const kVertexProgramFiles[r_R300RenderKit::kVertexProgramCount] = {
    "renderz.vp1",   "illum_mask.vp1", "diffuse.vp1", "self_illum.vp1", "shadow_volume_scale.vp1",
    "shadow_volume_plane.vp1", "diffspec.vp1"};

// Per fragment state: its program and the texture target each of units 0
// to 3 reads (0 = none).
struct FragmentStateSpec {
    const char* file;
    GLenum units[4];
};
constexpr GLenum k2D = GL_TEXTURE_2D;
constexpr GLenum kCube = GL_TEXTURE_CUBE_MAP_ARB;
// Rows are picked by FragmentState value, so their order has to follow that enum. In the
// bump_diffuse.fp1 row, unit 0 reads nothing, unit 1 a cube map and units 2 and 3 a 2D texture
// each.
const FragmentStateSpec kFragmentStates[r_R300RenderKit::kFragmentStateCount] = {
    {"illum_mask.fp1", {k2D, 0, 0, 0}},
    {"illum_mask_spot.fp1", {k2D, 0, 0, 0}},
    {"diffuse.fp1", {0, kCube, 0, k2D}},
    {"bump_diffuse.fp1", {0, kCube, k2D, k2D}},
    {"diffspec.fp1", {kCube, kCube, 0, k2D}},
    {"bump_diffspec.fp1", {kCube, kCube, k2D, k2D}},
    {"bump_diff_alpha_spec.fp1", {kCube, kCube, k2D, k2D}},
};

constexpr int32_t kCubeMapSize = 256;
constexpr uint32_t kCubeFaceFlag = 0x2000;
// The same name is written into the material text below, which finds the texture by it; the two
// have to change together.
const char kCubeMapName[] = "#norm_cube_map";
const char kCubeMapMaterial[] =
    "@Material \"#norm_cube_map\" { @Layer { function=0 @Map { cubeMap(\"#norm_cube_map\") } } }\r\n";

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
    makeCubeMap();
    bool ok = true;
    for (int i = 0; ok && i < kVertexProgramCount; ++i)
        ok = loadProgram(GL_VERTEX_PROGRAM_ARB, kVertexProgramFiles[i], vertexPrograms_[i]);
    for (int state = kIllumMaskPoint; ok && state < kFragmentStateCount; ++state)
        ok = buildFragmentState(FragmentState(state));
    complete_ = ok;
}

// The texture is created before the material, because the material's text refers to it by name.
// Each failure simply returns, leaving the kit without the cube map.
void r_R300RenderKit::makeCubeMap() {
    std::vector<Pixmap*> faces;
    if (!buildNormalizationCubeMap(faces, kCubeMapSize)) return;
    for (Pixmap* face : faces) face->setFlags(face->flags() | kCubeFaceFlag);
    if (!rcore::createStockTexture2(faces.data(), int32_t(faces.size()), kCubeMapName)) {
        // Refused images stay ours; the kit then draws without the cube map.
        for (Pixmap* face : faces) delete face;
        return;
    }
    std::vector<s_Material*> materials;
    if (rcore::loadMATMem(materials, kCubeMapMaterial, false) && !materials.empty()) {
        cubeMap_ = materials.front();
        // The kit holds its own reference for as long as it keeps the pointer; the destructor
        // gives it back.
        rcore::refMaterial(cubeMap_);
    }
}

// Leaves the program's name in `program` on success. When the file cannot be read the name is
// deleted and set to 0; when the driver rejects the text it stays, and the destructor deletes it.
// The loop that clears old errors is bounded because glGetError can go on reporting errors when no
// context is current.
bool r_R300RenderKit::loadProgram(uint32_t target, const char* fileName, uint32_t& program) {
    program = 0;
    vgl->glGenProgramsARB(1, &program);
    if (program == 0) {
        slog("R300 failed - no program name for %s", fileName);
        return false;
    }
    std::string text;
    if (!loadProgramText(fileName, kProgramFolder, text)) {
        slog("R300 failed - no program %s%s", kProgramFolder, fileName);
        vgl->glDeleteProgramsARB(1, &program);
        program = 0;
        return false;
    }
    // An error left from earlier drawing must not be taken for this one's.
    for (int i = 0; i < 16 && vgl->glGetError() != GL_NO_ERROR; ++i) {
    }
    vgl->glBindProgramARB(target, program);
    vgl->glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.c_str());
    if (vgl->glGetError() == GL_NO_ERROR) return true;
    slog("Error loading program %s", fileName);
    // Starts at -1 so that a query that writes nothing is not reported as an error at the start of
    // the text.
    GLint position = -1;
    vgl->glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    reportProgramError(text.c_str(), position);
    if (const GLubyte* message = vgl->glGetString(GL_PROGRAM_ERROR_STRING_ARB))
        if (*message) slog("Driver: %.200s", reinterpret_cast<const char*>(message));
    return false;
}

// Records the program binding and the texture enables in a display list, so that a single call
// switches the whole state.
bool r_R300RenderKit::buildFragmentState(FragmentState state) {
    const FragmentStateSpec& spec = kFragmentStates[state];
    uint32_t& program = fragmentPrograms_[state];
    if (!loadProgram(GL_FRAGMENT_PROGRAM_ARB, spec.file, program)) return false;
    GLuint list = vgl->glGenLists(1);
    if (list == 0) {
        slog("R300 failed - no display list for %s", spec.file);
        return false;
    }
    // Stored before the list is compiled, so the destructor can find and delete it.
    fragmentLists_[state] = list;
    // GL_COMPILE only records, so building the list does not change the active unit or the
    // enables.
    vgl->glNewList(list, GL_COMPILE);
    vgl->glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
    for (int unit = 0; unit < 4; ++unit) {
        vgl->glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        // Both targets are set on each unit, the unused ones to off, so nothing remains from the
        // state selected before. Calling the list leaves unit 3 active, so a caller has to select
        // its own unit before binding textures.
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
