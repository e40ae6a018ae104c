// Register-combiner and texture-shader set-up texts of arbitrary bytes:
// a text is accepted or refused with a message, never read past its end;
// what an accepted text sets goes through the entry points' own checks and
// translates into a fragment program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gl/combiner_program.h"
#include "platform/gl/combiner_state.h"
#include "platform/gl/setup_text.h"

namespace {

plat::gl::CombinerState gState;
int gUnit = 0;

void parameteri(GLenum n, GLint v) {
    float f = static_cast<float>(v);
    plat::gl::setCombinerParameter(gState, n, &f);
}
void parameterfv(GLenum n, const GLfloat* v) { plat::gl::setCombinerParameter(gState, n, v); }
void input(GLenum st, GLenum p, GLenum v, GLenum r, GLenum m, GLenum u) {
    plat::gl::setCombinerInput(gState, st, p, v, r, m, u);
}
void output(GLenum st, GLenum p, GLenum ab, GLenum cd, GLenum sum, GLenum sc, GLenum bi, GLboolean abd,
            GLboolean cdd, GLboolean mux) {
    plat::gl::setCombinerOutput(gState, st, p, ab, cd, sum, sc, bi, abd, cdd, mux);
}
void finalInput(GLenum v, GLenum r, GLenum m, GLenum u) {
    plat::gl::setFinalCombinerInput(gState, v, r, m, u);
}
void stageParameter(GLenum st, GLenum n, const GLfloat* v) {
    plat::gl::setCombinerStageParameter(gState, st, n, v);
}
void enable(GLenum) {}
void activeTexture(GLenum unit) { gUnit = static_cast<int>(unit - GL_TEXTURE0_ARB); }
void texEnvi(GLenum, GLenum name, GLint value) { plat::gl::setTextureShaderEnv(gState, gUnit, name, value); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
    gState = plat::gl::CombinerState{};
    gState.textureShaderOn = size % 2 == 0;
    plat::gl::SetupCalls calls;
    calls.combinerParameteri = parameteri;
    calls.combinerParameterfv = parameterfv;
    calls.combinerInput = input;
    calls.combinerOutput = output;
    calls.finalCombinerInput = finalInput;
    calls.combinerStageParameterfv = stageParameter;
    calls.enable = enable;
    calls.disable = enable;
    calls.activeTexture = activeTexture;
    calls.texEnvi = texEnvi;
    std::vector<std::string> errors;
    bool accepted = plat::gl::applySetupText(text.c_str(), calls, errors);
    if (accepted == errors.empty()) {
        plat::gl::CombinerProgram p = plat::gl::translateCombiners(
            gState, {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP_ARB, 0, GL_TEXTURE_1D});
        if (p.text.rfind("!!ARBfp1.0", 0) != 0) __builtin_trap();
        return 0;
    }
    __builtin_trap();  // refusals carry a message, acceptances none
}
