// The fragment-program kit's shadow slots: the shared stencil volumes with
// its two shadow programs, its four texture units and its fragment
// programs switched off.
#include "engine/kits/kit_arbfp.h"
#include "engine/render/gl_table.h"
#include "engine/kits/kit_shadows.h"

bool r_R300RenderKit::beginShadows(r_LightData* light) {
    KitShadowSetup setup;
    setup.scaleProgram = vertexPrograms_[kShadowScale];
    setup.planeProgram = vertexPrograms_[kShadowPlane];
    setup.textureUnits = 4;
    setup.cubeMaps = true;
    setup.fragmentStage = GL_FRAGMENT_PROGRAM_ARB;
    loadedTransform_ = -1;
    currentTransform_ = nullptr;
    const bool drawn = kitShadows().begin(setup, light);
    // The routine leaves unit 0 current.
    unit_ = 0;
    return drawn;
}

void r_R300RenderKit::drawShadowVolume(RenderShadowParams* params) {
    if (params) kitShadows().draw(*params);
}

void r_R300RenderKit::endShadows() {
    kitShadows().end();
    loadedTransform_ = -1;
    currentTransform_ = nullptr;
}
