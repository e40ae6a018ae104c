#pragma once
// Turns register-combiner and texture-shader state into the text of an ARB
// fragment program that computes the same colour per pixel.
#include <array>
#include <string>
#include <vector>

#include "platform/gl/combiner_state.h"

namespace plat::gl {

// The program's local parameters: 0 and 1 the two constant colours, then
// two per general combiner stage (its own constants).
constexpr int kStageConstantBase = 2;

struct CombinerProgram {
    std::string text;
    // Texture-shader operations the program does not compute; those units
    // give (0, 0, 0, 0).
    std::vector<GLenum> untranslated;
};

// `targets` is, per texture unit, the texture target that fixed-function
// texturing would sample (0 for none); it matters only while texture
// shaders are off.
CombinerProgram translateCombiners(const CombinerState& state,
                                   const std::array<GLenum, kTextureShaderUnits>& targets);

// The local parameter values the program expects for this state.
std::vector<std::array<float, 4>> combinerProgramLocals(const CombinerState& state);

}  // namespace plat::gl
