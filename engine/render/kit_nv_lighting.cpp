/*
 * Loads the vertex programs and the normalisation cube map for the kits built on this class, and
 * filters out repeated state changes while they draw. The constructor makes only the cube map; a
 * derived kit then calls loadVertexPrograms with the list it needs. During drawing,
 * bindVertexProgram and useFragmentSetup skip a switch to what is already in force, and
 * forgetFragmentState must run whenever other code may have changed that GL state.
 */
#include "engine/render/kit_nv_lighting.h"

#include <string>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/render/normal_cube.h"
#include "engine/render/program_file.h"
#include "engine/render/renderer.h"
#include "engine/render/shared/pixmap.h"
#include "engine/render/texture_factory.h"
#include "engine/render/texture_slots.h"
#include "vorn2/runtime.h"

namespace {

// Indexed by VertexProgram, so the order must follow that enum.
const char* const kVertexProgramFiles[r_NVLightingKit::kVertexProgramCount] = {
    "renderz.vp1", "illum_mask.vp1", "diffuse.vp1", "self_illum.vp1", "shadow_volume_scale.vp1",
    "shadow_volume_plane.vp1", "diffspec.vp1"};

constexpr int32_t kCubeMapSize = 256;
constexpr uint32_t kCubeFaceFlag = 0x2000;
const char kCubeMapName[] = "#norm_cube_map";
const char kCubeMapMaterial[] =
    "@Material \"#norm_cube_map\" { @Layer { function=0 @Map { cubeMap(\"#norm_cube_map\") } } }\r\n";

}  // namespace

r_NVLightingKit::r_NVLightingKit(const char* kitName, const char* folder) : kitName_(kitName), folder_(folder) {
    makeCubeMap();
}

r_NVLightingKit::~r_NVLightingKit() {
    if (cubeMap_) rcore::derefMaterial(cubeMap_);
    // Without a context (the table unbound) the programs went with it.
    if (vgl->glDeleteProgramsARB)
        for (uint32_t& program : programs_)
            if (program) vgl->glDeleteProgramsARB(1, &program);
}

void r_NVLightingKit::makeCubeMap() {
    std::vector<Pixmap*> faces;
    if (!buildNormalizationCubeMap(faces, kCubeMapSize)) return;
    for (Pixmap* face : faces) face->setFlags(face->flags() | kCubeFaceFlag);
    if (!rcore::createStockTexture2(faces.data(), int32_t(faces.size()), kCubeMapName)) {
        // Refused images stay ours. Another kit alive at the same time (a
        // forced kit beside the installed one) may hold the same cube map,
        // which serves this kit as well; without one the kit binds nothing
        // on the cube units.
        for (Pixmap* face : faces) delete face;
        // With the texture already registered under this name, the material built below finds it
        // by name.
        if (!textureFactory || !textureFactory->find(kCubeMapName)) return;
    }
    std::vector<s_Material*> materials;
    if (rcore::loadMATMem(materials, kCubeMapMaterial, false) && !materials.empty()) {
        cubeMap_ = materials.front();
        // This reference belongs to the kit and is given back in its destructor.
        rcore::refMaterial(cubeMap_);
    }
}

bool r_NVLightingKit::loadVertexPrograms(const VertexProgram* order, int count) {
    if (!vgl->glGenProgramsARB || !vgl->glBindProgramARB || !vgl->glProgramStringARB) {
        slog("%s failed - no program entry points", kitName_);
        return false;
    }
    for (int i = 0; i < count; ++i)
        if (!loadVertexProgram(order[i])) return false;
    return true;
}

bool r_NVLightingKit::loadVertexProgram(VertexProgram which) {
    const char* fileName = kVertexProgramFiles[which];
    uint32_t& program = programs_[which];
    // The name is stored in programs_ before the file is read, so after a failure further down the
    // destructor still deletes it.
    vgl->glGenProgramsARB(1, &program);
    if (program == 0) {
        slog("%s failed - no program name for %s", kitName_, fileName);
        return false;
    }
    std::string text;
    if (!loadProgramText(fileName, folder_, text)) {
        slog("%s failed - no program %s%s", kitName_, folder_, fileName);
        return false;
    }
    // An error left from earlier drawing must not be taken for this one's.
    for (int i = 0; i < 16 && vgl->glGetError() != GL_NO_ERROR; ++i) {
    }
    // This bind goes past boundProgram_, so a cached value from before the load no longer matches
    // the driver.
    vgl->glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program);
    vgl->glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.c_str());
    if (vgl->glGetError() == GL_NO_ERROR) return true;
    slog("Error loading program %s", fileName);
    GLint position = -1;
    vgl->glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    reportProgramError(text.c_str(), position);
    return false;
}

void r_NVLightingKit::bindVertexProgram(VertexProgram which) {
    // The cache compares GL names, not enum values; 0 stands for nothing known to be bound.
    if (boundProgram_ == programs_[which]) return;
    boundProgram_ = programs_[which];
    vgl->glBindProgramARB(GL_VERTEX_PROGRAM_ARB, boundProgram_);
}

void r_NVLightingKit::useFragmentSetup(FragmentSetup setup) {
    if (setup_ == setup) return;
    setup_ = setup;
    callFragmentSetup(setup);
}

void r_NVLightingKit::forgetFragmentState() {
    boundProgram_ = 0;
    // No FragmentSetup has the value -1, so the next useFragmentSetup is certain to call its
    // lists.
    setup_ = -1;
}
