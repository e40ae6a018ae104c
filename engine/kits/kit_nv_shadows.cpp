// The shadow slots of the register-combiner and ATI fragment-shader kits:
// the shared stencil volumes with the kit's two shadow programs, its four
// texture units and its fragment stage switched off.
#include "engine/kits/kit_nv_lighting.h"
#include "engine/kits/kit_shadows.h"

bool r_NVLightingKit::beginShadows(r_LightData* light) {
    KitShadowSetup setup;
    setup.scaleProgram = programs_[kShadowScale];
    setup.planeProgram = programs_[kShadowPlane];
    setup.textureUnits = 4;
    setup.cubeMaps = true;
    enableFragmentStage(false);
    dropTransforms();
    const bool drawn = kitShadows().begin(setup, light);
    // The routine leaves unit 0 current.
    unit_ = 0;
    return drawn;
}

void r_NVLightingKit::drawShadowVolume(RenderShadowParams* params) {
    if (params) kitShadows().draw(*params);
}

// The volumes bound programs of their own and switched the set-ups'
// texture targets off, so the next light sets both again.
void r_NVLightingKit::endShadows() {
    kitShadows().end();
    dropTransforms();
    forgetFragmentState();
}
