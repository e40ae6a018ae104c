#pragma once
// What the register-combiner kit and the ATI fragment-shader kit share: the
// normalisation cube map, their ARB vertex programs (read from the kit's
// folder), and the two caches of the lit passes, the bound vertex program
// and the fragment set-up in force. The kits differ only in how a
// fragment set-up is built and switched.
#include <cstdint>

#include "engine/render/kit_gl.h"

class r_NVLightingKit : public r_GLRenderKit {
public:
    enum VertexProgram { kRenderZ, kIllumMask, kDiffuseVP, kSelfIllum, kShadowScale, kShadowPlane, kDiffSpecVP,
                         kVertexProgramCount };
    // Fragment set-ups: the light filter of a point and of a spot light,
    // then diffuse and diffuse-and-specular, each without and with a normal
    // map, and specular with the gloss in the normal map's alpha.
    enum FragmentSetup { kPointFilter, kSpotFilter, kDiffuse, kBumpDiffuse, kDiffSpec, kBumpDiffSpec,
                         kBumpDiffAlphaSpec, kFragmentSetupCount };

    ~r_NVLightingKit() override;

    // True when every program and set-up the kit needs was read and
    // accepted. A kit that is not complete must not be installed.
    bool complete() const { return complete_; }
    uint32_t vertexProgram(VertexProgram which) const { return programs_[which]; }
    s_Material* cubeMap() const { return cubeMap_; }

protected:
    // `kitName` starts the kit's log lines ("NV20"), `folder` is where its
    // programs lie under the game path.
    r_NVLightingKit(const char* kitName, const char* folder);

    // Loads the programs in the given order; false (the rest not tried)
    // at the first that is missing or turned down, with the report logged.
    bool loadVertexPrograms(const VertexProgram* order, int count);
    void bindVertexProgram(VertexProgram which);
    // Calls the set-up's lists unless it is the one in force.
    void useFragmentSetup(FragmentSetup setup);
    virtual void callFragmentSetup(FragmentSetup setup) = 0;
    // Forgets the cached program and set-up, so both are set again.
    void forgetFragmentState();

    const char* kitName_;
    const char* folder_;
    bool complete_ = false;

private:
    void makeCubeMap();
    bool loadVertexProgram(VertexProgram which);

    s_Material* cubeMap_ = nullptr;
    uint32_t programs_[kVertexProgramCount] = {};
    uint32_t boundProgram_ = 0;
    int32_t setup_ = -1;
};
