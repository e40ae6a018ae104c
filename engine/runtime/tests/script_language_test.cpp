// The script language: function records and the byte code of each construct.
#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/tests/compiler_test_support.h"
#include "vorn2/parse.h"

namespace {

std::string u32(uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// The code between the function's 'H' and its closing 'I' ']' for a body of
// a function without parameters.
std::string body(const std::string& statements, bool* ok = nullptr) {
    CompiledText r = compileString("void f() {" + statements + "}", 2);
    if (ok) *ok = r.ok;
    const std::string head = "J" + u32(uint32_t(r.bytes.size())) + byte(0) + ident("f") + "H";
    if (!r.ok || r.bytes.size() < head.size() + 2 || r.bytes.compare(0, head.size(), head) != 0 ||
        r.bytes.substr(r.bytes.size() - 2) != "I]")
        return "<bad record: " + r.error + ">";
    return r.bytes.substr(head.size(), r.bytes.size() - head.size() - 2);
}

bool compiles(const std::string& script) {
    testing::internal::CaptureStdout();
    bool ok = compileString(script, 2).ok;
    testing::internal::GetCapturedStdout();
    return ok;
}

class ScriptLanguage : public testing::Test {
protected:
    void SetUp() override { parseClearScriptHeaders(); }
};

TEST_F(ScriptLanguage, FunctionRecords) {
    CompiledText empty = compileString("void f() { }", 2);
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.bytes, "J" + u32(12) + byte(0) + ident("f") + "HI]");

    CompiledText add = compileString("float add(float a, float b) { return a + b; }", 2);
    ASSERT_TRUE(add.ok);
    EXPECT_EQ(add.bytes, "J" + u32(uint32_t(add.bytes.size())) + byte(1) + ident("add") + "H" + "[" + byte(1) +
                             ident("a") + "[" + byte(1) + ident("b") + ident("a") + ident("b") + "dG]" + "I]");

    // Records follow each other; each end position counts from the output's
    // start.
    CompiledText two = compileString("string A::get() { }\n\nHANDLE g(vector v,string s,HANDLE h) {}\n", 2);
    ASSERT_TRUE(two.ok) << two.error;
    std::string first = "J" + u32(17) + byte(4) + ident("A::get") + "HI]";
    std::string second = byte(5) + ident("g") + "H" + "[" + byte(6) + ident("v") + "[" + byte(4) + ident("s") +
                         "[" + byte(5) + ident("h") + "I]";
    EXPECT_EQ(two.bytes, first + "J" + u32(uint32_t(first.size() + 5 + second.size())) + second);
    EXPECT_EQ(compileString("void C :: m() {}", 2).bytes.substr(5), byte(0) + ident("C::m") + "HI]");
}

TEST_F(ScriptLanguage, StatementBytes) {
    struct Case {
        const char* source;
        std::string code;
    } cases[] = {
        {"x = 1 + 2 * 3;", num("1") + num("2") + num("3") + "adG\\" + ident("x")},
        {"v.y += 1;", num("1") + "G\\" + ident("v") + "U" + "y" + byte(0) + "Vd"},
        {"v . z = w.x;", ident("w") + "Ux" + byte(0) + "G\\" + ident("v") + "Uz" + byte(0)},
        {"a *= 2; a /= 2; a %= 2; a -= 2;",
         num("2") + "G\\" + ident("a") + "Va" + num("2") + "G\\" + ident("a") + "Vb" + num("2") + "G\\" +
             ident("a") + "Vc" + num("2") + "G\\" + ident("a") + "Ve"},
        {"obj->open(1, \"a\");", "C" + num("1") + str("a") + "D" + ident("obj") + ident("open") + "FG"},
        {"thread patrol();", std::string("CKE") + ident("patrol") + "FG"},
        {"t = thread o -> run(x);", "C" + ident("x") + "KD" + ident("o") + ident("run") + "FG\\" + ident("t")},
        {"f(g(1), 2);", "C" + std::string("C") + num("1") + "E" + ident("g") + "F" + num("2") + "E" + ident("f") +
                            "FG"},
        {"float a, b;", "Y" + byte(1) + ident("a") + ident("b") + "Z"},
        {"vector v;", "Y" + byte(6) + ident("v") + "Z"},
        {"return;", "]"},
        {"return x;", ident("x") + "G]"},
        {"returnx;", ident("x") + "G]"},
        {"sleep;", "T"},
        {"sleep ;;", "T"},
        {"x;", ident("x") + "G"},
        {"{ float a; }", "HY" + byte(1) + ident("a") + "ZI"},
        {"x = -1;", num("1") + "`G\\" + ident("x")},
        {"x = !a && ~b || -c;", ident("a") + "^" + ident("b") + "_l" + ident("c") + "`mG\\" + ident("x")},
        {"x = a - b + c;", ident("a") + ident("b") + ident("c") + "deG\\" + ident("x")},
        {"x = a / b * c;", ident("a") + ident("b") + ident("c") + "abG\\" + ident("x")},
        {"x = a - b - c;", ident("a") + ident("b") + "e" + ident("c") + "eG\\" + ident("x")},
        {"x = (a - b) + c;", ident("a") + ident("b") + "e" + ident("c") + "dG\\" + ident("x")},
        {"x = a<b<=c>d>=e==f!=g%h;",
         ident("a") + ident("b") + "f" + ident("c") + "g" + ident("d") + "h" + ident("e") + "i" + ident("f") + "j" +
             ident("g") + ident("h") + "ck" + "G\\" + ident("x")},
        {"x = true; y = false;", num("1") + "G\\" + ident("x") + num("0") + "G\\" + ident("y")},
        {"s = \"a\\tb\";", str("a\tb") + "G\\" + ident("s")},
        {"x = +2.5;", num("+2.5") + "G\\" + ident("x")},
        {"break; continue;", "LM"},
    };
    for (const Case& c : cases) EXPECT_EQ(body(c.source), c.code) << c.source;
}

TEST_F(ScriptLanguage, LoopsAndBranches) {
    // 'W' at code offset 1: its operand 2..5, 'X' at 6, its operand 7..10,
    // the condition from 11.
    std::string cond = ident("i") + num("3") + "f";
    std::string loopBody = "H" + num("1") + "G\\" + ident("i") + "Vd" + "I";
    uint32_t exitAt = uint32_t(11 + cond.size() + 1 + 5 + loopBody.size() + 5);
    EXPECT_EQ(body("while (i < 3) { i += 1; }"), "W" + u32(exitAt) + "X" + u32(11) + cond + "GO" + u32(exitAt) +
                                                     loopBody + "N" + u32(11));

    // if (a) b(); else c();
    std::string thenCall = std::string("CE") + ident("b") + "FG";
    std::string elseCall = std::string("CE") + ident("c") + "FG";
    uint32_t l1 = uint32_t(1 + ident("a").size() + 1 + 5 + thenCall.size() + 5);
    uint32_t l2 = uint32_t(l1 + elseCall.size());
    EXPECT_EQ(body("if (a) b(); else c();"), ident("a") + "GO" + u32(l1) + thenCall + "N" + u32(l2) + elseCall);
    uint32_t end = uint32_t(1 + ident("a").size() + 1 + 5 + thenCall.size());
    EXPECT_EQ(body("if (a) b();"), ident("a") + "GO" + u32(end) + thenCall);
    // "else" is matched as letters: the rest is the else branch.
    std::string where = std::string("CE") + ident("where") + "FG";
    EXPECT_EQ(body("if (a) b(); elsewhere();"),
              ident("a") + "GO" + u32(l1) + thenCall + "N" + u32(l1 + uint32_t(where.size())) + where);

    // Jumps count from the function's 'H' even after parameters and earlier
    // records.
    CompiledText r = compileString("void g() {}\nvoid f(float n) { while (n) sleep; }", 2);
    ASSERT_TRUE(r.ok);
    size_t h = 12 + 1 + 4 + 1 + ident("f").size();
    ASSERT_EQ(r.bytes[h], 'H');
    std::string code = r.bytes.substr(h);
    size_t w = code.find('W');
    uint32_t start = uint32_t(w + 10);
    EXPECT_EQ(code.substr(w, 10), "W" + u32(uint32_t(code.size() - 2)) + "X" + u32(start));
    EXPECT_EQ(code.substr(code.size() - 7), "N" + u32(start) + "I]");
}

TEST_F(ScriptLanguage, Rejected) {
    for (const char* bad : {
             "void f( ) {}", "void f(float a ) {}", "void x() { void y; }", "float f() { x = truex; }",
             "void f() { a.b.c = 1; }", "void f() { x = a.b.c; }", "void f() { x = 1 }", "void f() {",
             "vector x;", "void f() {} garbage", "voidf() {}", "void f() { if a b(); }", "void f(void a) {}",
         }) {
        EXPECT_FALSE(compiles(bad)) << bad;
    }
    for (const char* good : {"void f() {}", "void f(float a) {}", "  void f()\n{\n}\n\n", "void f(){;;}",
                             "float trueish() { return 1; }"}) {
        EXPECT_TRUE(compiles(good)) << good;
    }
}

TEST_F(ScriptLanguage, AFailedFunctionStopsTheRest) {
    testing::internal::CaptureStdout();
    CompiledText r = compileString("void a() {}\nvoid b() { x = ; }\nvoid c() {}\n", 2, "s.scr");
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Parse error! File: s.scr Line: 2");
    EXPECT_EQ(r.bytes, "J" + u32(12) + byte(0) + ident("a") + "HI]");
}

TEST_F(ScriptLanguage, NestingBounds) {
    auto nestedWhiles = [](int n) {
        std::string s = "void f() {\n";
        for (int i = 0; i < n; ++i) s += "while (1)\n";
        return s + ";\n}";
    };
    // One fix-up for the function and three per open loop: 21 loops fill the
    // 64 positions.
    EXPECT_TRUE(compiles(nestedWhiles(21)));
    EXPECT_FALSE(compiles(nestedWhiles(22)));
    std::string ifs = "void f() {\n";
    for (int i = 0; i < 63; ++i) ifs += "if (1)\n";
    EXPECT_TRUE(compiles(ifs + ";\n}"));
    EXPECT_FALSE(compiles(ifs + "if (1) ;\n}"));
}

TEST_F(ScriptLanguage, HeadersApplyToScripts) {
    parseAddSymbolTranslation("int", "float");
    parseAddSymbolTranslation("MAX", "3");
    EXPECT_EQ(body("int i; i = MAX;"), "Y" + byte(1) + ident("i") + "Z" + num("3") + "G\\" + ident("i"));
    parseClearScriptHeaders();
}

}  // namespace
