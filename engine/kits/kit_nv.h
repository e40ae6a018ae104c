#pragma once
// The render kit for drivers with register combiners, texture shaders and
// ARB vertex programs: per-pixel lighting whose fragment side is
// register-combiner and texture-shader set-up texts of the game folder,
// each pair recorded into one display list.
#include <cstdint>

#include "engine/kits/kit_nv_lighting.h"

class r_NVRenderKit : public r_NVLightingKit {
public:
    static constexpr const char* kProgramFolder = "render/nvidia/";

    // The set-up lists by the name of their texts (name.rcp, name.tsp).
    enum SetupList { kIllumMask, kIllumMaskTex, kIllumMaskSpotTex, kDiffuseList, kBumpDiffuseList, kDiffSpecList,
                     kBumpDiffSpecList, kBumpDiffAlphaSpecList, kSetupListCount };
    static const char* setupName(SetupList list);

    // False, with the log line naming what is missing, unless the driver
    // has both combiner extensions, texture shaders, ARB vertex programs
    // and at least eight general combiners.
    static bool isSupported();

    // Builds the cube map, loads the vertex programs and records the
    // set-up lists; `complete` tells whether all of them loaded.
    r_NVRenderKit();
    ~r_NVRenderKit() override;

    uint32_t setupList(SetupList list) const { return lists_[list]; }

    // The depth pass runs through "renderz.vp1".
    void beginDepthPass() override;
    void endDepthPass() override;

protected:
    void callFragmentSetup(FragmentSetup setup) override;
    void enableFragmentStage(bool on) override;
    void setSpecularGloss(float gloss) override;

private:
    bool loadSetup(SetupList list);

    uint32_t lists_[kSetupListCount] = {};
};
