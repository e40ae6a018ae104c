// Register combiners through our stand-in, drawn for real under Xvfb on
// Mesa's software renderer: every set-up of the table is read from its
// text, drawn over a pattern of two textures and two colours, and each
// pixel must match the combiner equations evaluated here on the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/device_forms.h"
#include "platform/gl/combiner_state.h"
#include "platform/gl/setup_text.h"
#include "platform/gl/standins.h"
#include "platform/gl_driver.h"
#include "platform/tests/gl_test_context.h"
#include "platform/window.h"

namespace {

using Colour = std::array<float, 4>;
using plat::gl::CombinerInput;
using plat::gl::CombinerState;

// ---- the equations, evaluated independently of the translator ----

struct Registers {
    // Everything starts at zero; `evaluate` then gives spare0 its starting alpha.
    Colour tex[4]{}, col0{}, col1{}, spare0{}, spare1{};
};

// For e = 0.75 the expand mappings give 0.5 and -0.5, the half-bias ones 0.25 and -0.25, the
// unsigned invert 0.25. The unsigned, expand and half-bias forms raise negative input to 0 first,
// so -0.5 expands to -1, not -2. The default is the signed negation.
float mapValue(float e, GLenum mapping) {
    switch (mapping) {
    case GL_UNSIGNED_IDENTITY_NV: return std::max(0.0f, e);
    case GL_UNSIGNED_INVERT_NV: return 1.0f - std::clamp(e, 0.0f, 1.0f);
    case GL_EXPAND_NORMAL_NV: return 2.0f * std::max(0.0f, e) - 1.0f;
    case GL_EXPAND_NEGATE_NV: return -2.0f * std::max(0.0f, e) + 1.0f;
    case GL_HALF_BIAS_NORMAL_NV: return std::max(0.0f, e) - 0.5f;
    case GL_HALF_BIAS_NEGATE_NV: return -std::max(0.0f, e) + 0.5f;
    case GL_SIGNED_IDENTITY_NV: return e;
    default: return -e;
    }
}

// `stage` is -1 for the final combiner. It has no constants of its own, so it reads the shared
// pair even with per-stage constants on; the test of `stage` also keeps -1 from indexing `stages`.
Colour registerValue(const Registers& r, const CombinerState& s, int stage, GLenum reg) {
    // The texture names are consecutive numbers, so the difference is the unit: GL_TEXTURE2_ARB
    // reads tex[2].
    if (reg >= GL_TEXTURE0_ARB && reg < GL_TEXTURE0_ARB + 4) return r.tex[reg - GL_TEXTURE0_ARB];
    bool own = s.perStageConstants && stage >= 0;
    switch (reg) {
    case GL_PRIMARY_COLOR_NV: return r.col0;
    case GL_SECONDARY_COLOR_NV: return r.col1;
    case GL_SPARE0_NV: return r.spare0;
    case GL_SPARE1_NV: return r.spare1;
    case GL_CONSTANT_COLOR0_NV: return own ? s.stages[stage].constant0 : s.constant0;
    case GL_CONSTANT_COLOR1_NV: return own ? s.stages[stage].constant1 : s.constant1;
    case GL_FOG: return {0, 0, 0, 1};
    default: return {0, 0, 0, 0};
    }
}

// The mapped input as three colour channels and an alpha.
Colour input(const Registers& r, const CombinerState& s, int stage, const CombinerInput& in,
             const Colour* special = nullptr) {
    // `special` carries a value that is computed rather than stored, such as E times F. It still
    // passes through the usage and the mapping below like a register.
    Colour v = special ? *special : registerValue(r, s, stage, in.reg);
    Colour out;
    for (int i = 0; i < 4; ++i) {
        // GL_ALPHA and GL_BLUE spread one channel over all four; other usages keep each channel in
        // its place. From (0.1, 0.2, 0.3, 0.4), GL_BLUE gives 0.3 everywhere, which is how an
        // alpha portion gets to read a blue value.
        float e = in.usage == GL_ALPHA ? v[3] : in.usage == GL_BLUE ? v[2] : v[i];
        out[i] = mapValue(e, in.mapping);
    }
    return out;
}

void generalStage(Registers& r, const CombinerState& s, int i) {
    const auto& g = s.stages[i];
    // Both portions read this copy and write to `r`. Without it the alpha portion, which runs
    // second here, would see what the rgb portion had just written, though the two work side by
    // side in one stage.
    Registers before = r;
    for (int portion = 0; portion < 2; ++portion) {
        const auto& p = portion == 0 ? g.rgb : g.alpha;
        Colour v[4];
        for (int k = 0; k < 4; ++k) v[k] = input(before, s, i, p.in[k]);
        // The rgb portion computes and writes channels 0 to 2 and the alpha portion channel 3
        // alone, so both can name the same output register without overwriting each other.
        int first = portion == 0 ? 0 : 3, last = portion == 0 ? 3 : 4;
        float results[3][4]{};
        for (int c = first; c < last; ++c) {
            // A dot product does not depend on c, so the same sum lands in all three colour
            // channels. The alpha portion would compute it from channels 0 to 2 as well, but
            // `setCombinerOutput` is expected to refuse that setting.
            float ab = p.abDot ? v[0][0] * v[1][0] + v[0][1] * v[1][1] + v[0][2] * v[1][2]
                               : v[0][c] * v[1][c];
            float cd = p.cdDot ? v[2][0] * v[3][0] + v[2][1] * v[3][1] + v[2][2] * v[3][2]
                               : v[2][c] * v[3][c];
            // The mux looks at the alpha that spare0 had on entering the stage, not at one written
            // in it; exactly 0.5 already picks CD. The sum is taken from the unclamped products,
            // so 0.8 + 0.6 enters the bias and scale as 1.4.
            float sum = p.mux ? (before.spare0[3] >= 0.5f ? cd : ab) : ab + cd;
            float* outs[3] = {&results[0][c], &results[1][c], &results[2][c]};
            float vals[3] = {ab, cd, sum};
            for (int o = 0; o < 3; ++o) {
                float x = vals[o];
                // The bias comes before the scale: 0.75 with a bias of minus one half and a scale
                // of two gives (0.75 - 0.5) * 2 = 0.5, where the other order would give 1. Both
                // apply to AB, CD and the sum alike, and the clamp to [-1, 1] comes last.
                if (p.bias == GL_BIAS_BY_NEGATIVE_ONE_HALF_NV) x -= 0.5f;
                if (p.scale == GL_SCALE_BY_TWO_NV) x *= 2;
                if (p.scale == GL_SCALE_BY_FOUR_NV) x *= 4;
                if (p.scale == GL_SCALE_BY_ONE_HALF_NV) x *= 0.5f;
                *outs[o] = std::clamp(x, -1.0f, 1.0f);
            }
        }
        // Written only after all channels are computed, in the order AB, CD, sum.
        GLenum targets[3] = {p.abOutput, p.cdOutput, p.sumOutput};
        for (int o = 0; o < 3; ++o) {
            Colour* dst = nullptr;
            GLenum t = targets[o];
            if (t >= GL_TEXTURE0_ARB && t < GL_TEXTURE0_ARB + 4) dst = &r.tex[t - GL_TEXTURE0_ARB];
            if (t == GL_PRIMARY_COLOR_NV) dst = &r.col0;
            if (t == GL_SECONDARY_COLOR_NV) dst = &r.col1;
            if (t == GL_SPARE0_NV) dst = &r.spare0;
            if (t == GL_SPARE1_NV) dst = &r.spare1;
            // GL_DISCARD_NV matches none of the registers above, so its result is dropped here.
            if (!dst) continue;
            for (int c = first; c < last; ++c) (*dst)[c] = results[o][c];
        }
    }
}

// Takes the registers by value, since the stages overwrite them: the caller's set stays as it was.
// The general stages run in order, each on the registers left by the one before, and the final
// combiner then reads what they leave.
Colour evaluate(const CombinerState& s, Registers r) {
    // The extension starts spare0's alpha as texture 0's alpha. A mux in the first stage, or a
    // text that reads spare0.a without writing it, depends on this.
    r.spare0 = {0, 0, 0, r.tex[0][3]};
    for (int i = 0; i < s.generalCombiners; ++i) generalStage(r, s, i);
    Colour sum;
    for (int c = 0; c < 4; ++c) {
        // Taken after the general stages, which may have rewritten both spare0 and the secondary
        // colour. Without the clamp the sum can go beyond 1, as 0.8 + 0.7 = 1.5 does.
        sum[c] = r.spare0[c] + r.col1[c];
        if (s.colourSumClamp) sum[c] = std::clamp(sum[c], 0.0f, 1.0f);
    }
    const auto& f = s.finalInputs;
    // E and F come before the others, because A to D and G may name their product. `finalInputs`
    // holds A to G in order, so they are entries 4 and 5.
    Colour e = input(r, s, -1, f[4]), fv = input(r, s, -1, f[5]);
    Colour ef;
    for (int c = 0; c < 4; ++c) ef[c] = e[c] * fv[c];
    auto finalInput = [&](const CombinerInput& in) {
        if (in.reg == GL_E_TIMES_F_NV) return input(r, s, -1, in, &ef);
        if (in.reg == GL_SPARE0_PLUS_SECONDARY_COLOR_NV) return input(r, s, -1, in, &sum);
        return input(r, s, -1, in);
    };
    Colour a = finalInput(f[0]), b = finalInput(f[1]), c = finalInput(f[2]), d = finalInput(f[3]);
    Colour g = finalInput(f[6]);
    Colour out;
    // A blends between B and C, and D is added: a = 0.25, b = 0.8, c = 0.4 and d = 0.1 give 0.2 +
    // 0.3 + 0.1 = 0.6. The clamp comes after the addition, so D can make up for a negative blend.
    for (int k = 0; k < 3; ++k) out[k] = std::clamp(a[k] * b[k] + (1 - a[k]) * c[k] + d[k], 0.0f, 1.0f);
    // The blend has no part in alpha: it is G's alpha channel, mapped like the other inputs.
    out[3] = std::clamp(g[3], 0.0f, 1.0f);
    return out;
}

// ---- reading a text into a state kept by the test ----

CombinerState* gParsed = nullptr;
// This function and those after it have the signatures of the GL calls, which have no place for a
// state, so they reach it through `gParsed`. `intoState` must have set that before a text is
// applied.
void parameteri(GLenum n, GLint v) {
    float f = static_cast<float>(v);
    plat::gl::setCombinerParameter(*gParsed, n, &f);
}
void parameterfv(GLenum n, const GLfloat* v) { plat::gl::setCombinerParameter(*gParsed, n, v); }
void inputNV(GLenum st, GLenum p, GLenum v, GLenum r, GLenum m, GLenum u) {
    // An ASSERT in a helper leaves only the helper: a refused setting marks the test as failed,
    // but the rest of the text is still applied.
    ASSERT_EQ(plat::gl::setCombinerInput(*gParsed, st, p, v, r, m, u), plat::gl::CombinerError::none);
}
void outputNV(GLenum st, GLenum p, GLenum ab, GLenum cd, GLenum sum, GLenum sc, GLenum bi,
              GLboolean abd, GLboolean cdd, GLboolean mux) {
    ASSERT_EQ(plat::gl::setCombinerOutput(*gParsed, st, p, ab, cd, sum, sc, bi, abd, cdd, mux),
              plat::gl::CombinerError::none);
}
void finalNV(GLenum v, GLenum r, GLenum m, GLenum u) {
    ASSERT_EQ(plat::gl::setFinalCombinerInput(*gParsed, v, r, m, u), plat::gl::CombinerError::none);
}
void stageNV(GLenum st, GLenum n, const GLfloat* v) {
    plat::gl::setCombinerStageParameter(*gParsed, st, n, v);
}
void enableNV(GLenum cap) {
    // Only this switch is part of the state the equations read; other capabilities are ignored.
    if (cap == GL_PER_STAGE_CONSTANTS_NV) gParsed->perStageConstants = true;
}
void disableNV(GLenum cap) {
    if (cap == GL_PER_STAGE_CONSTANTS_NV) gParsed->perStageConstants = false;
}

// The calls returned write into `s` through the global pointer, so `s` must live as long as they
// are used, and a later `intoState` redirects earlier sets of calls too. `activeTexture` and
// `texEnvi` stay as `SetupCalls` has them.
plat::gl::SetupCalls intoState(CombinerState& s) {
    gParsed = &s;
    plat::gl::SetupCalls c;
    c.combinerParameteri = parameteri;
    c.combinerParameterfv = parameterfv;
    c.combinerInput = inputNV;
    c.combinerOutput = outputNV;
    c.finalCombinerInput = finalNV;
    c.combinerStageParameterfv = stageNV;
    c.enable = enableNV;
    c.disable = disableNV;
    return c;
}

struct Case {
    const char* name;
    const char* text;
};

// Diffuse and specular terms of the kind the lit passes use (normal map on
// unit 0, light vector on unit 1), and set-ups that reach every mapping,
// scale, bias, mux, the dot products and the final combiner's forms.
const Case kCases[] = {
    {"modulate", "!!RC1.0 { rgb { spare0 = tex0 * col0; } } out.rgb = spare0; out.a = spare0.a;"},
    {"bump_diffuse",
     "!!RC1.0\n{ rgb { spare0 = expand(tex0) . expand(tex1); } }\n"
     "{ rgb { spare0 = spare0 * col0; } }\nout.rgb = spare0 * tex1.a;\nout.a = unsigned_invert(zero);"},
    {"diffspec_with_gloss",
     "!!RC1.0\nconst1 = (0, 0, 0, 0.75);\n"
     "{ rgb { spare0 = expand(tex0) . expand(tex1); spare1 = expand(tex0) . half_bias(col1); } }\n"
     "{ rgb { spare1 = spare1 * spare1; } alpha { spare0 = const1.a * tex0.a; } }\n"
     "{ rgb { spare1 = spare1 * spare0.a; } }\n"
     "final_product = spare1 * col0;\nout.rgb = spare0 * col0 + final_product;\nout.a = zero;"},
    {"mux_scale_bias",
     "!!RC1.0\n{ rgb { discard = tex0 * col0; discard = -tex1 * unsigned_invert(col1); "
     "spare1 = mux(); bias_by_negative_one_half_scale_by_two(); }\n"
     "alpha { discard = tex1.b * col0.a; discard = half_bias(tex0.a) * expand(col1.b); spare0 = sum(); "
     "scale_by_four(); } }\n"
     "out.rgb = lerp(tex0.a, spare1, unsigned_invert(tex1)) + col0;\nout.a = spare0.a;"},
    {"per_stage_constants",
     "!!RC1.0\nconst0 = (0.9, 0.1, 0.2, 1);\n"
     "{ const0 = (0.25, 0.5, 0.75, 0.5); rgb { spare0 = const0 * tex0; spare1 = -half_bias(tex1) * "
     "-expand(const0); scale_by_one_half(); } }\n"
     "{ rgb { spare0 = spare0 * unsigned(const0); discard = spare1 * tex1.a; spare1 = sum(); } }\n"
     "out.rgb = spare0 + spare1;\nout.a = const0.a;"},
    {"colour_sum", "!!RC1.0 { rgb { spare0 = tex1 . col0; } } clamp_color_sum(); out.rgb = color_sum;"},
};

// Two 4x4 textures of varied texels and a quad with varied vertex colours.
constexpr int kTexels = 4;

// Used for the upload and for the expected values, so the two cannot drift apart. Texel (2, 1) of
// unit 1 has red 74 + 71 + 0 + 101 + 26 = 272, which wraps to 16. The x * y term differs per
// channel, so the channels are not mere shifts of one another.
uint8_t texel(int unit, int x, int y, int c) {
    return static_cast<uint8_t>((37 * x + 71 * y + 53 * c + 101 * unit + 13 * x * y * (c + 1)) % 256);
}

class Combiners : public StandInContext {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests need no check of
        // their own.
        if (!open()) GTEST_SKIP() << "no display";
        std::string all = install(driverExtensions);
        if (all.find("GL_NV_register_combiners") == std::string::npos ||
            plat::gl::standInProc("glCombinerInputNV") == nullptr)
            GTEST_SKIP() << "the driver has combiners of its own or no fragment programs";
    }
    void makeTextures(int units = 2) {
        auto activeTexture = proc<PFNGLACTIVETEXTUREARBPROC>("glActiveTextureARB");
        auto genTextures = proc<decltype(&glGenTextures)>("glGenTextures");
        auto bindTexture = proc<decltype(&glBindTexture)>("glBindTexture");
        auto texImage = proc<decltype(&glTexImage2D)>("glTexImage2D");
        auto texParameteri = proc<decltype(&glTexParameteri)>("glTexParameteri");
        auto enable = proc<decltype(&glEnable)>("glEnable");
        for (int unit = 0; unit < units; ++unit) {
            std::vector<uint8_t> pixels;
            for (int y = 0; y < kTexels; ++y)
                for (int x = 0; x < kTexels; ++x)
                    for (int c = 0; c < 4; ++c) pixels.push_back(texel(unit, x, y, c));
            activeTexture(GL_TEXTURE0_ARB + unit);
            GLuint id = 0;
            genTextures(1, &id);
            bindTexture(GL_TEXTURE_2D, id);
            // Only level 0 is uploaded, and the default minifying filter wants mipmaps: without
            // this line the texture would be incomplete and its unit would act as if switched off.
            // Nearest sampling also gives whole texels, which the CPU side can name exactly.
            texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            // Computed look-up coordinates can fall outside [0, 1]; `texelAt` counts on these
            // picking the edge texel.
            texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // A row is 4 texels of 4 bytes, 16 in all, so it fits the default unpack alignment of
            // 4 without padding.
            texImage(GL_TEXTURE_2D, 0, GL_RGBA8, kTexels, kTexels, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
            enable(GL_TEXTURE_2D);
        }
        // The combiners-off test sets a texture environment without naming a unit and means unit
        // 0.
        activeTexture(GL_TEXTURE0_ARB);
    }
    // A quad over the window; colours are constant so that the CPU side
    // knows each pixel's inputs exactly.
    // Unit 0 spans the texture over the quad; units 1 and 2 get `coords`
    // (three components) at every vertex, or the same span without them.
    void drawQuad(const Colour& primary, const Colour& secondary, const float* coords = nullptr) {
        auto begin = proc<decltype(&glBegin)>("glBegin");
        auto end = proc<decltype(&glEnd)>("glEnd");
        auto colour = proc<decltype(&glColor4fv)>("glColor4fv");
        auto secondaryColour = proc<PFNGLSECONDARYCOLOR3FVPROC>("glSecondaryColor3fv");
        auto texCoord = proc<PFNGLMULTITEXCOORD2FARBPROC>("glMultiTexCoord2fARB");
        auto texCoord3 = proc<PFNGLMULTITEXCOORD3FARBPROC>("glMultiTexCoord3fARB");
        auto vertex = proc<decltype(&glVertex2f)>("glVertex2f");
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        colour(primary.data());
        // GL takes three components here. The alpha of `secondary` reaches the CPU side only, and
        // the callers pass 0 for it.
        secondaryColour(secondary.data());
        begin(GL_QUADS);
        for (const auto& c : corners) {
            // Maps a corner from [-1, 1] to [0, 1], so (-1, -1) gets texel (0, 0) and each texel
            // covers an equal square of the window.
            float s = (c[0] + 1) / 2, t = (c[1] + 1) / 2;
            texCoord(GL_TEXTURE0_ARB, s, t);
            // The same coordinates at each corner interpolate to the same values at every pixel,
            // so only unit 0's texel varies across the quad.
            if (coords) {
                texCoord3(GL_TEXTURE1_ARB, coords[0], coords[1], coords[2]);
                texCoord3(GL_TEXTURE2_ARB, coords[3], coords[4], coords[5]);
            } else {
                texCoord(GL_TEXTURE1_ARB, s, t);
            }
            // Comes last: the vertex takes the coordinates and colours current at this call.
            vertex(c[0], c[1]);
        }
        end();
    }
    plat::gl::SetupCalls standInCalls() {
        plat::gl::SetupCalls c;
        c.combinerParameteri = proc<decltype(c.combinerParameteri)>("glCombinerParameteriNV");
        c.combinerParameterfv = proc<decltype(c.combinerParameterfv)>("glCombinerParameterfvNV");
        c.combinerInput = proc<decltype(c.combinerInput)>("glCombinerInputNV");
        c.combinerOutput = proc<decltype(c.combinerOutput)>("glCombinerOutputNV");
        c.finalCombinerInput = proc<decltype(c.finalCombinerInput)>("glFinalCombinerInputNV");
        c.combinerStageParameterfv =
            proc<decltype(c.combinerStageParameterfv)>("glCombinerStageParameterfvNV");
        c.enable = proc<decltype(c.enable)>("glEnable");
        c.disable = proc<decltype(c.disable)>("glDisable");
        c.activeTexture = proc<decltype(c.activeTexture)>("glActiveTextureARB");
        c.texEnvi = proc<decltype(c.texEnvi)>("glTexEnvi");
        return c;
    }
    // Compares each texel's square of `frame` with what `expected` gives
    // for the texels of units 0 to `units` - 1 there and the two colours;
    // the number of squares that come out lit.
    int expectEquations(const std::vector<uint8_t>& frame, const CombinerState& expected, int units,
                        const Colour& col0, const Colour& col1) {
        int lit = 0;
        for (int ty = 0; ty < kTexels; ++ty) {
            for (int tx = 0; tx < kTexels; ++tx) {
                Registers r;
                for (int unit = 0; unit < units; ++unit)
                    for (int k = 0; k < 4; ++k) r.tex[unit][k] = texel(unit, tx, ty, k) / 255.0f;
                r.col0 = col0;
                r.col1 = col1;
                Colour want = evaluate(expected, r);
                // Steps three pixels into the texel's square, away from its edges, so a square
                // must be wider than that. Row 0 of `frame` has to be the bottom row, where t is
                // 0.
                int px = tx * kSize / kTexels + 3, py = ty * kSize / kTexels + 3;
                const uint8_t* got = &frame[(py * kSize + px) * 4];
                // Two steps of 255 leave room for the rounding of 8-bit textures and frame and for
                // the renderer's own arithmetic.
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(got[k], want[k] * 255.0f, 2.0f)
                        << "texel " << tx << "," << ty << " channel " << k;
                // The comparison binds tighter than +=, so each square adds 0 or 1. The channels
                // are summed first: four times 0.01 still counts as dark.
                lit += want[0] + want[1] + want[2] + want[3] > 0.05f;
            }
        }
        return lit;
    }
};

TEST_F(Combiners, EachSetUpDrawsWhatTheEquationsGive) {
    makeTextures();
    auto enable = proc<decltype(&glEnable)>("glEnable");
    auto newList = proc<decltype(&glNewList)>("glNewList");
    auto endList = proc<decltype(&glEndList)>("glEndList");
    auto callList = proc<decltype(&glCallList)>("glCallList");
    auto genLists = proc<decltype(&glGenLists)>("glGenLists");
    const Colour primary{0.8f, 0.4f, 0.6f, 0.3f};
    const Colour secondary{0.2f, 0.7f, 0.35f, 0.0f};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CombinerState expected;
        std::vector<std::string> errors;
        ASSERT_TRUE(plat::gl::applySetupText(c.text, intoState(expected), errors))
            << (errors.empty() ? "" : errors[0]);
        // The set-up goes into a display list, as the kits keep theirs.
        GLuint list = genLists(1);
        // GL_COMPILE records without running, so the set-up reaches the draw only through
        // `callList`.
        newList(list, GL_COMPILE);
        ASSERT_TRUE(plat::gl::applySetupText(c.text, standInCalls(), errors));
        endList();
        callList(list);
        enable(GL_REGISTER_COMBINERS_NV);
        drawQuad(primary, secondary);
        expectEquations(readFrame(), expected, 2, primary, secondary);
    }
}

TEST_F(Combiners, OffTheDrawIsTheDriversOwnAndTheQueriesAnswerTheState) {
    makeTextures();
    auto isEnabled = proc<decltype(&glIsEnabled)>("glIsEnabled");
    auto getIntegerv = proc<decltype(&glGetIntegerv)>("glGetIntegerv");
    auto texEnvi = proc<decltype(&glTexEnvi)>("glTexEnvi");
    std::vector<std::string> errors;
    // The bump_diffuse text: its two general stages are the 2 that the query below expects.
    ASSERT_TRUE(plat::gl::applySetupText(kCases[1].text, standInCalls(), errors));
    GLint n = 0;
    getIntegerv(GL_MAX_GENERAL_COMBINERS_NV, &n);
    EXPECT_EQ(n, 8);
    getIntegerv(GL_NUM_GENERAL_COMBINERS_NV, &n);
    EXPECT_EQ(n, 2);
    // Applying a text leaves the combiners off; they need their own enable.
    EXPECT_FALSE(isEnabled(GL_REGISTER_COMBINERS_NV));
    // Refused settings raise the extension's errors and change nothing.
    auto getError = proc<decltype(&glGetError)>("glGetError");
    auto output = proc<PFNGLCOMBINEROUTPUTNVPROC>("glCombinerOutputNV");
    auto parameteri = proc<PFNGLCOMBINERPARAMETERINVPROC>("glCombinerParameteriNV");
    // `glGetError` hands out one recorded error at a time. Older ones must be drained, or the
    // checks below would read them in place of their own.
    while (getError() != GL_NO_ERROR) {
    }
    output(GL_COMBINER0_NV, GL_ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE,
           GL_TRUE, GL_FALSE, GL_FALSE);
    EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_VALUE));  // no dot product in alpha
    output(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_SPARE0_NV, GL_DISCARD_NV, GL_NONE, GL_NONE,
           GL_FALSE, GL_FALSE, GL_FALSE);
    EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION));  // one register twice
    // One more than the limit of 8 queried above.
    parameteri(GL_NUM_GENERAL_COMBINERS_NV, 9);
    EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_VALUE));
    // The call before cleared the error, so this shows that the refused setting raised just one.
    EXPECT_EQ(getError(), static_cast<GLenum>(GL_NO_ERROR));
    // A colour takes four values, which the one-value forms do not have.
    auto parameterf = proc<PFNGLCOMBINERPARAMETERFNVPROC>("glCombinerParameterfNV");
    parameterf(GL_CONSTANT_COLOR0_NV, 0.5f);
    EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
    parameteri(GL_CONSTANT_COLOR1_NV, 1);
    EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
    // Still the value from the text: the refused 9 left no trace.
    getIntegerv(GL_NUM_GENERAL_COMBINERS_NV, &n);
    EXPECT_EQ(n, 2);
    // Combiners off: fixed-function modulate of unit 1 over unit 0's replace.
    texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    drawQuad({1, 1, 1, 1}, {0, 0, 0, 0});
    std::vector<uint8_t> frame = readFrame();
    // Pixel (3, 3) lies in the square of texel (0, 0).
    const uint8_t* got = &frame[(3 * kSize + 3) * 4];
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], texel(0, 0, 0, k) * texel(1, 0, 0, k) / 255.0f, 2.0f);
}

// The texel of a 4-texel side that nearest sampling with clamping picks for
// coordinate c, or -1 when c lies too near a texel edge to be sure of.
int texelAt(float c) {
    // c = 0.35 gives 1.4 and so texel 1; c = 0.251 gives 1.004, too near the edge between texels 0
    // and 1, so -1. At or beyond the ends clamping settles the choice, and the edge test is passed
    // over: -0.3 gives texel 0.
    float x = std::clamp(c, 0.0f, 1.0f) * kTexels;
    float frac = x - std::floor(x);
    if (c > 0.0f && c < 1.0f && (frac < 0.02f || frac > 0.98f)) return -1;
    // c = 1 gives 4, one past the last texel, so it is held at 3.
    return std::min(kTexels - 1, static_cast<int>(x));
}

TEST_F(Combiners, TextureShadersFeedTheCombinersWhatTheirOperationsLookUp) {
    makeTextures(3);
    auto enable = proc<decltype(&glEnable)>("glEnable");
    // With a white primary colour the frame shows unit 1's result plus unit 2's. Each case expects
    // the texel of one look-up alone, so the other unit must contribute black.
    const char* kFinal = "!!RC1.0 out.rgb = tex1 * col0 + tex2; out.a = tex1.a;";
    // Unit 1 looks texture 1 up at (alpha, red) of unit 0's texel; unit 2,
    // with the dot products, texture 2 at (coords1 . n, coords2 . n) with n
    // unit 0's texel expanded to [-1, 1].
    const struct {
        const char* name;
        const char* shaders;
        bool dependent;
    } kShaderCases[] = {
        {"dependent_ar", "!!TS1.0 texture_2d(); dependent_ar(tex0); nop();", true},
        {"dot_product_2d",
         "!!TS1.0 texture_2d(); dot_product_2d_1of2(expand(tex0)); dot_product_2d_2of2(expand(tex0));",
         false},
    };
    // Each group of three sums to 0.85 and n stays within [-1, 1], so both dot products lie within
    // [-0.85, 0.85]. The negative ones fall to texel 0 by clamping.
    const float coords[6] = {0.35f, 0.3f, 0.2f, 0.15f, 0.4f, 0.3f};
    const Colour white{1, 1, 1, 1}, black{0, 0, 0, 0};
    for (const auto& c : kShaderCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> errors;
        ASSERT_TRUE(plat::gl::applySetupText(kFinal, standInCalls(), errors));
        ASSERT_TRUE(plat::gl::applySetupText(c.shaders, standInCalls(), errors))
            << (errors.empty() ? "" : errors[0]);
        enable(GL_REGISTER_COMBINERS_NV);
        enable(GL_TEXTURE_SHADER_NV);
        drawQuad(white, black, c.dependent ? nullptr : coords);
        std::vector<uint8_t> frame = readFrame();
        int checked = 0;
        for (int ty = 0; ty < kTexels; ++ty) {
            for (int tx = 0; tx < kTexels; ++tx) {
                float t0[4];
                for (int k = 0; k < 4; ++k) t0[k] = texel(0, tx, ty, k) / 255.0f;
                int unit = 1, sx, sy;
                if (c.dependent) {
                    // The operation's "ar" order: alpha is the horizontal coordinate and red the
                    // vertical one.
                    sx = texelAt(t0[3]);
                    sy = texelAt(t0[0]);
                } else {
                    unit = 2;
                    // The same expansion as expand() in the text: a channel of 0 becomes -1 and
                    // one of 255 becomes 1.
                    float n[3] = {2 * t0[0] - 1, 2 * t0[1] - 1, 2 * t0[2] - 1};
                    sx = texelAt(coords[0] * n[0] + coords[1] * n[1] + coords[2] * n[2]);
                    sy = texelAt(coords[3] * n[0] + coords[4] * n[1] + coords[5] * n[2]);
                }
                // Near a texel edge, rounding in the renderer may pick either neighbour, so such
                // squares are not judged.
                if (sx < 0 || sy < 0) continue;
                ++checked;
                int px = tx * kSize / kTexels + 3, py = ty * kSize / kTexels + 3;
                const uint8_t* got = &frame[(py * kSize + px) * 4];
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], texel(unit, sx, sy, k), 2.0f)
                        << "texel " << tx << "," << ty << " channel " << k;
                // The final combiner takes its alpha from unit 1, which holds a looked-up texel
                // only in the dependent case.
                if (c.dependent) {
                    EXPECT_NEAR(got[3], texel(1, sx, sy, 3), 2.0f);
                }
            }
        }
        // At least 12 of the 16 squares must be judged, so that the skipping above cannot quietly
        // empty the test.
        EXPECT_GE(checked, 12);
    }
}

// The register-combiner kit's own set-ups, read from the game folder of the
// source tree, over four textures (the kit's cube-map units read plain 2-D
// textures here: the combiners see only the texel values) and with the
// gloss constant the kit sets per material. The quad goes through one
// multi-draw, as the kits draw a call's runs.
TEST_F(Combiners, TheCombinerKitsSetUpsDrawWhatTheirEquationsGive) {
    makeTextures(4);
    auto enable = proc<decltype(&glEnable)>("glEnable");
    auto parameterfv = proc<PFNGLCOMBINERPARAMETERFVNVPROC>("glCombinerParameterfvNV");
    auto colour = proc<decltype(&glColor4fv)>("glColor4fv");
    auto clientTexture = proc<PFNGLCLIENTACTIVETEXTUREARBPROC>("glClientActiveTextureARB");
    auto enableClient = proc<decltype(&glEnableClientState)>("glEnableClientState");
    auto vertexPointer = proc<decltype(&glVertexPointer)>("glVertexPointer");
    auto texCoordPointer = proc<decltype(&glTexCoordPointer)>("glTexCoordPointer");
    auto multiDraw = proc<PFNGLMULTIDRAWELEMENTSEXTPROC>("glMultiDrawElementsEXT");
    ASSERT_NE(multiDraw, nullptr);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const float spans[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // GL keeps the pointer and reads the array when drawing, so `corners` and `spans` must live
    // until the last multi-draw of the loop.
    vertexPointer(2, GL_FLOAT, 0, corners);
    enableClient(GL_VERTEX_ARRAY);
    for (int unit = 0; unit < 4; ++unit) {
        // `texCoordPointer` and the coordinate-array switch act on the client's active unit, which
        // is separate from the one `activeTexture` selects.
        clientTexture(GL_TEXTURE0_ARB + unit);
        texCoordPointer(2, GL_FLOAT, 0, spans);
        enableClient(GL_TEXTURE_COORD_ARRAY);
    }
    // The triangles 0-1-2 and 0-2-3 make up the quad, one per run. A multi-draw that lost a run
    // would leave part of the window undrawn and miss the expected pixels.
    const GLuint first[3] = {0, 1, 2}, second[3] = {0, 2, 3};
    const void* const runs[2] = {first, second};
    const GLsizei counts[2] = {3, 3};
    // expand(col0) = (0.6, 0.4, 0.8): an attenuated light colour.
    const Colour primary{0.8f, 0.7f, 0.9f, 0.5f};
    const float gloss[4] = {0, 0, 0, 0.6f};
    for (const char* name :
         {"illum_mask", "diffuse", "bump_diffuse", "diffspec", "bump_diffspec", "bump_diff_alpha_spec"}) {
        SCOPED_TRACE(name);
        std::ifstream file(std::string(VORN_SOURCE_DIR) + "/game/render/nvidia/" + name + ".rcp");
        ASSERT_TRUE(file.good());
        std::stringstream text;
        text << file.rdbuf();
        CombinerState expected;
        std::vector<std::string> errors;
        ASSERT_TRUE(plat::gl::applySetupText(text.str().c_str(), intoState(expected), errors))
            << (errors.empty() ? "" : errors[0]);
        // Follows the text on both sides, so the gloss replaces a const1 that the text itself may
        // set.
        plat::gl::setCombinerParameter(expected, GL_CONSTANT_COLOR1_NV, gloss);
        ASSERT_TRUE(plat::gl::applySetupText(text.str().c_str(), standInCalls(), errors));
        parameterfv(GL_CONSTANT_COLOR1_NV, gloss);
        enable(GL_REGISTER_COMBINERS_NV);
        // No colour array is enabled, so this current colour holds for all vertices. The secondary
        // colour is not set in this test and keeps GL's black, which is the empty `Colour{}` given
        // to the comparison.
        colour(primary.data());
        multiDraw(GL_TRIANGLES, counts, GL_UNSIGNED_INT, runs, 2);
        // A wrong set-up could match a black frame by drawing nothing, so at least three squares
        // must be lit.
        EXPECT_GE(expectEquations(readFrame(), expected, 4, primary, Colour{}), 3)
            << "the pattern reaches the set-up's lit terms";
    }
}

TEST(CombinerTexts, FaultyTextsAreRefusedWithTheirLineAndChangeNothing) {
    const struct {
        const char* text;
        const char* message;
    } kBad[] = {
        {"!!RC1.0\n{ rgb { spare0 = tex9 * col0; } }", "line 2: unknown register 'tex9'"},
        {"!!RC1.0\n{ rgb { spare0 = tex0 * col0;\n", "line 3: unclosed portion"},
        {"!!RC1.0\n{ alpha { spare0 = tex0 . col0; } }", "alpha portions have no dot product"},
        {"!!RC1.0\nout.rgb = expand(tex0);", "only unsigned() and unsigned_invert()"},
        {"!!RC1.0\n{ rgb { zero = tex0; } }", "cannot write 'zero'"},
        {"!!RC1.0\nconst0 = (1, 2, 3);", "expected ','"},
        {"!!TS1.0\ntexture_2d();\ndependent_ar(tex1);", "line 3: the input must be an earlier"},
        {"!!TS1.0\ntexture_9d();", "unknown texture shader 'texture_9d'"},
        {"!!VP1.0\nMOV o[HPOS], v[OPOS];", "not a set-up text"},
        {"!!RC1.0 { rgb { spare0 = tex0 $ col0; } }", "unexpected character '$'"},
        {"!!RC1.0\n// nothing but comments\n/* here */\n", "line 4: a combiner text without statements"},
    };
    for (const auto& b : kBad) {
        SCOPED_TRACE(b.text);
        CombinerState state;
        // Copied before the text is applied; the number of stages and the first input register
        // then stand for the whole state, being what a half-applied text would change early.
        CombinerState untouched = state;
        std::vector<std::string> errors;
        EXPECT_FALSE(plat::gl::applySetupText(b.text, intoState(state), errors));
        // Stops here when there is no message, since the next check reads errors[0].
        ASSERT_EQ(errors.size(), 1u);
        // Looks for a part of the message, so some rows leave the line number out.
        EXPECT_NE(errors[0].find(b.message), std::string::npos) << errors[0];
        EXPECT_EQ(state.generalCombiners, untouched.generalCombiners);
        EXPECT_EQ(state.stages[0].rgb.in[0].reg, untouched.stages[0].rgb.in[0].reg);
    }
}

std::vector<std::string> gNotes;
// The log takes a plain function without a context, so the lines go into a global.
void keepNote(const char* line) { gNotes.push_back(line); }

TEST(StandInChoice, OnlyForMissingExtensionsOnlyWhenAllowedAndNotedOnce) {
    plat::gl::setStandInLog(&keepNote);
    plat::gl::allowStandIns(false);
    EXPECT_EQ(plat::gl::installStandIns("GL_ARB_fragment_program GL_ARB_multitexture"),
              "GL_ARB_fragment_program GL_ARB_multitexture");
    EXPECT_EQ(plat::gl::standInProc("wglSwapIntervalEXT"), nullptr);
    plat::gl::allowStandIns(true);
    // A driver with its own swap control keeps it.
    std::string all = plat::gl::installStandIns("WGL_EXT_swap_control");
    EXPECT_EQ(all, "WGL_EXT_swap_control");
    EXPECT_EQ(plat::gl::standInProc("wglSwapIntervalEXT"), nullptr);
    all = plat::gl::installStandIns("GL_EXT_bgra");
    // The driver's own names stay in front and the added ones follow after a space.
    EXPECT_EQ(all.rfind("GL_EXT_bgra ", 0), 0u);
    EXPECT_NE(all.find(" WGL_EXT_swap_control"), std::string::npos);
    EXPECT_NE(plat::gl::standInProc("wglSwapIntervalEXT"), nullptr);
    // Without a fragment-program driver there are no combiners.
    EXPECT_EQ(all.find("GL_NV_register_combiners"), std::string::npos);
    EXPECT_EQ(plat::gl::standInProc("glCombinerInputNV"), nullptr);
    EXPECT_EQ(plat::gl::standInProc("glEnable"), nullptr);
    plat::gl::installStandIns("GL_EXT_bgra");
    size_t swapNotes = 0;
    for (const std::string& n : gNotes) swapNotes += n.find("WGL_EXT_swap_control") != std::string::npos;
    // At most one, not exactly one: the check also holds if an earlier test in the same process
    // already used up the note before this log was set.
    EXPECT_LE(swapNotes, 1u);
    plat::gl::uninstallStandIns();
    EXPECT_EQ(plat::gl::standInProc("wglSwapIntervalEXT"), nullptr);
    // The log setting outlives the test, so it is cleared to keep later installations from adding
    // to `gNotes`.
    plat::gl::setStandInLog(nullptr);
}

}  // namespace
