// What the compiler gives, byte for byte with its error line, for a table of
// inputs that take its parser down every way of choosing between
// alternatives: words that begin like keywords, names followed by every
// operator, bounds of nesting and fix-ups, comment and string quirks, header
// replacement, and functions longer than the text kept between commit points
// whose commit falls at many places of a statement.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/runtime/tests/compiler_test_support.h"
#include "tests/support/script_headers.h"
#include "vorn2/parse.h"

namespace {

struct PinnedCase {
    const char* name;
    int mode;
    bool headers;
    std::string text;
};

struct PinnedOutput {
    bool ok;
    const char* error;
    size_t size;
    uint64_t digest;  // FNV-1a of the output bytes
};

std::string repeated(const std::string& s, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

// A function longer than the text kept between commit points, shifted so
// that the point where the parser must commit falls at `shift` within a
// run of short statements.
std::string pastTheBuffer(int shift, const std::string& block) {
    return "float Obj::big(float a, float b) {" + std::string(size_t(shift), ' ') +
           repeated(block, 66000 / block.size() + 1) + "}\nfloat g() { return 1; }\n";
}

const char kShortStatements[] =
    "a=b;c(d);e.f=g;h->i();j -= k;l%=m;n*o;p/q;r||s;t&&u;v!=w;x==y;z>=a;b>c;d<=e;f<g;h-i;j+k;\n";

const char kIfStatements[] = "if (a) b; if (c) d; else e;   \n  ";

const char kCarriageReturnsAndNuls[] = "float f()\r\n{\r x = 1;\0 y = 2;\n z = 3;\r\n}\r\n";

std::vector<PinnedCase> pinnedCases() {
    std::vector<PinnedCase> cases = {
        {"every statement", 2, false,
         "float Obj::f(float a, vector v, string s, HANDLE h) {\n"
         "  float x, y; string t; vector w; HANDLE k;\n"
         "  x = a * 2 + v.y; x.y = 3; x += 1; x -= 2; x *= 3; x /= 4; x %= 5;\n"
         "  while (x > 0) { x -= 1; if (x == 3) break; else continue; }\n"
         "  if (a) ; if (!a) { } else if (~a) sleep; else { ; }\n"
         "  h->m(1, \"s\", -2.5, .5); thread g(); thread h->m(); f(); g(f(x), (x));\n"
         "  return x || y && x != y == x >= y > x <= y < x - y + x % y / x * -y;\n"
         "  return; }\n"
         "void Obj::g() { }\n"},
        {"words that begin like keywords", 2, false,
         "float f() { sleepy = 1; breaks; continues(); returnx = 2; whiley(1); iffy; elsewhere = 3;\n"
         "  trueish = true; falsey = false; threads = thread; thread1(); floaty;\n"
         "  if (x) y; elsey; if (x) y; else z; }\n"},
        {"a literal that leaves letters over", 2, false, "float f() { x = trueish + falsey; }\n"},
        {"operators after a name", 2, false,
         "float f() { a % b; a-> m(1); a - -b; a . b = 1; a.b; a (1); a-(b); a->b (); a --b;\n"
         "  a+=-1; a=-a; a =! b; a=~b; a<b; a<=b; a||b; a&&b; }\n"},
        {"a minus that is no call", 2, false, "float f() { a-->b; }\n"},
        {"a call without its method", 2, false, "float f() { a -> ; }\n"},
        {"comments and strings", 2, false,
         "float f() /* c */ { // line\n  b = \"x//y/*z\\\"q\"; /* a\n b */ c = 1;\n"
         "  d = \"tab\\t\"; e //x\n  = 2; }\n"},
        {"a name before a slash", 2, false, "float f() {\n a/*not a comment*/;\n}\n"},
        {"a name before a slash, with headers", 2, true, "float f() {\n a/*not a comment*/;\n}\n"},
        {"a statement without an end", 2, false, "float f() {\n  a = 1;\n  b = \n}\nfloat g() { }\n"},
        {"an unclosed comment", 2, false, "float f() { a = 1; /* \n\n b = 2; }\n"},
        {"header values", 2, true, "int f(int i) { x = A + E 2; y = int; }\n"},
        {"a header cycle", 2, true, "float f() {\n x = C; }\n"},
        {"deep blocks", 2, false, "float f() {" + repeated("{", 198) + repeated("}", 198) + "}\n"},
        {"too deep blocks", 2, false, "float f() {" + repeated("{", 199) + repeated("}", 199) + "}\nfloat g() { }\n"},
        {"deep expression", 2, false, "float f() { x = " + repeated("(", 198) + "1" + repeated(")", 198) + "; }\n"},
        {"too deep expression", 2, false, "float f() { x = " + repeated("(", 199) + "1" + repeated(")", 199) + "; }\n"},
        {"a declaration too deep", 2, false, "float f() {" + repeated("{", 199) + "float x;\n\n\n" + repeated("}", 199) + "}\n"},
        {"nested loops at the fix-up bound", 2, false, "float f() { " + repeated("while (a) ", 21) + "b; }\n"},
        {"nested loops past the fix-up bound", 2, false, "float f() { " + repeated("while (a) ", 22) + "b; }\n"},
        {"a long line", 2, false, "float f() {\n" + std::string(520, ' ') + "}\nfloat g() { }\n"},
        {"a long name", 2, false, "float f() {\n " + std::string(256, 'q') + " = 1; }\n"},
        {"carriage returns and NULs", 2, false,
         std::string(kCarriageReturnsAndNuls, sizeof kCarriageReturnsAndNuls - 1)},
        {"description forms", 0, false,
         "a = 1\nb = \"s\" c = d\n@Model \"m\" {\n  scale = -1.5\n  offset(0, -2.25, x, \"t\")\n"
         "  @Skin { texture = \"t.tga\" }\n}\ne()\n@Empty { }\n"},
        {"a description error", 0, false, "a = 1\n@Model \"m\" {\n  b = \n}\n"},
        {"record forms", 1, false,
         "*Thing 3 {\n  *name \"x\", 1 2.5 , y\n  *face 1: A: 0 B: 1 C: 2 AB: 3 BC: 4 CA: 5\n  *empty\n}\n*list a b\n"},
    };
    for (int shift : {0, 2, 6, 12, 24, 41, 57, 82})
        cases.push_back({"past the buffer", 2, false, pastTheBuffer(shift, kShortStatements)});
    for (int shift : {10, 20}) cases.push_back({"if past the buffer", 2, false, pastTheBuffer(shift, kIfStatements)});
    return cases;
}

uint64_t digest(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Taken from the compiler before its choices looked ahead.
const PinnedOutput kPinned[] = {
    {true, "", 395, 0x5b679952e329232f},  // every statement
    {true, "", 213, 0x888cb88dc8a3db11},  // words that begin like keywords
    {false, "Parse error! File: t Line: 1", 0, 0x14650fb0739d0383},  // a literal that leaves letters over
    {true, "", 167, 0xcb7badecd72afe82},  // operators after a name
    {false, "Parse error! File: t Line: 1", 0, 0x14650fb0739d0383},  // a minus that is no call
    {false, "Parse error! File: t Line: 1", 0, 0x14650fb0739d0383},  // a call without its method
    {true, "", 55, 0x9a79d595ae8f2413},  // comments and strings
    {false, "Parse error! File: t Line: 2", 0, 0x14650fb0739d0383},  // a name before a slash
    {true, "", 16, 0xda34f4080716c3e8},  // a name before a slash, with headers
    {false, "Parse error! File: t Line: 4", 0, 0x14650fb0739d0383},  // a statement without an end
    {false, "Parse error! File: t Line: 3", 0, 0x14650fb0739d0383},  // an unclosed comment
    {true, "", 41, 0xbcf751cd99cb75ac},  // header values
    {false, "Parse error! File: t Line: 2", 0, 0x14650fb0739d0383},  // a header cycle
    {true, "", 408, 0x27f761095f8ec54b},  // deep blocks
    {false, "Parse error! File: t Line: 1", 0, 0x14650fb0739d0383},  // too deep blocks
    {true, "", 20, 0xe76dbccf0eb84c99},  // deep expression
    {false, "Parse error! File: t Line: 1", 0, 0x14650fb0739d0383},  // too deep expression
    {false, "Parse error! File: t Line: 1", 0, 0x14650fb0739d0383},  // a declaration too deep
    {true, "", 520, 0x92e0f66c0e4cc6c7},  // nested loops at the fix-up bound
    {false, "Parse error! File: t Line: 1", 0, 0x14650fb0739d0383},  // nested loops past the fix-up bound
    {false, "Parse error! File: t Line: 2", 0, 0x14650fb0739d0383},  // a long line
    {false, "Parse error! File: t Line: 2", 0, 0x14650fb0739d0383},  // a long name
    {true, "", 28, 0xd7db97c80ef43808},  // carriage returns and NULs
    {true, "", 112, 0x6c6513c2b11b0519},  // description forms
    {false, "Parse error! File: t Line: 4", 7, 0x6d9d1b0d8dfd2012},  // a description error
    {true, "", 86, 0x7ed0e29b27638042},  // record forms
    {false, "Parse error! File: t Line: 736", 114102, 0x19990866faac96d8},  // past the buffer
    {false, "Parse error! File: t Line: 736", 114099, 0x6a1810d47a8871c4},  // past the buffer
    {false, "Parse error! File: t Line: 736", 114091, 0xfa9fc6293cf62ab5},  // past the buffer
    {false, "Parse error! File: t Line: 736", 114078, 0xc72a7e1afc349b36},  // past the buffer
    {false, "Parse error! File: t Line: 736", 114059, 0x0a4cfde9a25c1e07},  // past the buffer
    {false, "Parse error! File: t Line: 736", 114030, 0x0e2e1629df57d87d},  // past the buffer
    {true, "", 115056, 0x6e5fe0206aee830f},  // past the buffer
    {false, "Parse error! File: t Line: 736", 113961, 0x259fe71278354454},  // past the buffer
    {true, "", 70081, 0xc73fbe678342498c},  // if past the buffer
    {false, "Parse error! File: t Line: 1985", 69485, 0xd44947966438d654},  // if past the buffer
};

TEST(CompilerOutputs, TrickyInputsKeepTheirBytesAndErrorLines) {
    std::vector<PinnedCase> cases = pinnedCases();
    ASSERT_EQ(cases.size(), sizeof kPinned / sizeof kPinned[0]);
    for (size_t i = 0; i < cases.size(); ++i) {
        const PinnedCase& c = cases[i];
        parseClearScriptHeaders();
        if (c.headers) addTrickyScriptHeaders();
        testing::internal::CaptureStdout();
        CompiledText r = compileString(c.text, c.mode, "t");
        testing::internal::GetCapturedStdout();
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << c.name);
        EXPECT_EQ(r.ok, kPinned[i].ok);
        EXPECT_EQ(r.error, kPinned[i].error);
        EXPECT_EQ(r.bytes.size(), kPinned[i].size);
        EXPECT_EQ(digest(r.bytes), kPinned[i].digest);
    }
    parseClearScriptHeaders();
}

}  // namespace
