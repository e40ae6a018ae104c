#include "engine/kits/kit_nv_lighting.h"

#include "engine/render/gl_table.h"
#include "engine/render/program_file.h"
#include "engine/render/renderer.h"
#include "vorn2/runtime.h"

// Another kit alive at the same time (a forced kit beside the installed
// one) may hold the cube map, which serves this kit as well; without one
// the kit binds nothing on the cube units.
r_NVLightingKit::r_NVLightingKit(const char* kitName, const char* folder)
    : kitName_(kitName), folder_(folder), cubeMap_(makeNormalCubeMap(true)) {}

r_NVLightingKit::~r_NVLightingKit() {
    if (cubeMap_) rcore::derefMaterial(cubeMap_);
    // Without a context (the table unbound) the programs went with it.
    if (vgl->glDeleteProgramsARB)
        for (uint32_t& program : programs_)
            if (program) vgl->glDeleteProgramsARB(1, &program);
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
    return loadArbProgram(kitName_, GL_VERTEX_PROGRAM_ARB, folder_, KitVertexPrograms::kFiles[which],
                          programs_[which]) == ProgramLoad::kLoaded;
}

void r_NVLightingKit::bindVertexProgram(VertexProgram which) {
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
    setup_ = -1;
}
