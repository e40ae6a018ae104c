/*
 * Turns a short set-up text into register-combiner or texture-shader calls made through a
 * SetupCalls table. applySetupText picks the grammar from the header, tokenize cuts the text up,
 * and a Reader walks the tokens while the read functions fill plain structs. The apply functions
 * run only after the whole text has been read and checked, so a faulty text makes no call. The
 * Reader records the first error, and the read functions pass the failure up by returning false. A
 * true result says that the calls were made; no GL error is read back here.
 */
#include "platform/gl/setup_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace plat::gl {
namespace {

struct Token {
    enum Kind { end, word, number, punct } kind = end;
    std::string text;
    int line = 1;
};

// Ends a good text with an end token. On an unexpected character it adds one message and returns
// an empty list, which must not reach Reader; the caller notices the failure by the grown error
// list.
std::vector<Token> tokenize(const char* p, std::vector<std::string>& errors) {
    std::vector<Token> out;
    int line = 1;
    while (*p) {
        if (*p == '\n') { ++line; ++p; continue; }
        if (std::isspace(static_cast<unsigned char>(*p))) { ++p; continue; }
        if (p[0] == '/' && p[1] == '/') { while (*p && *p != '\n') ++p; continue; }
        if (p[0] == '/' && p[1] == '*') {
            // Newlines inside the comment still count, so later messages name the right line. A
            // comment left open runs to the end of the text.
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/')) line += *p++ == '\n';
            if (*p) p += 2;
            continue;
        }
        Token t;
        t.line = line;
        const char* start = p;
        // '!' belongs to words so that the header is one token, and a dot stays in a word only if
        // the word began with '!'. Thus !!RC1.0 is a single word, while tex0.rgb gives tex0, '.'
        // and rgb.
        if (std::isalpha(static_cast<unsigned char>(*p)) || *p == '_' || *p == '!') {
            while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '!' ||
                   (*p == '.' && start[0] == '!'))
                ++p;
            t.kind = Token::word;
        } else if (std::isdigit(static_cast<unsigned char>(*p)) ||
                   (*p == '.' && std::isdigit(static_cast<unsigned char>(p[1])))) {
            while (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.') ++p;
            t.kind = Token::number;
        } else if (std::strchr("(){};,=*.+-", *p)) {
            ++p;
            t.kind = Token::punct;
        } else {
            errors.push_back("line " + std::to_string(line) + ": unexpected character '" +
                             std::string(1, *p) + "'");
            return {};
        }
        t.text.assign(start, p);
        out.push_back(std::move(t));
    }
    Token e;
    e.line = line;
    out.push_back(e);
    return out;
}

// A cursor over the tokens that remembers whether reading has failed. It refers to the caller's
// error list, which must outlive it.
class Reader {
public:
    Reader(std::vector<Token> tokens, std::vector<std::string>& errors)
        : t_(std::move(tokens)), errors_(errors) {}

    // Looking past the last token gives the end token again. The list must not be empty, as size()
    // - 1 would wrap.
    const Token& peek(size_t ahead = 0) const { return t_[std::min(i_ + ahead, t_.size() - 1)]; }
    bool is(const char* text, size_t ahead = 0) const { return peek(ahead).text == text; }
    bool accept(const char* text) {
        if (!is(text)) return false;
        ++i_;
        return true;
    }
    bool expect(const char* text) {
        if (accept(text)) return true;
        return fail(std::string("expected '") + text + "'");
    }
    std::string word() {
        if (peek().kind != Token::word) {
            fail("expected a name");
            return "";
        }
        return t_[i_++].text;
    }
    std::optional<float> number() {
        bool negative = accept("-");
        if (peek().kind != Token::number) {
            fail("expected a number");
            return std::nullopt;
        }
        float v = std::strtof(t_[i_++].text.c_str(), nullptr);
        return negative ? -v : v;
    }
    // Always returns false, so callers can return its result directly. Only the first message is
    // kept, because later ones tend to follow from it. The place named is the next unread token,
    // which may come after the one that caused the failure.
    bool fail(const std::string& message) {
        if (!failed_)
            errors_.push_back("line " + std::to_string(peek().line) + ": " + message +
                              (peek().kind == Token::end ? " at the end" : " near '" + peek().text + "'"));
        failed_ = true;
        return false;
    }
    bool failed() const { return failed_; }
    bool atEnd() const { return peek().kind == Token::end; }

private:
    std::vector<Token> t_;
    size_t i_ = 0;
    std::vector<std::string>& errors_;
    bool failed_ = false;
};

// ---- register combiners ----

struct Input {
    GLenum reg = GL_ZERO;
    GLenum mapping = GL_UNSIGNED_IDENTITY_NV;
    GLenum usage = 0;  // 0: the portion's own
};

// in holds A, B, C and D: product k uses in[2k] and in[2k + 1] and goes to out[k], while out[2]
// takes the sum or mux. Outputs the text does not name stay discarded.
struct Portion {
    std::array<Input, 4> in;
    int products = 0;
    GLenum out[3] = {GL_DISCARD_NV, GL_DISCARD_NV, GL_DISCARD_NV};
    bool dot[2] = {false, false};
    bool mux = false;
    GLenum scale = GL_NONE, bias = GL_NONE;
};

struct Stage {
    Portion rgb, alpha;
    std::optional<std::array<float, 4>> constant[2];
};

struct Combiners {
    std::optional<std::array<float, 4>> constant[2];
    std::vector<Stage> stages;
    std::array<Input, 7> final;
    bool rgbSet = false, alphaSet = false, clampSum = false;
};

std::optional<GLenum> registerOf(const std::string& w, bool final) {
    if (w.size() == 4 && w.compare(0, 3, "tex") == 0 && w[3] >= '0' && w[3] <= '3')
        return GL_TEXTURE0_ARB + (w[3] - '0');
    if (w == "col0") return GL_PRIMARY_COLOR_NV;
    if (w == "col1") return GL_SECONDARY_COLOR_NV;
    if (w == "spare0") return GL_SPARE0_NV;
    if (w == "spare1") return GL_SPARE1_NV;
    if (w == "const0") return GL_CONSTANT_COLOR0_NV;
    if (w == "const1") return GL_CONSTANT_COLOR1_NV;
    if (w == "fog") return GL_FOG;
    if (w == "zero") return GL_ZERO;
    if (final && w == "final_product") return GL_E_TIMES_F_NV;
    if (final && w == "color_sum") return GL_SPARE0_PLUS_SECONDARY_COLOR_NV;
    return std::nullopt;
}

// A register with its optional component: ".rgb", ".a" or ".b".
bool readRegister(Reader& r, bool final, Input& in) {
    std::string w = r.word();
    if (r.failed()) return false;
    auto reg = registerOf(w, final);
    if (!reg) return r.fail("unknown register '" + w + "'");
    in.reg = *reg;
    // The dot also stands for the dot product, so it is taken as a component only when rgb, a or b
    // follows. In tex0.rgb . tex1.rgb the middle dot is left for readPortion.
    if (r.is(".") && (r.is("rgb", 1) || r.is("a", 1) || r.is("b", 1))) {
        r.accept(".");
        std::string c = r.word();
        in.usage = c == "rgb" ? GL_RGB : c == "a" ? GL_ALPHA : GL_BLUE;
    }
    return true;
}

// Reads one factor: an optional minus, then a register, bare or inside a mapping call. Sign and
// name together choose the mapping, so -expand(tex0) gives GL_EXPAND_NEGATE_NV; a 0 in the table
// marks a mapping without a negated form.
bool readTerm(Reader& r, bool final, Input& in) {
    bool negate = r.accept("-");
    static const struct { const char* name; GLenum plain, negated; } kMaps[] = {
        {"expand", GL_EXPAND_NORMAL_NV, GL_EXPAND_NEGATE_NV},
        {"half_bias", GL_HALF_BIAS_NORMAL_NV, GL_HALF_BIAS_NEGATE_NV},
        {"unsigned", GL_UNSIGNED_IDENTITY_NV, 0},
        {"unsigned_invert", GL_UNSIGNED_INVERT_NV, 0},
    };
    for (const auto& m : kMaps) {
        if (!r.is(m.name) || !r.is("(", 1)) continue;
        r.word();
        r.accept("(");
        if (!readRegister(r, final, in) || !r.expect(")")) return false;
        in.mapping = negate ? m.negated : m.plain;
        if (!in.mapping) return r.fail(std::string("cannot negate ") + m.name + "()");
        if (final && in.mapping != GL_UNSIGNED_IDENTITY_NV && in.mapping != GL_UNSIGNED_INVERT_NV)
            return r.fail("the final combiner takes only unsigned() and unsigned_invert()");
        return true;
    }
    if (!readRegister(r, final, in)) return false;
    // A bare register depends on the place: the final combiner reads it as unsigned identity, a
    // general one as signed identity, which keeps negative values.
    if (final) {
        if (negate) return r.fail("the final combiner cannot negate");
        in.mapping = GL_UNSIGNED_IDENTITY_NV;
    } else {
        in.mapping = negate ? GL_SIGNED_NEGATE_NV : GL_SIGNED_IDENTITY_NV;
    }
    return true;
}

std::optional<GLenum> destinationOf(Reader& r) {
    std::string w = r.word();
    if (r.failed()) return std::nullopt;
    if (w == "discard") return GL_DISCARD_NV;
    auto reg = registerOf(w, false);
    if (!reg || *reg == GL_ZERO || *reg == GL_FOG || *reg == GL_CONSTANT_COLOR0_NV ||
        *reg == GL_CONSTANT_COLOR1_NV) {
        r.fail("cannot write '" + w + "'");
        return std::nullopt;
    }
    if (r.accept(".")) r.word();  // the portion decides the components
    return reg;
}

// Takes exactly four numbers and the closing ");". On failure c may be partly filled, so callers
// store it only after success. Values are not clamped here.
bool readColour(Reader& r, std::array<float, 4>& c) {
    if (!r.expect("(")) return false;
    for (int i = 0; i < 4; ++i) {
        if (i && !r.expect(",")) return false;
        auto v = r.number();
        if (!v) return false;
        c[i] = *v;
    }
    return r.expect(")") && r.expect(";");
}

// Adds to what p already holds. A second rgb block in the same stage therefore shares the limit of
// two products with the first.
bool readPortion(Reader& r, Portion& p) {
    if (!r.expect("{")) return false;
    while (!r.accept("}")) {
        if (r.atEnd()) return r.fail("unclosed portion");
        // Each of these statements sets scale and bias together, so a later one replaces both.
        // That is why a bias with a scale by two needs a name of its own.
        static const struct { const char* name; GLenum scale, bias; } kScales[] = {
            {"scale_by_two", GL_SCALE_BY_TWO_NV, GL_NONE},
            {"scale_by_four", GL_SCALE_BY_FOUR_NV, GL_NONE},
            {"scale_by_one_half", GL_SCALE_BY_ONE_HALF_NV, GL_NONE},
            {"bias_by_negative_one_half", GL_NONE, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV},
            {"bias_by_negative_one_half_scale_by_two", GL_SCALE_BY_TWO_NV,
             GL_BIAS_BY_NEGATIVE_ONE_HALF_NV},
        };
        bool scaled = false;
        for (const auto& s : kScales) {
            if (!r.is(s.name)) continue;
            r.word();
            if (!r.expect("(") || !r.expect(")") || !r.expect(";")) return false;
            p.scale = s.scale;
            p.bias = s.bias;
            scaled = true;
        }
        if (scaled) continue;
        auto dst = destinationOf(r);
        if (!dst || !r.expect("=")) return false;
        // The sum or mux combines the two products and has its own output, so it does not count
        // against the limit of two.
        if ((r.is("sum") || r.is("mux")) && r.is("(", 1)) {
            p.mux = r.word() == "mux";
            if (!r.expect("(") || !r.expect(")") || !r.expect(";")) return false;
            p.out[2] = *dst;
            continue;
        }
        if (p.products == 2) return r.fail("a portion holds at most two products");
        int k = p.products++;
        if (!readTerm(r, false, p.in[2 * k])) return false;
        if (r.accept("*")) {
            if (!readTerm(r, false, p.in[2 * k + 1])) return false;
        } else if (r.accept(".")) {
            if (!readTerm(r, false, p.in[2 * k + 1])) return false;
            p.dot[k] = true;
        } else {
            p.in[2 * k + 1] = {GL_ZERO, GL_UNSIGNED_INVERT_NV, 0};  // times one
        }
        p.out[k] = *dst;
        if (!r.expect(";")) return false;
    }
    return true;
}

bool readStage(Reader& r, Stage& s) {
    while (!r.accept("}")) {
        if (r.atEnd()) return r.fail("unclosed combiner stage");
        if (r.is("const0") || r.is("const1")) {
            int n = r.word() == "const1";
            std::array<float, 4> c{};
            if (!r.expect("=") || !readColour(r, c)) return false;
            s.constant[n] = c;
        } else if (r.is("rgb") || r.is("alpha")) {
            if (!readPortion(r, r.word() == "rgb" ? s.rgb : s.alpha)) return false;
        } else {
            return r.fail("expected rgb, alpha or a stage constant");
        }
    }
    return true;
}

// Reads one final statement. The final combiner computes A * B + (1 - A) * C + D for colour and
// takes alpha from G; f[0] to f[6] hold A to G, and final_product fills E and F.
bool readFinal(Reader& r, Combiners& c) {
    if (r.is("clamp_color_sum")) {
        r.word();
        c.clampSum = true;
        return r.expect("(") && r.expect(")") && r.expect(";");
    }
    std::string w = r.word();
    if (r.failed()) return false;
    auto& f = c.final;
    if (w == "final_product") {
        if (!r.expect("=") || !readTerm(r, true, f[4]) || !r.expect("*") ||
            !readTerm(r, true, f[5]))
            return false;
        if (f[4].reg == GL_E_TIMES_F_NV || f[5].reg == GL_E_TIMES_F_NV ||
            f[4].reg == GL_SPARE0_PLUS_SECONDARY_COLOR_NV || f[5].reg == GL_SPARE0_PLUS_SECONDARY_COLOR_NV)
            return r.fail("final_product takes plain registers");
        return r.expect(";");
    }
    // If only the dot is missing, expect has already recorded its message and this one is dropped.
    if (w != "out" || !r.expect(".")) return r.fail("expected out.rgb, out.a or final_product");
    std::string part = r.word();
    if (!r.expect("=")) return false;
    if (part == "a") {
        if (!readTerm(r, true, f[6])) return false;
        c.alphaSet = true;
        return r.expect(";");
    }
    if (part != "rgb") return r.fail("expected out.rgb or out.a");
    c.rgbSet = true;
    Input zero;
    // Clears the preset spare0 in C and whatever an earlier out.rgb left. Without this, out.rgb =
    // col0 * tex0 would also add (1 - col0) * spare0.
    f[0] = f[1] = f[2] = f[3] = zero;
    // lerp(a, b, c) fits A * B + (1 - A) * C directly: 0.25, 0.8 and 0.4 give 0.2 + 0.3 = 0.5.
    if (r.is("lerp") && r.is("(", 1)) {
        r.word();
        r.accept("(");
        if (!readTerm(r, true, f[0]) || !r.expect(",") || !readTerm(r, true, f[1]) ||
            !r.expect(",") || !readTerm(r, true, f[2]) || !r.expect(")"))
            return false;
    } else {
        Input first;
        if (!readTerm(r, true, first)) return false;
        if (r.accept("*")) {
            f[0] = first;
            if (!readTerm(r, true, f[1])) return false;
        } else {
            f[2] = first;  // A = 0 passes C through
        }
    }
    if (r.accept("+") && !readTerm(r, true, f[3])) return false;
    return r.expect(";");
}

// The order is fixed: general constants, then up to eight stages in braces, then final statements
// up to the end.
bool readCombiners(Reader& r, Combiners& c) {
    // Without a final statement the output is spare0, colour and alpha: A, B and D stay zero, so C
    // passes through.
    c.final[2] = {GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
    c.final[6] = {GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA};
    // A text of the header alone (comments aside) sets nothing the driver
    // would take: it is refused like any other faulty text.
    if (r.atEnd()) return r.fail("a combiner text without statements");
    while (r.is("const0") || r.is("const1")) {
        int n = r.word() == "const1";
        std::array<float, 4> v{};
        if (!r.expect("=") || !readColour(r, v)) return false;
        c.constant[n] = v;
    }
    while (r.accept("{")) {
        if (c.stages.size() == 8) return r.fail("more than eight general combiners");
        c.stages.emplace_back();
        if (!readStage(r, c.stages.back())) return false;
    }
    while (!r.atEnd())
        if (!readFinal(r, c)) return false;
    return true;
}

// A usage of 0 becomes the portion's own: plain tex0 is read as GL_RGB in an rgb portion and as
// GL_ALPHA in an alpha one.
GLenum usageOf(const Input& in, bool rgbPortion) {
    if (in.usage) return in.usage == GL_RGB && !rgbPortion ? GL_ALPHA : in.usage;
    return rgbPortion ? GL_RGB : GL_ALPHA;
}

// These rules wait until parsing is over because readTerm and readPortion are not told which
// portion they read. The messages therefore name the end of the text, where the Reader now stands.
bool checkUsages(Reader& r, const Combiners& c) {
    for (const Stage& s : c.stages) {
        for (const Input& in : s.rgb.in)
            if (in.usage == GL_BLUE) return r.fail("'.b' is read only in alpha portions");
        for (const Input& in : s.alpha.in)
            if (in.usage == GL_RGB) return r.fail("'.rgb' is read only in rgb portions");
        if (s.alpha.dot[0] || s.alpha.dot[1]) return r.fail("alpha portions have no dot product");
    }
    return true;
}

// Returns false only for a missing entry point, and tests for that before the first call so that
// no half-made set-up is left.
bool applyCombiners(const Combiners& c, const SetupCalls& k) {
    if (!k.combinerParameteri || !k.combinerParameterfv || !k.combinerInput || !k.combinerOutput ||
        !k.finalCombinerInput)
        return false;
    bool perStage = false;
    for (const Stage& s : c.stages) perStage |= s.constant[0] || s.constant[1];
    if (perStage && (!k.combinerStageParameterfv || !k.enable)) return false;
    for (int n = 0; n < 2; ++n)
        if (c.constant[n]) k.combinerParameterfv(GL_CONSTANT_COLOR0_NV + n, c.constant[n]->data());
    // The extension wants at least one general combiner. A text without stages gets one whose
    // outputs are all discarded, so it leaves the registers alone.
    int stages = std::max<int>(1, static_cast<int>(c.stages.size()));
    k.combinerParameteri(GL_NUM_GENERAL_COMBINERS_NV, stages);
    k.combinerParameteri(GL_COLOR_SUM_CLAMP_NV, c.clampSum);
    for (int i = 0; i < stages; ++i) {
        Stage none;
        const Stage& s = i < static_cast<int>(c.stages.size()) ? c.stages[i] : none;
        GLenum stage = GL_COMBINER0_NV + i;
        for (int rgb = 1; rgb >= 0; --rgb) {
            const Portion& p = rgb ? s.rgb : s.alpha;
            GLenum portion = rgb ? GL_RGB : GL_ALPHA;
            // All four inputs are sent, named in the text or not, so no input of an earlier set-up
            // remains in this portion.
            for (int v = 0; v < 4; ++v)
                k.combinerInput(stage, portion, GL_VARIABLE_A_NV + v, p.in[v].reg, p.in[v].mapping,
                                usageOf(p.in[v], rgb));
            k.combinerOutput(stage, portion, p.out[0], p.out[1], p.out[2], p.scale, p.bias, p.dot[0],
                             p.dot[1], p.mux);
        }
        // A constant the text does not set is not sent and keeps its earlier value.
        for (int n = 0; n < 2; ++n)
            if (s.constant[n])
                k.combinerStageParameterfv(stage, GL_CONSTANT_COLOR0_NV + n, s.constant[n]->data());
    }
    // Switched off when no stage has constants, since an earlier text may have left it on. enable
    // was tested above; disable is optional.
    if (perStage) k.enable(GL_PER_STAGE_CONSTANTS_NV);
    else if (k.disable) k.disable(GL_PER_STAGE_CONSTANTS_NV);
    for (int v = 0; v < 7; ++v) {
        const Input& in = c.final[v];
        GLenum usage = in.usage ? in.usage : v == 6 ? GL_ALPHA : GL_RGB;
        k.finalCombinerInput(GL_VARIABLE_A_NV + v, in.reg, in.mapping, usage);
    }
    return true;
}

// ---- texture shaders ----

struct ShaderUnit {
    GLenum operation = GL_NONE;
    // In previous and mapping, 0 means that the operation has no such setting and no call is made
    // for it.
    GLenum previous = 0;
    GLenum mapping = 0;
};

bool readShaders(Reader& r, std::vector<ShaderUnit>& units) {
    // previous says that the operation takes an earlier unit as its argument, mapping that the
    // argument may stand inside expand(). The 1of2, 1of3 and 2of3 steps share GL_DOT_PRODUCT_NV;
    // the last step of a group has its own operation.
    static const struct { const char* name; GLenum op; bool previous; bool mapping; } kOps[] = {
        {"nop", GL_NONE, false, false},
        {"texture_1d", GL_TEXTURE_1D, false, false},
        {"texture_2d", GL_TEXTURE_2D, false, false},
        {"texture_rectangle", GL_TEXTURE_RECTANGLE_NV, false, false},
        {"texture_cube_map", GL_TEXTURE_CUBE_MAP_ARB, false, false},
        {"pass_through", GL_PASS_THROUGH_NV, false, false},
        {"dependent_ar", GL_DEPENDENT_AR_TEXTURE_2D_NV, true, false},
        {"dependent_gb", GL_DEPENDENT_GB_TEXTURE_2D_NV, true, false},
        {"dot_product_2d_1of2", GL_DOT_PRODUCT_NV, true, true},
        {"dot_product_2d_2of2", GL_DOT_PRODUCT_TEXTURE_2D_NV, true, true},
        {"dot_product_cube_map_1of3", GL_DOT_PRODUCT_NV, true, true},
        {"dot_product_cube_map_2of3", GL_DOT_PRODUCT_NV, true, true},
        {"dot_product_cube_map_3of3", GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV, true, true},
    };
    while (!r.atEnd()) {
        if (units.size() == 4) return r.fail("more than four texture units");
        std::string w = r.word();
        if (r.failed()) return false;
        const auto* op = std::find_if(std::begin(kOps), std::end(kOps),
                                      [&](const auto& o) { return w == o.name; });
        if (op == std::end(kOps)) return r.fail("unknown texture shader '" + w + "'");
        ShaderUnit u;
        u.operation = op->op;
        if (!r.expect("(")) return false;
        if (op->previous) {
            bool expand = op->mapping && r.is("expand") && r.is("(", 1);
            if (expand) {
                r.word();
                r.accept("(");
            }
            Input in;
            if (!readRegister(r, false, in)) return false;
            // units holds only finished units, so its size is the index of the one being read: the
            // third statement sees 2 and may name tex0 or tex1, the first may name none.
            if (in.reg < GL_TEXTURE0_ARB || in.reg >= GL_TEXTURE0_ARB + units.size())
                return r.fail("the input must be an earlier texture unit");
            if (expand && !r.expect(")")) return false;
            u.previous = in.reg;
            if (op->mapping) u.mapping = expand ? GL_EXPAND_NORMAL_NV : GL_UNSIGNED_IDENTITY_NV;
        }
        if (!r.expect(")") || !r.expect(";")) return false;
        units.push_back(u);
    }
    return true;
}

bool applyShaders(const std::vector<ShaderUnit>& units, const SetupCalls& k) {
    if (!k.activeTexture || !k.texEnvi) return false;
    // All four units are written, so those the text does not reach are set to GL_NONE.
    for (int i = 0; i < 4; ++i) {
        ShaderUnit u = i < static_cast<int>(units.size()) ? units[i] : ShaderUnit{};
        k.activeTexture(GL_TEXTURE0_ARB + i);
        k.texEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, static_cast<GLint>(u.operation));
        if (u.previous)
            k.texEnvi(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV, static_cast<GLint>(u.previous));
        if (u.mapping)
            k.texEnvi(GL_TEXTURE_SHADER_NV, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV,
                      static_cast<GLint>(u.mapping));
    }
    // Leaves unit 0 active, whatever was active before.
    k.activeTexture(GL_TEXTURE0_ARB);
    return true;
}

}  // namespace

// Each false return adds one message to errors; messages already there are kept.
bool applySetupText(const char* text, const SetupCalls& calls, std::vector<std::string>& errors) {
    if (!text) {
        errors.push_back("line 1: no text");
        return false;
    }
    const char* start = text;
    while (std::isspace(static_cast<unsigned char>(*start))) ++start;
    // The header is compared in the raw text, so white space may come before it but a comment may
    // not.
    bool combiners = std::strncmp(start, "!!RC1.0", 7) == 0;
    if (!combiners && std::strncmp(start, "!!TS1.0", 7) != 0) {
        errors.push_back("line 1: not a set-up text (\"!!RC1.0\" or \"!!TS1.0\" expected)");
        return false;
    }
    // The caller's list may already hold messages, so a tokenizer failure shows as growth.
    // Tokenizing starts at text, not at start, to count leading blank lines.
    size_t before = errors.size();
    std::vector<Token> tokens = tokenize(text, errors);
    if (errors.size() != before) return false;
    Reader r(std::move(tokens), errors);
    r.word();  // the header
    if (combiners) {
        Combiners c;
        if (!readCombiners(r, c) || !checkUsages(r, c)) return false;
        if (!applyCombiners(c, calls)) {
            errors.push_back("line 1: the register-combiner entry points are missing");
            return false;
        }
        return true;
    }
    std::vector<ShaderUnit> units;
    if (!readShaders(r, units)) return false;
    if (!applyShaders(units, calls)) {
        errors.push_back("line 1: the texture entry points are missing");
        return false;
    }
    return true;
}

}  // namespace plat::gl
