#pragma once
// Register-combiner and texture-shader state as the application sets it
// through the extensions' entry points; the translator turns it into a
// fragment program.
#include <array>

#include "platform/gl/gl_api.h"

namespace plat::gl {

constexpr int kMaxGeneralCombiners = 8;
constexpr int kTextureShaderUnits = 4;

struct CombinerInput {
    GLenum reg = GL_ZERO;
    GLenum mapping = GL_UNSIGNED_IDENTITY_NV;
    GLenum usage = GL_RGB;
};

// One portion (RGB or alpha) of a general combiner stage.
struct CombinerPortion {
    std::array<CombinerInput, 4> in;  // A, B, C, D
    GLenum abOutput = GL_DISCARD_NV;
    GLenum cdOutput = GL_DISCARD_NV;
    GLenum sumOutput = GL_SPARE0_NV;
    GLenum scale = GL_NONE;
    GLenum bias = GL_NONE;
    bool abDot = false;
    bool cdDot = false;
    bool mux = false;
};

struct GeneralCombiner {
    CombinerPortion rgb;
    CombinerPortion alpha;
    std::array<float, 4> constant0{};
    std::array<float, 4> constant1{};
};

struct TextureShaderUnit {
    GLenum operation = GL_NONE;
    GLenum previousInput = GL_TEXTURE0_ARB;
    GLenum dotMapping = GL_UNSIGNED_IDENTITY_NV;
};

struct CombinerState {
    bool combinersOn = false;
    bool perStageConstants = false;
    bool textureShaderOn = false;
    int generalCombiners = 1;
    bool colourSumClamp = false;
    std::array<float, 4> constant0{};
    std::array<float, 4> constant1{};
    std::array<GeneralCombiner, kMaxGeneralCombiners> stages;
    std::array<CombinerInput, 7> finalInputs;  // A .. G
    std::array<TextureShaderUnit, kTextureShaderUnits> shaders;

    CombinerState();
};

// What the set-up calls report back instead of a GL error of the driver's.
enum class CombinerError { none, invalidEnum, invalidValue, invalidOperation };

// The entry points' rules: each checks its arguments and, when they are
// sound, changes the state; the state is left alone on an error.
CombinerError setCombinerParameter(CombinerState& s, GLenum name, const float* values);
CombinerError setCombinerInput(CombinerState& s, GLenum stage, GLenum portion, GLenum variable,
                               GLenum reg, GLenum mapping, GLenum usage);
CombinerError setCombinerOutput(CombinerState& s, GLenum stage, GLenum portion, GLenum abOutput,
                                GLenum cdOutput, GLenum sumOutput, GLenum scale, GLenum bias,
                                bool abDot, bool cdDot, bool mux);
CombinerError setFinalCombinerInput(CombinerState& s, GLenum variable, GLenum reg,
                                    GLenum mapping, GLenum usage);
CombinerError setCombinerStageParameter(CombinerState& s, GLenum stage, GLenum name,
                                        const float* values);
// Texture-shader environment of one unit (target GL_TEXTURE_SHADER_NV).
CombinerError setTextureShaderEnv(CombinerState& s, int unit, GLenum name, GLint value);

}  // namespace plat::gl
