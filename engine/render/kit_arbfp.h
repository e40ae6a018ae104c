#pragma once
// The render kit for drivers with ARB vertex and fragment programs:
// per-pixel lighting, one additive pass per light. Its programs are text
// files of the game folder; each fragment program is wrapped in a display
// list that also sets the texture units it reads, so changing the lighting
// class costs one glCallList.
#include <cstdint>

#include "engine/render/kit_gl.h"

class r_R300RenderKit : public r_GLRenderKit {
public:
    // The folder of the kit's programs under the game path.
    static constexpr const char* kProgramFolder = "render/ati/r300/";

    enum VertexProgram { kRenderZ, kIllumMask, kDiffuseVP, kSelfIllum, kShadowScale, kShadowPlane, kDiffSpecVP,
                         kVertexProgramCount };
    // Fragment states 1 to 6; state 0 (the mask of a light that is no spot)
    // has no program of its own.
    enum FragmentState { kIllumMaskSpot = 1, kDiffuse, kBumpDiffuse, kDiffSpec, kBumpDiffSpec, kBumpDiffAlphaSpec,
                         kFragmentStateCount };

    // False, with a log line naming what is missing, unless the driver has
    // both program extensions.
    static bool isSupported();

    // Builds the cube map and loads every program; `complete` tells whether
    // all of them loaded.
    r_R300RenderKit();
    ~r_R300RenderKit() override;

    // True when every program was read and accepted by the driver. A kit
    // that is not complete must not be installed.
    bool complete() const { return complete_; }
    uint32_t vertexProgram(VertexProgram which) const { return vertexPrograms_[which]; }
    uint32_t fragmentProgram(FragmentState state) const { return fragmentPrograms_[state]; }
    uint32_t fragmentList(FragmentState state) const { return fragmentLists_[state]; }

    // Stencil shadow volumes (kit_arbfp_shadows.cpp).
    bool beginShadows(r_LightData* light) override;
    void drawShadowVolume(RenderShadowParams* params) override;
    void endShadows() override;

private:
    void makeCubeMap();
    // Reads and hands one program to the driver; false (and the error
    // report in the log) when it is missing or turned down.
    bool loadProgram(uint32_t target, const char* fileName, uint32_t& program);
    bool buildFragmentState(FragmentState state);

    s_Material* cubeMap_ = nullptr;
    uint32_t vertexPrograms_[kVertexProgramCount] = {};
    uint32_t fragmentPrograms_[kFragmentStateCount] = {};
    uint32_t fragmentLists_[kFragmentStateCount] = {};
    bool complete_ = false;
};
