#pragma once
// The render kit for drivers with the ATI fragment shader and ARB vertex
// programs: the lighting of the register-combiner kit, with fragment
// shaders built in code in place of the combiner set-up texts. Each
// set-up is one display list that switches the texture targets of units 0
// to 3 and binds its shader.
#include <cstdint>

#include "engine/kits/kit_nv_lighting.h"

class r_R250RenderKit : public r_NVLightingKit {
public:
    static constexpr const char* kProgramFolder = "render/ati/r250/";

    // False, with the log line naming what is missing, unless the driver
    // has ARB vertex programs and the ATI fragment shader.
    static bool isSupported();

    r_R250RenderKit();
    ~r_R250RenderKit() override;

    uint32_t fragmentShader(FragmentSetup setup) const { return shaders_[setup]; }
    uint32_t setupList(FragmentSetup setup) const { return lists_[setup]; }

    void endLight() override;
    void drawEdges(ShaderCallInstance* call, float red, float green, float blue) override;

protected:
    void callFragmentSetup(FragmentSetup setup) override;
    void enableFragmentStage(bool on) override;
    void setSpecularGloss(float gloss) override;
    void beforeSelfIllumination() override { disableUnitTargets(); }

private:
    // 2-D and cube textures off on units 0 to 3; unit 3 stays current.
    void disableUnitTargets();

    bool buildSetup(FragmentSetup setup);

    uint32_t shaders_[kFragmentSetupCount] = {};
    uint32_t lists_[kFragmentSetupCount] = {};
};

// One instruction of a kit fragment shader, as the kit issues it. Kept
// apart so that tests can evaluate the shaders.
struct R250Instruction {
    enum Kind : uint8_t { kSample, kPass, kColour, kAlpha };
    struct Arg {
        uint32_t reg, rep, mod;
    };
    Kind kind;
    uint32_t op;      // the arithmetic op, or for sample/pass the coordinate set
    uint32_t dst;
    uint32_t dstMod;  // for sample/pass the swizzle
    int argCount;
    Arg args[3];
};

// The set-up's instructions (empty for none) and the texture target each
// of units 0 to 3 has enabled (0: neither).
struct R250Setup {
    const R250Instruction* code;
    int count;
    uint32_t units[4];
};
const R250Setup& r250Setup(r_NVLightingKit::FragmentSetup setup);
