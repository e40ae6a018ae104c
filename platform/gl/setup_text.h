#pragma once
// Our reader of register-combiner ("!!RC1.0") and texture-shader
// ("!!TS1.0") set-up texts. A text is checked whole before anything is set,
// so a faulty text changes no state; the settings then go through the
// given entry points (the driver's or the stand-ins').
//
// Combiner texts: optional "const0 = (r, g, b, a);" / "const1 = ...;", then
// one "{ ... }" block per general combiner stage, holding optional stage
// constants and "rgb { ... }" / "alpha { ... }" portions, then the final
// combiner's statements. A portion holds up to two products ("dst = x * y;"
// or "dst = x . y;" or "dst = x;"), the first for A*B and the second for C*D,
// an optional "dst = sum();" or "dst = mux();", and an optional scale/bias
// call such as "scale_by_two();". Terms are registers (tex0-3, col0, col1,
// spare0, spare1, const0, const1, fog, zero; discard as a destination)
// with an optional ".rgb", ".a" or ".b", wrapped in expand(), half_bias(),
// unsigned() or unsigned_invert(), optionally negated. Final statements:
// "final_product = x * y;", "out.rgb = lerp(a, b, c) + d;" (or "a * b + d",
// "a + d", "a"), "out.a = g;" and "clamp_color_sum();"; final_product and
// color_sum are final inputs.
//
// Texture-shader texts: one statement per texture unit from unit 0:
// nop(), texture_1d(), texture_2d(), texture_rectangle(), texture_cube_map(),
// pass_through(), dependent_ar(texN), dependent_gb(texN),
// dot_product_2d_1of2(x), dot_product_2d_2of2(x), dot_product_cube_map_1of3(x),
// ..._2of3(x), ..._3of3(x), with x = texN or expand(texN).
#include <string>
#include <vector>

#include "platform/gl/gl_api.h"

namespace plat::gl {

struct SetupCalls {
    void (*combinerParameteri)(GLenum, GLint) = nullptr;
    void (*combinerParameterfv)(GLenum, const GLfloat*) = nullptr;
    void (*combinerInput)(GLenum, GLenum, GLenum, GLenum, GLenum, GLenum) = nullptr;
    void (*combinerOutput)(GLenum, GLenum, GLenum, GLenum, GLenum, GLenum, GLenum, GLboolean,
                           GLboolean, GLboolean) = nullptr;
    void (*finalCombinerInput)(GLenum, GLenum, GLenum, GLenum) = nullptr;
    void (*combinerStageParameterfv)(GLenum, GLenum, const GLfloat*) = nullptr;
    void (*enable)(GLenum) = nullptr;
    void (*disable)(GLenum) = nullptr;
    void (*activeTexture)(GLenum) = nullptr;
    void (*texEnvi)(GLenum, GLenum, GLint) = nullptr;
};

// Reads one set-up text and applies it; false with messages ("line N: ...")
// in `errors` when the text is faulty, unknown, or an entry point it needs
// is missing.
bool applySetupText(const char* text, const SetupCalls& calls, std::vector<std::string>& errors);

}  // namespace plat::gl
