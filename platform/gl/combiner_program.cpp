#include "platform/gl/combiner_program.h"

#include <cstdio>

namespace plat::gl {
namespace {

class Writer {
public:
    void line(const std::string& s) { text_ += s + "\n"; }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

std::string unit(int i) { return std::to_string(i); }

const char* targetName(GLenum target) {
    switch (target) {
    case GL_TEXTURE_1D: return "1D";
    case GL_TEXTURE_2D: return "2D";
    case GL_TEXTURE_3D: return "3D";
    case GL_TEXTURE_CUBE_MAP_ARB: return "CUBE";
    case GL_TEXTURE_RECTANGLE_NV: return "RECT";
    default: return nullptr;
    }
}

// Fixed-function lookups divide by q, except cube maps.
void lookup(Writer& w, int i, GLenum target) {
    const char* name = targetName(target);
    if (!name) {
        w.line("MOV t" + unit(i) + ", k.x;");
        return;
    }
    const char* op = target == GL_TEXTURE_CUBE_MAP_ARB ? "TEX" : "TXP";
    w.line(std::string(op) + " t" + unit(i) + ", fragment.texcoord[" + unit(i) + "], texture[" +
           unit(i) + "], " + name + ";");
}

// The dot product of unit i's coordinates with its previous unit's colour.
void shaderDot(Writer& w, const CombinerState& s, int i, const std::string& dst) {
    const TextureShaderUnit& u = s.shaders[i];
    std::string prev = "t" + unit(static_cast<int>(u.previousInput - GL_TEXTURE0_ARB));
    if (u.dotMapping == GL_EXPAND_NORMAL_NV) w.line("MAD m, " + prev + ", k.w, -k.z;");
    else w.line("MOV m, " + prev + ";");
    w.line("DP3 " + dst + ", fragment.texcoord[" + unit(i) + "], m;");
}

bool isDot(const CombinerState& s, int i) {
    return i >= 0 && s.shaders[i].operation == GL_DOT_PRODUCT_NV;
}

void textureShaders(Writer& w, const CombinerState& s, std::vector<GLenum>& untranslated) {
    for (int i = 0; i < kTextureShaderUnits; ++i) {
        const TextureShaderUnit& u = s.shaders[i];
        std::string t = "t" + unit(i);
        std::string prev = "t" + unit(static_cast<int>(u.previousInput - GL_TEXTURE0_ARB));
        std::string tex = ", texture[" + unit(i) + "], ";
        switch (u.operation) {
        case GL_TEXTURE_1D: case GL_TEXTURE_2D: case GL_TEXTURE_RECTANGLE_NV:
        case GL_TEXTURE_CUBE_MAP_ARB:
            lookup(w, i, u.operation);
            break;
        case GL_PASS_THROUGH_NV:
            w.line("MOV_SAT " + t + ", fragment.texcoord[" + unit(i) + "];");
            break;
        case GL_DEPENDENT_AR_TEXTURE_2D_NV:
            w.line("TEX " + t + ", " + prev + ".wxxx" + tex + "2D;");
            break;
        case GL_DEPENDENT_GB_TEXTURE_2D_NV:
            w.line("TEX " + t + ", " + prev + ".yzzz" + tex + "2D;");
            break;
        case GL_DOT_PRODUCT_NV:
            shaderDot(w, s, i, "d" + unit(i) + ".x");
            w.line("MOV " + t + ", k.x;");
            break;
        case GL_DOT_PRODUCT_TEXTURE_2D_NV:
            if (!isDot(s, i - 1)) goto untranslatable;
            w.line("MOV c.x, d" + unit(i - 1) + ".x;");
            shaderDot(w, s, i, "c.y");
            w.line("TEX " + t + ", c" + tex + "2D;");
            break;
        case GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV:
            if (!isDot(s, i - 1) || !isDot(s, i - 2)) goto untranslatable;
            w.line("MOV c.x, d" + unit(i - 2) + ".x;");
            w.line("MOV c.y, d" + unit(i - 1) + ".x;");
            shaderDot(w, s, i, "c.z");
            w.line("TEX " + t + ", c" + tex + "CUBE;");
            break;
        case GL_NONE:
            w.line("MOV " + t + ", k.x;");
            break;
        default:
        untranslatable:
            untranslated.push_back(u.operation);
            w.line("MOV " + t + ", k.x;");
            break;
        }
    }
}

std::string registerName(GLenum reg, int stage, bool perStage) {
    if (reg >= GL_TEXTURE0_ARB && reg < GL_TEXTURE0_ARB + 4)
        return "t" + unit(static_cast<int>(reg - GL_TEXTURE0_ARB));
    switch (reg) {
    case GL_PRIMARY_COLOR_NV: return "c0";
    case GL_SECONDARY_COLOR_NV: return "c1";
    case GL_SPARE0_NV: return "s0";
    case GL_SPARE1_NV: return "s1";
    case GL_FOG: return "fg";
    case GL_E_TIMES_F_NV: return "ef";
    case GL_SPARE0_PLUS_SECONDARY_COLOR_NV: return "sps";
    case GL_CONSTANT_COLOR0_NV:
        return perStage && stage >= 0 ? "program.local[" + unit(kStageConstantBase + 2 * stage) + "]"
                                      : "program.local[0]";
    case GL_CONSTANT_COLOR1_NV:
        return perStage && stage >= 0
                   ? "program.local[" + unit(kStageConstantBase + 2 * stage + 1) + "]"
                   : "program.local[1]";
    default: return "";  // zero
    }
}

std::string source(const CombinerInput& in, int stage, bool perStage) {
    std::string name = registerName(in.reg, stage, perStage);
    if (name.empty()) return "k.x";
    if (in.usage == GL_ALPHA) return name + ".w";
    if (in.usage == GL_BLUE) return name + ".z";
    return name;
}

void mapInput(Writer& w, const std::string& dst, const std::string& src, GLenum mapping) {
    switch (mapping) {
    case GL_UNSIGNED_INVERT_NV:
        w.line("MAX_SAT " + dst + ", " + src + ", k.x;");
        w.line("SUB " + dst + ", k.z, " + dst + ";");
        break;
    case GL_EXPAND_NORMAL_NV:
        w.line("MAX " + dst + ", " + src + ", k.x;");
        w.line("MAD " + dst + ", " + dst + ", k.w, -k.z;");
        break;
    case GL_EXPAND_NEGATE_NV:
        w.line("MAX " + dst + ", " + src + ", k.x;");
        w.line("MAD " + dst + ", " + dst + ", -k.w, k.z;");
        break;
    case GL_HALF_BIAS_NORMAL_NV:
        w.line("MAX " + dst + ", " + src + ", k.x;");
        w.line("SUB " + dst + ", " + dst + ", k.y;");
        break;
    case GL_HALF_BIAS_NEGATE_NV:
        w.line("MAX " + dst + ", " + src + ", k.x;");
        w.line("SUB " + dst + ", k.y, " + dst + ";");
        break;
    case GL_SIGNED_IDENTITY_NV: w.line("MOV " + dst + ", " + src + ";"); break;
    case GL_SIGNED_NEGATE_NV: w.line("MOV " + dst + ", -" + src + ";"); break;
    default: w.line("MAX " + dst + ", " + src + ", k.x;"); break;
    }
}

// Computes a portion's three results into p + "AB", "CD", "S".
void portion(Writer& w, const CombinerPortion& p, const std::string& prefix, int stage,
             bool perStage) {
    const char* v[4] = {"vA", "vB", "vC", "vD"};
    for (int i = 0; i < 4; ++i) mapInput(w, v[i], source(p.in[i], stage, perStage), p.in[i].mapping);
    std::string ab = prefix + "AB", cd = prefix + "CD", sum = prefix + "S";
    w.line(std::string(p.abDot ? "DP3 " : "MUL ") + ab + ", vA, vB;");
    w.line(std::string(p.cdDot ? "DP3 " : "MUL ") + cd + ", vC, vD;");
    if (p.mux) {
        w.line("SGE m, s0.w, k.y;");
        w.line("LRP " + sum + ", m, " + cd + ", " + ab + ";");
    } else {
        w.line("ADD " + sum + ", " + ab + ", " + cd + ";");
    }
    for (const std::string& r : {ab, cd, sum}) {
        if (p.bias == GL_BIAS_BY_NEGATIVE_ONE_HALF_NV) w.line("SUB " + r + ", " + r + ", k.y;");
        if (p.scale == GL_SCALE_BY_TWO_NV) w.line("MUL " + r + ", " + r + ", k.w;");
        else if (p.scale == GL_SCALE_BY_FOUR_NV) w.line("MUL " + r + ", " + r + ", q.x;");
        else if (p.scale == GL_SCALE_BY_ONE_HALF_NV) w.line("MUL " + r + ", " + r + ", k.y;");
        w.line("MAX " + r + ", " + r + ", -k.z;");
        w.line("MIN " + r + ", " + r + ", k.z;");
    }
}

void writeOutputs(Writer& w, const CombinerPortion& p, const std::string& prefix,
                  const char* mask) {
    const GLenum outs[3] = {p.abOutput, p.cdOutput, p.sumOutput};
    const char* names[3] = {"AB", "CD", "S"};
    for (int i = 0; i < 3; ++i) {
        if (outs[i] == GL_DISCARD_NV) continue;
        w.line("MOV " + registerName(outs[i], -1, false) + mask + ", " + prefix + names[i] + ";");
    }
}

}  // namespace

CombinerProgram translateCombiners(const CombinerState& s,
                                   const std::array<GLenum, kTextureShaderUnits>& targets) {
    CombinerProgram out;
    Writer w;
    w.line("!!ARBfp1.0");
    w.line("PARAM k = {0, 0.5, 1, 2};");
    w.line("PARAM q = {4, 0, 0, 0};");
    w.line("TEMP t0, t1, t2, t3, c0, c1, s0, s1, fg, ef, sps, vA, vB, vC, vD, vE, vF, vG;");
    w.line("TEMP rAB, rCD, rS, aAB, aCD, aS, m, c, d0, d1, d2, d3, o;");
    if (s.textureShaderOn) {
        textureShaders(w, s, out.untranslated);
    } else {
        for (int i = 0; i < kTextureShaderUnits; ++i) lookup(w, i, targets[i]);
    }
    w.line("MOV c0, fragment.color.primary;");
    w.line("MOV c1, fragment.color.secondary;");
    // Fog is left to the fixed pipeline's absence: a factor of 1, no fog.
    w.line("MOV fg, state.fog.color;");
    w.line("MOV fg.w, k.z;");
    w.line("MOV s0, k.x;");
    w.line("MOV s0.w, t0.w;");
    w.line("MOV s1, k.x;");
    for (int i = 0; i < s.generalCombiners; ++i) {
        const GeneralCombiner& g = s.stages[i];
        portion(w, g.rgb, "r", i, s.perStageConstants);
        portion(w, g.alpha, "a", i, s.perStageConstants);
        writeOutputs(w, g.rgb, "r", ".xyz");
        writeOutputs(w, g.alpha, "a", ".w");
    }
    const auto& f = s.finalInputs;
    w.line(s.colourSumClamp ? "ADD_SAT sps, s0, c1;" : "ADD sps, s0, c1;");
    mapInput(w, "vE", source(f[4], -1, false), f[4].mapping);
    mapInput(w, "vF", source(f[5], -1, false), f[5].mapping);
    w.line("MUL ef, vE, vF;");
    const char* v[4] = {"vA", "vB", "vC", "vD"};
    for (int i = 0; i < 4; ++i) mapInput(w, v[i], source(f[i], -1, false), f[i].mapping);
    mapInput(w, "vG", source(f[6], -1, false), f[6].mapping);
    w.line("LRP o, vA, vB, vC;");
    w.line("ADD o, o, vD;");
    w.line("MOV o.w, vG.w;");
    w.line("MOV result.color, o;");
    w.line("END");
    out.text = w.take();
    return out;
}

std::vector<std::array<float, 4>> combinerProgramLocals(const CombinerState& s) {
    std::vector<std::array<float, 4>> locals{s.constant0, s.constant1};
    for (const GeneralCombiner& g : s.stages) {
        locals.push_back(g.constant0);
        locals.push_back(g.constant1);
    }
    return locals;
}

}  // namespace plat::gl
