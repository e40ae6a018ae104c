#pragma once
// What the register-combiner kit and the ATI fragment-shader kit share: the
// normalisation cube map, their ARB vertex programs (read from the kit's
// folder), and the two caches of the lit passes, the bound vertex program
// and the fragment set-up in force. The kits differ only in how a
// fragment set-up is built and switched.
#include <cstdint>
#include <vector>

#include "engine/kits/kit_gl.h"
#include "engine/render/program_file.h"

class r_NVLightingKit : public r_GLRenderKit {
public:
    using VertexProgram = KitVertexPrograms::Slot;
    using enum KitVertexPrograms::Slot;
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

    void beginScene() override;
    void endScene() override;
    void setActive(bool enabled) override;
    void drawLayered(ShaderCallInstance* call) override;
    void beginLight(r_LightData* light) override;
    bool filtersLights() const override { return true; }
    void drawLit(s_Material** materials) override;
    void endLight() override;
    void drawSelfIllumination(ShaderCallInstance* call) override;
    // The shared stencil volumes with the kit's shadow programs
    // (kit_nv_shadows.cpp).
    bool beginShadows(r_LightData* light) override;
    void drawShadowVolume(RenderShadowParams* params) override;
    void endShadows() override;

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
    // The kit's fragment stage on or off for the light passes.
    virtual void enableFragmentStage(bool on) = 0;
    // The gloss of the material about to be drawn by a specular set-up.
    virtual void setSpecularGloss(float gloss) = 0;
    // Texture state the kit's own set-ups leave that self-illumination
    // must not see.
    virtual void beforeSelfIllumination() {}
    // Forgets the cached program and set-up, so both are set again.
    void forgetFragmentState();

    const char* kitName_;
    const char* folder_;
    bool complete_ = false;

private:
    bool loadVertexProgram(VertexProgram which);
    // The light filter into destination alpha over every call of the set.
    void drawFilter(s_Material** materials);
    // The light position in the transform's object space, into the
    // programs' environment 1.
    void objectLightPosition(const float* transform);
    // Unit 0's texture matrix: object space to filter coordinates.
    void loadFilterProjection(const float* transform);
    void drawGroup(const std::vector<s_Material*>& group, LitClass c);

    s_Material* cubeMap_ = nullptr;
    uint32_t programs_[kVertexProgramCount] = {};
    uint32_t boundProgram_ = 0;
    int32_t setup_ = -1;
};
