#pragma once
// The render kit for drivers with ARB vertex and fragment programs:
// per-pixel lighting, one additive pass per light. Its programs are text
// files of the game folder; each fragment program is wrapped in a display
// list that also sets the texture units it reads, so changing the lighting
// class costs one glCallList.
#include <cstdint>
#include <vector>

#include "engine/kits/kit_gl.h"
#include "engine/render/program_file.h"

class Light;

class r_R300RenderKit : public r_GLRenderKit {
public:
    // The folder of the kit's programs under the game path.
    static constexpr const char* kProgramFolder = "render/ati/r300/";

    using VertexProgram = KitVertexPrograms::Slot;
    using enum KitVertexPrograms::Slot;
    // Fragment states: the mask of a light that is no spot, the spot mask,
    // then the lighting classes.
    enum FragmentState { kIllumMaskPoint, kIllumMaskSpot, kDiffuse, kBumpDiffuse, kDiffSpec, kBumpDiffSpec,
                         kBumpDiffAlphaSpec, kFragmentStateCount };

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

    // The vertex environment parameter 0 of a light: the falloff of its
    // attenuation mode over its range (see the lit fragment programs).
    static void attenuationVector(const Light& light, float out[4]);

    void beginScene() override;
    void endScene() override;
    void setActive(bool enabled) override;
    void beginLight(r_LightData* light) override;
    bool filtersLights() const override { return true; }
    void drawLit(s_Material** materials) override;
    void endLight() override;
    void drawSelfIllumination(ShaderCallInstance* call) override;
    void drawEdges(ShaderCallInstance* call, float red, float green, float blue) override;

    // Stencil shadow volumes (kit_arbfp_shadows.cpp).
    bool beginShadows(r_LightData* light) override;
    void drawShadowVolume(RenderShadowParams* params) override;
    void endShadows() override;

private:
    // Reads and hands one program to the driver; false (and the error
    // report in the log, with the driver's message) when it is missing or
    // turned down. A program whose file is missing has its name freed.
    bool loadProgram(uint32_t target, const char* fileName, uint32_t& program);
    bool buildFragmentState(FragmentState state);

    void useVertexProgram(VertexProgram which);
    void useFragmentState(FragmentState state);
    s_MaterialLayer* cubeLayer() const;
    // The light's filter into destination alpha, over every call of the set.
    void drawMask(s_Material** materials);
    void loadMaskProjection(const float* transform);
    // One lighting class's materials under their programs.
    void drawClass(const std::vector<s_Material*>& materials, LitClass c);
    // Light (and with `eye` the eye) position in the transform's object
    // space to vertex parameters 1 (and 2).
    void writeLightParameters(const float* transform, bool eye);
    // Texture enables of units 0 to 3 off, for the fixed-function draws
    // that follow the light passes.
    void texturesOff();

    s_Material* cubeMap_ = nullptr;
    uint32_t vertexPrograms_[kVertexProgramCount] = {};
    uint32_t fragmentPrograms_[kFragmentStateCount] = {};
    uint32_t fragmentLists_[kFragmentStateCount] = {};
    uint32_t boundVertexProgram_ = 0;
    int32_t fragmentState_ = -1;
    // The five lighting classes of a light's materials, kept for storage.
    std::vector<s_Material*> classes_[kLitClassCount];
    bool complete_ = false;
};
