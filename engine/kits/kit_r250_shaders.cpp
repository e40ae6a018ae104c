// The fragment shaders of the ATI fragment-shader kit. Unit 0 holds the
// half-way vector H and unit 1 the light vector L (both through the
// normalisation cube map), unit 2 the normal map N, unit 3 the base
// texture B; the primary colour p is 0.5 + 0.5 * the attenuated light from
// the vertex program, so expand(p) = 2p - 1 gives the light back. In
// effect (vectors expanded to [-1, 1]):
//   diffuse               B * L.z * sat(8 L.z) * light
//   bump diffuse          B * sat(N.L) * sat(8 L.z) * light
//   diffspec              (B * L.z + sat(8 (H.z - 0.875)) * gloss) * sat(8 L.z) * light
//   bump diffspec         (B * sat(N.L) + sat(8 (sat(N.H) - 0.875)) * gloss) * sat(8 L.z) * light
//   bump diff alpha spec  as bump diffspec with gloss = N.a
// with the constant c0 = (0.875, gloss, 0, 0) set per material; the output
// alpha is p's. The filter set-ups write the filter map's blue into alpha:
// a spot light's only in front of the light (coordinate set 1's r at or
// above 0), a point light's everywhere.
#include "engine/render/gl_table.h"
#include "engine/kits/kit_r250.h"

namespace {

using I = R250Instruction;
using A = R250Instruction::Arg;

constexpr uint32_t r(int n) { return GL_REG_0_ATI + uint32_t(n); }
constexpr uint32_t kExp = GL_2X_BIT_ATI | GL_BIAS_BIT_ATI;
constexpr uint32_t kSat = GL_SATURATE_BIT_ATI;
constexpr uint32_t kSat8 = GL_SATURATE_BIT_ATI | GL_8X_BIT_ATI;
constexpr uint32_t kP = GL_PRIMARY_COLOR_ARB;
constexpr uint32_t kC0 = GL_CON_0_ATI;
constexpr A plain(uint32_t reg, uint32_t rep = GL_NONE) { return {reg, rep, GL_NONE}; }
constexpr A expanded(uint32_t reg, uint32_t rep = GL_NONE) { return {reg, rep, kExp}; }

constexpr I sample(int reg, uint32_t swizzle) {
    return {I::kSample, GL_TEXTURE0_ARB + uint32_t(reg), r(reg), swizzle, 0, {}};
}
constexpr I pass(int reg, uint32_t swizzle) {
    return {I::kPass, GL_TEXTURE0_ARB + uint32_t(reg), r(reg), swizzle, 0, {}};
}
constexpr I colour(uint32_t op, int dst, uint32_t mod, A a, A b = {}, A c = {}) {
    return {I::kColour, op, r(dst), mod, op == GL_MOV_ATI ? 1 : op == GL_CND0_ATI ? 3 : 2, {a, b, c}};
}
constexpr I alpha(uint32_t op, int dst, uint32_t mod, A a, A b = {}, A c = {}) {
    return {I::kAlpha, op, r(dst), mod, op == GL_MOV_ATI ? 1 : op == GL_CND0_ATI ? 3 : 2, {a, b, c}};
}
constexpr uint32_t kStr = GL_SWIZZLE_STR_ATI;
constexpr uint32_t kStq = GL_SWIZZLE_STQ_DQ_ATI;

const I kPointFilter[] = {
    sample(0, kStq),
    alpha(GL_MOV_ATI, 0, GL_NONE, plain(r(0), GL_BLUE)),
};
const I kSpotFilter[] = {
    sample(0, kStq),
    pass(1, kStr),
    alpha(GL_CND0_ATI, 0, GL_NONE, plain(r(0), GL_BLUE), plain(GL_ZERO), plain(r(1), GL_BLUE)),
};
const I kDiffuse[] = {
    sample(1, kStr),
    sample(3, kStq),
    colour(GL_MUL_ATI, 0, GL_NONE, plain(r(3)), expanded(r(1), GL_BLUE)),
    alpha(GL_MOV_ATI, 2, kSat8, expanded(r(1), GL_BLUE)),
    colour(GL_MUL_ATI, 0, GL_NONE, plain(r(0)), plain(r(2), GL_ALPHA)),
    colour(GL_MOV_ATI, 4, kSat, expanded(kP)),
    colour(GL_MUL_ATI, 0, GL_NONE, plain(r(0)), plain(r(4))),
    alpha(GL_MOV_ATI, 0, GL_NONE, plain(kP)),
};
const I kBumpDiffuse[] = {
    sample(1, kStr),
    sample(3, kStq),
    sample(2, kStq),
    colour(GL_DOT3_ATI, 2, kSat, expanded(r(1)), expanded(r(2))),
    colour(GL_MOV_ATI, 0, kSat, expanded(kP)),
    alpha(GL_MOV_ATI, 0, kSat8, expanded(r(1), GL_BLUE)),
    colour(GL_MUL_ATI, 4, GL_NONE, plain(r(2)), plain(r(3))),
    colour(GL_MUL_ATI, 0, GL_NONE, plain(r(0)), plain(r(4))),
    colour(GL_MUL_ATI, 0, GL_NONE, plain(r(0)), plain(r(0), GL_ALPHA)),
    alpha(GL_MOV_ATI, 0, GL_NONE, plain(kP)),
};
const I kDiffSpec[] = {
    sample(0, kStr),
    sample(1, kStr),
    sample(3, kStq),
    colour(GL_MUL_ATI, 3, GL_NONE, plain(r(3)), expanded(r(1), GL_BLUE)),
    alpha(GL_SUB_ATI, 0, kSat8, expanded(r(0), GL_BLUE), plain(kC0, GL_RED)),
    colour(GL_MOV_ATI, 4, kSat, expanded(kP)),
    alpha(GL_MUL_ATI, 0, GL_NONE, plain(r(0)), plain(kC0, GL_GREEN)),
    colour(GL_ADD_ATI, 0, GL_NONE, plain(r(3)), plain(r(0), GL_ALPHA)),
    alpha(GL_MOV_ATI, 4, kSat8, expanded(r(1), GL_BLUE)),
    colour(GL_MUL_ATI, 0, GL_NONE, plain(r(0)), plain(r(4))),
    colour(GL_MUL_ATI, 0, GL_NONE, plain(r(0)), plain(r(4), GL_ALPHA)),
    alpha(GL_MOV_ATI, 0, GL_NONE, plain(kP)),
};
// The bump shaders differ only in where the gloss comes from.
#define VORN_BUMP_SPEC(gloss)                                                        \
    {                                                                                \
        sample(0, kStr), sample(1, kStr), sample(2, kStq), sample(3, kStq),          \
        colour(GL_DOT3_ATI, 5, kSat, expanded(r(0)), expanded(r(2))),                \
        colour(GL_DOT3_ATI, 2, kSat, expanded(r(1)), expanded(r(2))),                \
        colour(GL_MUL_ATI, 3, GL_NONE, plain(r(3)), plain(r(2))),                    \
        alpha(GL_SUB_ATI, 0, kSat8, plain(r(5), GL_RED), plain(kC0, GL_RED)),        \
        colour(GL_MOV_ATI, 4, kSat, expanded(kP)),                                   \
        alpha(GL_MUL_ATI, 0, GL_NONE, plain(r(0)), gloss),                           \
        colour(GL_ADD_ATI, 0, GL_NONE, plain(r(3)), plain(r(0), GL_ALPHA)),          \
        alpha(GL_MOV_ATI, 4, kSat8, expanded(r(1), GL_BLUE)),                        \
        colour(GL_MUL_ATI, 0, GL_NONE, plain(r(0)), plain(r(4))),                    \
        colour(GL_MUL_ATI, 0, GL_NONE, plain(r(0)), plain(r(4), GL_ALPHA)),          \
        alpha(GL_MOV_ATI, 0, GL_NONE, plain(kP)),                                    \
    }
const I kBumpDiffSpec[] = VORN_BUMP_SPEC(plain(kC0, GL_GREEN));
const I kBumpDiffAlphaSpec[] = VORN_BUMP_SPEC(plain(r(2), GL_ALPHA));
#undef VORN_BUMP_SPEC

constexpr uint32_t k2D = GL_TEXTURE_2D;
constexpr uint32_t kCube = GL_TEXTURE_CUBE_MAP_ARB;
template <size_t N>
constexpr R250Setup setupOf(const I (&code)[N], uint32_t u0, uint32_t u1, uint32_t u2, uint32_t u3) {
    return {code, int(N), {u0, u1, u2, u3}};
}
const R250Setup kSetups[r_NVLightingKit::kFragmentSetupCount] = {
    setupOf(kPointFilter, k2D, 0, 0, 0),
    setupOf(kSpotFilter, k2D, 0, 0, 0),
    setupOf(kDiffuse, 0, kCube, 0, k2D),
    setupOf(kBumpDiffuse, 0, kCube, k2D, k2D),
    setupOf(kDiffSpec, kCube, kCube, 0, k2D),
    setupOf(kBumpDiffSpec, kCube, kCube, k2D, k2D),
    setupOf(kBumpDiffAlphaSpec, kCube, kCube, k2D, k2D),
};

}  // namespace

const R250Setup& r250Setup(r_NVLightingKit::FragmentSetup setup) { return kSetups[setup]; }
