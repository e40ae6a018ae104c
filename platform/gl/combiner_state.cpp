/*
 * Checks register-combiner and texture-shader settings against the extensions' rules and keeps
 * them in a CombinerState owned by the caller; no GL call is made here. The setters turn GL tokens
 * into array indices, test the arguments and then store, so the first failed test decides which
 * error comes back. Small helpers at the top hold the register, mapping and stage ranges that the
 * setters share. The constructor gives the starting state: each general combiner passes the
 * primary colour into spare0, and the final combiner blends in fog.
 */
#include "platform/gl/combiner_state.h"

#include <algorithm>

namespace plat::gl {
namespace {

bool isTextureRegister(GLenum r) { return r >= GL_TEXTURE0_ARB && r < GL_TEXTURE0_ARB + 4; }

bool isWritable(GLenum r) {
    return r == GL_DISCARD_NV || r == GL_PRIMARY_COLOR_NV || r == GL_SECONDARY_COLOR_NV ||
           r == GL_SPARE0_NV || r == GL_SPARE1_NV || isTextureRegister(r);
}

// Whatever can be written can be read back, except GL_DISCARD_NV; zero, the two constants and fog
// are sources that no output may name.
bool isReadable(GLenum r) {
    return r == GL_ZERO || r == GL_CONSTANT_COLOR0_NV || r == GL_CONSTANT_COLOR1_NV ||
           r == GL_FOG || (r != GL_DISCARD_NV && isWritable(r));
}

// Relies on the eight mapping tokens having consecutive values, from unsigned identity to signed
// negate.
bool isMapping(GLenum m) { return m >= GL_UNSIGNED_IDENTITY_NV && m <= GL_SIGNED_NEGATE_NV; }

// The stage's index, or -1.
int stageIndex(GLenum stage) {
    // The cast makes a token below GL_COMBINER0_NV give a negative index instead of a huge
    // unsigned one. GL_COMBINER7_NV gives 7, the last index accepted.
    int i = static_cast<int>(stage) - GL_COMBINER0_NV;
    return i >= 0 && i < kMaxGeneralCombiners ? i : -1;
}

CombinerPortion* portionOf(CombinerState& s, GLenum stage, GLenum portion) {
    int i = stageIndex(stage);
    if (i < 0) return nullptr;
    if (portion == GL_RGB) return &s.stages[i].rgb;
    if (portion == GL_ALPHA) return &s.stages[i].alpha;
    return nullptr;
}

// Reads four floats, so v must hold that many. Each is limited to 0..1: {1.5, -0.25, 0.5, 1} is
// kept as {1, 0, 0.5, 1}.
void setColour(std::array<float, 4>& colour, const float* v) {
    for (int i = 0; i < 4; ++i) colour[i] = std::clamp(v[i], 0.0f, 1.0f);
}

bool isShaderOperation(GLenum op) {
    switch (op) {
    case GL_NONE: case GL_TEXTURE_1D: case GL_TEXTURE_2D: case GL_TEXTURE_RECTANGLE_NV:
    case GL_TEXTURE_CUBE_MAP_ARB: case GL_PASS_THROUGH_NV: case GL_CULL_FRAGMENT_NV:
    case GL_OFFSET_TEXTURE_2D_NV: case GL_OFFSET_TEXTURE_2D_SCALE_NV:
    case GL_OFFSET_TEXTURE_RECTANGLE_NV: case GL_OFFSET_TEXTURE_RECTANGLE_SCALE_NV:
    case GL_DEPENDENT_AR_TEXTURE_2D_NV: case GL_DEPENDENT_GB_TEXTURE_2D_NV:
    case GL_DOT_PRODUCT_NV: case GL_DOT_PRODUCT_DEPTH_REPLACE_NV:
    case GL_DOT_PRODUCT_TEXTURE_2D_NV: case GL_DOT_PRODUCT_TEXTURE_RECTANGLE_NV:
    case GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV: case GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV:
    case GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV:
    case GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV:
        return true;
    default:
        return false;
    }
}

}  // namespace

CombinerState::CombinerState() {
    for (GeneralCombiner& g : stages) {
        g.rgb.in[0] = {GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
        // Zero inverted is one, so A * B is the primary colour itself. C and D keep their zero
        // default, and the sum, which goes to spare0 by default, is primary * 1 + 0 * 0.
        g.rgb.in[1] = {GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB};
        g.alpha.in[0] = {GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA};
        g.alpha.in[1] = {GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_ALPHA};
        // CombinerInput defaults to GL_RGB, a usage that setCombinerInput refuses in an alpha
        // portion, so C and D are changed here.
        for (int v = 2; v < 4; ++v) g.alpha.in[v].usage = GL_ALPHA;
    }
    // out = fog.a * (spare0 + secondary) + (1 - fog.a) * fog; alpha = spare0.a
    finalInputs[0] = {GL_FOG, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA};
    // With a fog factor of 0.25, a sum of 0.8 and a fog colour of 0.4, the output is 0.2 + 0.3 =
    // 0.5. D stays zero and adds nothing.
    finalInputs[1] = {GL_SPARE0_PLUS_SECONDARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
    finalInputs[2] = {GL_FOG, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
    finalInputs[6] = {GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA};
}

CombinerError setCombinerParameter(CombinerState& s, GLenum name, const float* values) {
    switch (name) {
    case GL_CONSTANT_COLOR0_NV: setColour(s.constant0, values); return CombinerError::none;
    case GL_CONSTANT_COLOR1_NV: setColour(s.constant1, values); return CombinerError::none;
    case GL_NUM_GENERAL_COMBINERS_NV: {
        // Truncates before the range test: 8.9 becomes 8 and passes, 0.9 becomes 0 and is refused.
        int n = static_cast<int>(values[0]);
        if (n < 1 || n > kMaxGeneralCombiners) return CombinerError::invalidValue;
        s.generalCombiners = n;
        return CombinerError::none;
    }
    case GL_COLOR_SUM_CLAMP_NV: s.colourSumClamp = values[0] != 0.0f; return CombinerError::none;
    default: return CombinerError::invalidEnum;
    }
}

CombinerError setCombinerInput(CombinerState& s, GLenum stage, GLenum portion, GLenum variable,
                               GLenum reg, GLenum mapping, GLenum usage) {
    CombinerPortion* p = portionOf(s, stage, portion);
    int v = static_cast<int>(variable) - GL_VARIABLE_A_NV;
    if (!p || v < 0 || v > 3 || !isReadable(reg) || !isMapping(mapping))
        return CombinerError::invalidEnum;
    bool rgbPortion = portion == GL_RGB;
    // An rgb portion reads a register's colour or its alpha; an alpha portion needs a single
    // component and reads alpha or blue.
    if (rgbPortion ? usage != GL_RGB && usage != GL_ALPHA : usage != GL_ALPHA && usage != GL_BLUE)
        return CombinerError::invalidEnum;
    // The fog factor is not a general combiner input.
    if (reg == GL_FOG && usage == GL_ALPHA) return CombinerError::invalidOperation;
    p->in[v] = {reg, mapping, usage};
    return CombinerError::none;
}

CombinerError setCombinerOutput(CombinerState& s, GLenum stage, GLenum portion, GLenum abOutput,
                                GLenum cdOutput, GLenum sumOutput, GLenum scale, GLenum bias,
                                bool abDot, bool cdDot, bool mux) {
    CombinerPortion* p = portionOf(s, stage, portion);
    if (!p || !isWritable(abOutput) || !isWritable(cdOutput) || !isWritable(sumOutput))
        return CombinerError::invalidEnum;
    if (scale != GL_NONE && scale != GL_SCALE_BY_TWO_NV && scale != GL_SCALE_BY_FOUR_NV &&
        scale != GL_SCALE_BY_ONE_HALF_NV)
        return CombinerError::invalidEnum;
    if (bias != GL_NONE && bias != GL_BIAS_BY_NEGATIVE_ONE_HALF_NV) return CombinerError::invalidEnum;
    if (portion == GL_ALPHA && (abDot || cdDot)) return CombinerError::invalidValue;
    // A bias goes only with no scale or with a scale by two.
    if (bias != GL_NONE && (scale == GL_SCALE_BY_ONE_HALF_NV || scale == GL_SCALE_BY_FOUR_NV))
        return CombinerError::invalidOperation;
    // A dot product leaves no AB + CD sum to store, so the caller has to discard the sum
    // explicitly. The default sum output, spare0, would be refused here.
    if ((abDot || cdDot) && sumOutput != GL_DISCARD_NV) return CombinerError::invalidOperation;
    // Two results may not land in one register, but discard may repeat: spare0 for both AB and CD
    // is a clash, discard for both is not.
    auto clash = [](GLenum a, GLenum b) { return a != GL_DISCARD_NV && a == b; };
    if (clash(abOutput, cdOutput) || clash(abOutput, sumOutput) || clash(cdOutput, sumOutput))
        return CombinerError::invalidOperation;
    p->abOutput = abOutput;
    p->cdOutput = cdOutput;
    p->sumOutput = sumOutput;
    p->scale = scale;
    p->bias = bias;
    p->abDot = abDot;
    p->cdDot = cdDot;
    p->mux = mux;
    return CombinerError::none;
}

CombinerError setFinalCombinerInput(CombinerState& s, GLenum variable, GLenum reg,
                                    GLenum mapping, GLenum usage) {
    int v = static_cast<int>(variable) - GL_VARIABLE_A_NV;
    if (v < 0 || v > 6) return CombinerError::invalidEnum;
    // E * F and spare0 + secondary are formed inside the final combiner, so isReadable does not
    // list them and they are let through separately.
    bool special = reg == GL_E_TIMES_F_NV || reg == GL_SPARE0_PLUS_SECONDARY_COLOR_NV;
    if (!isReadable(reg) && !special) return CombinerError::invalidEnum;
    if (mapping != GL_UNSIGNED_IDENTITY_NV && mapping != GL_UNSIGNED_INVERT_NV)
        return CombinerError::invalidOperation;
    // Index 6 is G, which feeds the output alpha and takes one component; A to F take a colour or
    // an alpha.
    if (v == 6 ? usage != GL_ALPHA && usage != GL_BLUE : usage != GL_RGB && usage != GL_ALPHA)
        return CombinerError::invalidEnum;
    // The two sums exist only as colours, and only for A to D.
    if (special && (v > 3 || usage == GL_ALPHA)) return CombinerError::invalidOperation;
    s.finalInputs[v] = {reg, mapping, usage};
    return CombinerError::none;
}

CombinerError setCombinerStageParameter(CombinerState& s, GLenum stage, GLenum name,
                                        const float* values) {
    int i = stageIndex(stage);
    if (i < 0) return CombinerError::invalidEnum;
    if (name == GL_CONSTANT_COLOR0_NV) setColour(s.stages[i].constant0, values);
    else if (name == GL_CONSTANT_COLOR1_NV) setColour(s.stages[i].constant1, values);
    else return CombinerError::invalidEnum;
    return CombinerError::none;
}

CombinerError setTextureShaderEnv(CombinerState& s, int unit, GLenum name, GLint value) {
    if (unit < 0 || unit >= kTextureShaderUnits) return CombinerError::invalidOperation;
    TextureShaderUnit& u = s.shaders[unit];
    // A negative value wraps to a large unsigned one and then fails the tests below.
    GLenum v = static_cast<GLenum>(value);
    switch (name) {
    case GL_SHADER_OPERATION_NV:
        if (!isShaderOperation(v)) return CombinerError::invalidEnum;
        u.operation = v;
        return CombinerError::none;
    case GL_PREVIOUS_TEXTURE_INPUT_NV:
        // A unit may read only from a unit before it. Unit 2 accepts textures 0 and 1; for unit 0
        // the range is empty, so every value is refused.
        if (v < GL_TEXTURE0_ARB || v >= GL_TEXTURE0_ARB + static_cast<GLenum>(unit))
            return CombinerError::invalidOperation;
        u.previousInput = v;
        return CombinerError::none;
    case GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV:
        if (v != GL_UNSIGNED_IDENTITY_NV && v != GL_EXPAND_NORMAL_NV) return CombinerError::invalidEnum;
        u.dotMapping = v;
        return CombinerError::none;
    default:
        return CombinerError::invalidEnum;
    }
}

}  // namespace plat::gl
