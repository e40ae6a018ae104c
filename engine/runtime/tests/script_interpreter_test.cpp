// The interpreter, driven by function records assembled byte by byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "engine/runtime/script_interpreter.h"
#include "engine/runtime/tests/script_test_support.h"

namespace {

using script_test::KernelTest;
using script_test::number;
using script_test::Record;
using script_test::describe;
using script_test::TestObject;
using script_test::text;
using script_test::vec;
namespace op = script_op;
namespace ty = script_type;

using Emit = std::function<void(Record&)>;

class Interpreter : public KernelTest {
protected:
    // Runs Obj::f(vector v, string s, float n, HANDLE h) on (1,2,3,1), "ab", 4
    // and a handle on `other`, with `body` as its code; returns the thread.
    v_ScriptThread* runBody(const Emit& body) {
        Record r("Obj::f");
        r.param(ty::Vector, "v").param(ty::String, "s").param(ty::Number, "n").param(ty::Handle, "h");
        body(r);
        r.end().load();
        v_ScriptValue h;
        h.setObject(other.obj());
        return start("f", {vec(1, 2, 3), text("ab"), number(4), h});
    }
    std::string resultOf(const Emit& body) {
        v_ScriptThread* t = runBody(body);
        EXPECT_EQ(v_ScriptThread_getState(t), 3) << log();
        return describe(*v_ScriptThread_getResult(t));
    }

    TestObject other;
};

TEST_F(Interpreter, ExpressionsOnEveryValueType) {
    struct Case {
        const char* name;
        Emit expr;
        const char* result;
    } cases[] = {
        {"1 + 2 * 3", [](Record& r) { r.num("1").num("2").num("3").ops({'a', 'd'}); }, "n:7"},
        {"10 - 4 - 3 as left to right", [](Record& r) { r.num("10").num("4").op('e').num("3").op('e'); }, "n:3"},
        {"7 % 3", [](Record& r) { r.num("7").num("3").op('c'); }, "n:1"},
        {"n / 8", [](Record& r) { r.var("n").num("8").op('b'); }, "n:0.5"},
        {"-n", [](Record& r) { r.var("n").op('`'); }, "n:-4"},
        {"!0", [](Record& r) { r.num("0").op('^'); }, "n:1"},
        {"!s", [](Record& r) { r.var("s").op('^'); }, "n:0"},
        {"s + cd", [](Record& r) { r.var("s").str("cd").op('d'); }, "s:abcd"},
        {"s + 3 keeps s", [](Record& r) { r.var("s").num("3").op('d'); }, "s:ab"},
        {"v * 2", [](Record& r) { r.var("v").num("2").op('a'); }, "v:2,4,6,1"},
        {"v - v", [](Record& r) { r.var("v").var("v").op('e'); }, "v:0,0,0,1"},
        {"-v", [](Record& r) { r.var("v").op('`'); }, "v:-1,-2,-3,1"},
        {"v.y", [](Record& r) { r.var("v").member("y"); }, "n:2"},
        {"v.w", [](Record& r) { r.var("v").member("w"); }, "n:1"},
        {"1 < 2", [](Record& r) { r.num("1").num("2").op('f'); }, "n:1"},
        {"2 <= 2", [](Record& r) { r.num("2").num("2").op('g'); }, "n:1"},
        {"1 > 2", [](Record& r) { r.num("1").num("2").op('h'); }, "n:0"},
        {"1 >= 2", [](Record& r) { r.num("1").num("2").op('i'); }, "n:0"},
        {"abc < abd", [](Record& r) { r.str("abc").str("abd").op('f'); }, "n:1"},
        {"s == ab", [](Record& r) { r.var("s").str("ab").op('j'); }, "n:1"},
        {"s != 5", [](Record& r) { r.var("s").num("5").op('k'); }, "n:1"},
        {"v == v", [](Record& r) { r.var("v").var("v").op('j'); }, "n:1"},
        {"h == h", [](Record& r) { r.var("h").var("h").op('j'); }, "n:1"},
        {"1 && s", [](Record& r) { r.num("1").var("s").op('l'); }, "n:1"},
        {"0 && 1", [](Record& r) { r.num("0").num("1").op('l'); }, "n:0"},
        {"0 || h", [](Record& r) { r.num("0").var("h").op('m'); }, "n:1"},
        {"'n' keeps lhs", [](Record& r) { r.num("1").num("2").op('n'); }, "n:1"},
        {"~h keeps a live handle", [](Record& r) { r.var("h").op('_'); }, "h:object"},
        {"unlisted bytes are skipped", [](Record& r) { r.num("5").ops({0x03, 'A', 'Z', 0x7F, 0xFF}); }, "n:5"},
        {"a self value", [](Record& r) { r.var("fromSelf"); }, "s:mine"},
    };
    self.values["fromSelf"] = text("mine");
    for (const Case& c : cases) {
        lines.clear();
        EXPECT_EQ(resultOf([&](Record& r) {
                      c.expr(r);
                      r.ret();
                  }),
                  c.result)
            << c.name << "\n"
            << log();
    }
}

TEST_F(Interpreter, IfElse) {
    auto pick = [&](const char* cond) {
        return resultOf([&](Record& r) {
            r.when([&](Record& x) { x.num(cond); }, [](Record& x) { x.num("1").ret(); },
                   [](Record& x) { x.num("2").ret(); });
        });
    };
    EXPECT_EQ(pick("1"), "n:1");
    EXPECT_EQ(pick("0"), "n:2");
}

// float i, s; while (i < 10) { i += 1; { float t; t = i; if (t == 3) continue;
// if (t == 8) break; } s += i; } return s * 100 + i + t;
// `t` after the loop is not local any more and comes from self.
TEST_F(Interpreter, WhileWithBreakAndContinueInNestedScopes) {
    self.values["t"] = number(0.25f);
    EXPECT_EQ(resultOf([](Record& r) {
                  r.declare(ty::Number, {"i", "s"});
                  r.loop([](Record& x) { x.var("i").num("10").op('f'); },
                         [](Record& x) {
                             x.op('H');
                             x.num("1").op('G').assign("i", nullptr, 'd');
                             x.op('H');
                             x.declare(ty::Number, {"t"});
                             x.var("i").op('G').assign("t");
                             x.when([](Record& y) { y.var("t").num("3").op('j'); }, [](Record& y) { y.op('M'); },
                                    [](Record&) {});
                             x.when([](Record& y) { y.var("t").num("8").op('j'); }, [](Record& y) { y.op('L'); },
                                    [](Record&) {});
                             x.op('I');
                             x.var("i").op('G').assign("s", nullptr, 'd');
                             x.op('I');
                         });
                  r.var("s").num("100").op('a').var("i").op('d').var("t").op('d').ret();
              }),
              "n:2508.25");
}

// An inner loop's break leaves only the inner loop; a break after an ended
// loop in the same block means nothing.
TEST_F(Interpreter, NestedLoopsAndStrayBreak) {
    EXPECT_EQ(resultOf([](Record& r) {
                  r.declare(ty::Number, {"i", "j", "k"});
                  r.loop([](Record& x) { x.var("i").num("3").op('f'); },
                         [](Record& x) {
                             x.op('H');
                             x.num("1").op('G').assign("i", nullptr, 'd');
                             x.set("j", "0");
                             x.loop([](Record& y) { y.num("1"); },
                                    [](Record& y) {
                                        y.op('H');
                                        y.num("1").op('G').assign("j", nullptr, 'd');
                                        y.num("1").op('G').assign("k", nullptr, 'd');
                                        y.when([](Record& z) { z.var("j").num("2").op('j'); },
                                               [](Record& z) { z.op('L'); }, [](Record&) {});
                                        y.op('I');
                                    });
                             x.op('I');
                         });
                  r.op('L');  // stray: the loops have ended
                  r.var("i").num("10").op('a').var("k").op('d').ret();
              }),
              "n:36");
}

TEST_F(Interpreter, AssignmentOperators) {
    struct Case {
        const char* name;
        std::uint8_t type;
        const char* initial;  // number text, or null for a string "x"
        Emit value;
        std::uint8_t oper;
        const char* result;
    } cases[] = {
        {"=", ty::Number, "6", [](Record& r) { r.num("4"); }, 0, "n:4"},
        {"*=", ty::Number, "6", [](Record& r) { r.num("4"); }, 'a', "n:24"},
        {"/=", ty::Number, "6", [](Record& r) { r.num("4"); }, 'b', "n:1.5"},
        {"%=", ty::Number, "6", [](Record& r) { r.num("4"); }, 'c', "n:2"},
        {"+=", ty::Number, "6", [](Record& r) { r.num("4"); }, 'd', "n:10"},
        {"-=", ty::Number, "6", [](Record& r) { r.num("4"); }, 'e', "n:2"},
        {"number from text", ty::Number, "6", [](Record& r) { r.str("12abc"); }, 0, "n:12"},
        {"string = 5", ty::String, nullptr, [](Record& r) { r.num("5"); }, 0, "s:5.000000"},
        {"string += y", ty::String, nullptr, [](Record& r) { r.str("y"); }, 'd', "s:xy"},
        {"unknown operator does nothing", ty::Number, "6", [](Record& r) { r.num("4"); }, 'z', "n:6"},
    };
    for (const Case& c : cases) {
        lines.clear();
        EXPECT_EQ(resultOf([&](Record& r) {
                      r.declare(c.type, {"x"});
                      if (c.initial)
                          r.set("x", c.initial);
                      else
                          r.str("x").op('G').assign("x");
                      c.value(r);
                      r.op('G').assign("x", nullptr, c.oper);
                      r.var("x").ret();
                  }),
                  c.result)
            << c.name << "\n"
            << log();
    }
}

// Remainders of whole numbers take a shorter way than fmod; value and sign,
// a zero's sign included, stay fmod's for every operand.
TEST_F(Interpreter, RemainderIsFmodBitForBit) {
    const std::pair<const char*, const char*> cases[] = {
        {"7", "3"},    {"-7", "3"},   {"7", "-3"},       {"-7", "-3"},  {"-4", "2"},  {"4", "-2"},
        {"-0", "3"},   {"0", "-3"},   {"7.5", "2"},      {"7", "2.5"},  {"3", "7"},   {"-3", "7"},
        {"5", "0"},    {"-5", "0"},   {"16777215", "2"}, {"16777216", "3"}, {"1e10", "7"}, {"7", "1e10"},
        {"inf", "2"},  {"7", "inf"},  {"nan", "2"},      {"2", "nan"},  {"-9", "16777215"},
        {"1e10", "16777216"}, {"-16777215", "-16777215"}, {"16777216", "-16777215"},
    };
    auto bits = [](float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    for (auto [a, b] : cases) {
        float want = std::fmod(std::strtof(a, nullptr), std::strtof(b, nullptr));
        const Emit forms[] = {
            [&](Record& r) { r.num(a).num(b).op('c').ret(); },
            [&](Record& r) {
                r.declare(ty::Number, {"x"}).set("x", a).num(b).op('G').assign("x", nullptr, 'c');
                r.var("x").ret();
            },
            // A variable and a number, whose whole value is taken at load.
            [&](Record& r) { r.declare(ty::Number, {"x"}).set("x", a).var("x").num(b).op('c').ret(); },
            [&](Record& r) {
                r.declare(ty::Number, {"x", "y"}).set("x", a).var("x").num(b).op('c').op('G').assign("y");
                r.var("y").ret();
            },
            // Two variables.
            [&](Record& r) {
                r.declare(ty::Number, {"x", "y"}).set("x", a).set("y", b).var("x").var("y").op('c').ret();
            },
        };
        for (const Emit& form : forms) {
            v_ScriptThread* t = runBody(form);
            ASSERT_EQ(v_ScriptThread_getState(t), 3) << log();
            float got = v_ScriptThread_getResult(t)->payload.number;
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << a << " % " << b;
            else
                EXPECT_EQ(bits(got), bits(want)) << a << " % " << b << " gave " << got;
        }
    }
}

TEST_F(Interpreter, VectorMembers) {
    EXPECT_EQ(resultOf([](Record& r) {
                  r.num("7").op('G').assign("v", "y");
                  r.num("1").op('G').assign("v", "y", 'd');
                  r.num("2").op('G').assign("v", "x", 'a');
                  r.num("5").op('G').assign("v", "w", 'e');
                  r.var("v").ret();
              }),
              "v:2,8,3,-4");
}

TEST_F(Interpreter, ErrorsThatBreakTheThread) {
    struct Case {
        const char* name;
        Emit body;
        const char* line;  // a further log line, or null
    } cases[] = {
        {"member of a number", [](Record& r) { r.var("n").member("x").ret(); }, nullptr},
        {"member q of a vector", [](Record& r) { r.var("v").member("q").ret(); }, nullptr},
        {"text into a handle variable", [](Record& r) { r.str("a").op('G').assign("h"); }, nullptr},
        {"member assignment to a number", [](Record& r) { r.num("1").op('G').assign("n", "x"); }, nullptr},
        {"member q assignment", [](Record& r) { r.num("1").op('G').assign("v", "q"); }, nullptr},
        {"unknown name read", [](Record& r) { r.var("nowhere").ret(); }, nullptr},
        {"assignment refused by self",
         [](Record& r) { r.num("1").op('G').assign("nowhere"); },
         "^1Error: Unable to assign to variable 'nowhere'"},
        {"opcode 0x00", [](Record& r) { r.op(0x00).num("1").ret(); }, nullptr},
        {"call on a null handle",
         [](Record& r) {
             r.declare(ty::Handle, {"z"});
             r.callVar("z", "anything");
         },
         "***Error: Script call on NULL handle \"z\". Terminating thread."},
        {"call that nobody handles", [](Record& r) { r.callSelf("nosuch"); },
         "***Error: Script call \"nosuch\" failed. Terminating thread."},
    };
    self.acceptsSets = false;
    for (const Case& c : cases) {
        lines.clear();
        v_ScriptThread* t = runBody(c.body);
        EXPECT_EQ(v_ScriptThread_getState(t), 4) << c.name;
        EXPECT_TRUE(logged("^1Error: 'Obj::f' - thread broken.")) << c.name << "\n" << log();
        if (c.line) {
            EXPECT_TRUE(logged(c.line)) << c.name << "\n" << log();
        }
    }
}

TEST_F(Interpreter, CallOnADeadHandle) {
    other.dead = true;
    v_ScriptThread* t = runBody([](Record& r) { r.callVar("h", "anything"); });
    EXPECT_EQ(v_ScriptThread_getState(t), 4);
    EXPECT_TRUE(logged("***Error: Script call on dead handle \"h\". Terminating thread.")) << log();
    other.dead = false;
}

TEST_F(Interpreter, AssignmentToSelfValue) {
    resultOf([](Record& r) { r.num("3").op('G').assign("score").num("0").ret(); });
    EXPECT_EQ(describe(self.values["score"]), "n:3");
}

TEST_F(Interpreter, ParameterCounts) {
    Record("Obj::two").param(ty::Number, "a").param(ty::Number, "b").var("a").var("b").op('d').ret().end().load();
    struct Case {
        int count;
        int state;
        const char* line;
    } cases[] = {
        {1, 4, "^1Error: Too few parameters in call to Obj::two"},
        {3, 4, "^1Error: Too many parameters in call to Obj::two"},
        {2, 3, nullptr},
    };
    for (const Case& c : cases) {
        lines.clear();
        std::vector<v_ScriptValue> args;
        for (int i = 0; i < c.count; ++i) args.push_back(number(float(i + 1)));
        v_ScriptThread* t = start("two", args);
        EXPECT_EQ(v_ScriptThread_getState(t), c.state) << c.count;
        if (c.line) {
            EXPECT_TRUE(logged(c.line)) << log();
            // The frame lost its function: no broken line follows.
            EXPECT_EQ(lines.size(), 1u) << log();
        } else {
            EXPECT_EQ(describe(*v_ScriptThread_getResult(t)), "n:3");
        }
    }
}

TEST_F(Interpreter, ParameterTakesTheArgumentAsGiven) {
    Record("Obj::p").param(ty::Number, "a").var("a").ret().end().load();
    v_ScriptThread* t = start("p", {text("word")});
    EXPECT_EQ(describe(*v_ScriptThread_getResult(t)), "s:word");
}

// f(g(1), 2) with g(x) = x + 10 and f(a, b) = a * 100 + b; both script
// functions on the same thread.
TEST_F(Interpreter, NestedCallsRestoreTheOuterMark) {
    Record("Obj::g").param(ty::Number, "x").var("x").num("10").op('d').ret().end().load();
    Record("Obj::f2")
        .param(ty::Number, "a")
        .param(ty::Number, "b")
        .var("a")
        .num("100")
        .op('a')
        .var("b")
        .op('d')
        .ret()
        .end()
        .load();
    EXPECT_EQ(resultOf([](Record& r) {
                  r.callSelf("f2", [](Record& a) {
                      a.callSelf("g", [](Record& b) { b.num("1"); });
                      a.num("2");
                  });
                  r.num("1").op('d').ret();
              }),
              "n:1103");
}

bool nativeSum(v_ScriptObject*, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    float sum = 0;
    for (int i = 0; i < count; ++i) sum += args[i].payload.number;
    v_ScriptThread_getResult(*thread)->setNumber(sum);
    return true;
}

bool globalLabel(int count, v_ScriptValue*, v_ScriptThread** thread) {
    v_ScriptThread_getResult(*thread)->setString(count ? "some" : "none");
    return true;
}

TEST_F(Interpreter, CallsOnNativeObjects) {
    v_ScriptObject_registerMethodFunction("Obj::sum", nativeSum);
    v_ScriptObject_registerGlobalFunction("label", globalLabel);
    EXPECT_EQ(resultOf([](Record& r) {
                  r.callVar("h", "sum", [](Record& a) { a.num("1").num("2").num("3"); });
                  r.callSelf("label");
                  r.op('d').ret();
              }),
              "n:6");
    EXPECT_EQ(resultOf([](Record& r) {
                  r.callSelf("label", [](Record& a) { a.num("1"); });
                  r.ret();
              }),
              "s:some");
    // A handle found through self's getValue.
    self.values["friend"].setObject(other.obj());
    EXPECT_EQ(resultOf([](Record& r) {
                  r.callVar("friend", "sum", [](Record& a) { a.num("4"); });
                  r.ret();
              }),
              "n:4");
    self.values.clear();
    EXPECT_EQ(other.refs, 1);
    v_ScriptObject_registerMethodFunction("Obj::sum", nullptr);
    v_ScriptObject_registerGlobalFunction("label", nullptr);
}

std::string gShown;
bool showArguments(v_ScriptObject*, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    gShown = std::to_string(count);
    for (int i = 0; i < count; ++i) gShown += " " + describe(args[i]);
    v_ScriptThread_getResult(*thread)->setNumber(float(count));
    return true;
}
bool wordOfArguments(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    showArguments(self, count, args, thread);
    v_ScriptThread_getResult(*thread)->setString("word");
    return true;
}
// Natives may write to their arguments; what they leave there is the
// caller's to release.
bool textIntoArgument(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    showArguments(self, count, args, thread);
    if (count > 0) args[0].setString("left behind");
    return true;
}
v_ScriptObject* gLeftObject = nullptr;
int* gLeftRefs = nullptr;
bool handleIntoArgument(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    showArguments(self, count, args, thread);
    if (count > 0) args[0].setObject(gLeftObject);
    return true;
}
bool refsOfLeftObject(v_ScriptObject*, int, v_ScriptValue*, v_ScriptThread** thread) {
    v_ScriptThread_getResult(*thread)->setNumber(float(*gLeftRefs));
    return true;
}

// A call start, its one argument push and the call may run as one step, and
// the call's end has a short way for a plain number; an argument that is no
// number variable, self's value, a jump to the argument, a text argument or
// result take the plain way and hand over what the single instructions do.
TEST_F(Interpreter, CallArgumentsOfEveryKind) {
    v_ScriptObject_registerMethodFunction("Obj::show", showArguments);
    v_ScriptObject_registerMethodFunction("Obj::word", wordOfArguments);
    v_ScriptObject_registerMethodFunction("Obj::leaveText", textIntoArgument);
    v_ScriptObject_registerMethodFunction("Obj::leaveHandle", handleIntoArgument);
    v_ScriptObject_registerMethodFunction("Obj::refs", refsOfLeftObject);
    gLeftObject = other.obj();
    gLeftRefs = &other.refs;
    self.values["g"].setNumber(41);
    struct Case {
        const char* name;
        Emit body;
        const char* shown;
        const char* result;
    } cases[] = {
        {"no argument", [](Record& r) { r.callSelf("show"); }, "0", "n:0"},
        {"a number", [](Record& r) { r.callSelf("show", [](Record& a) { a.num("5"); }); }, "1 n:5", "n:1"},
        {"a number variable", [](Record& r) { r.callVar("h", "show", [](Record& a) { a.var("n"); }); }, "1 n:4",
         "n:1"},
        {"a text variable", [](Record& r) { r.callSelf("show", [](Record& a) { a.var("s"); }); }, "1 s:ab", "n:1"},
        {"a vector variable", [](Record& r) { r.callSelf("show", [](Record& a) { a.var("v"); }); }, "1 v:1,2,3,1",
         "n:1"},
        {"a handle variable", [](Record& r) { r.callSelf("show", [](Record& a) { a.var("h"); }); }, "1 h:object",
         "n:1"},
        {"self's value", [](Record& r) { r.callSelf("show", [](Record& a) { a.var("g"); }); }, "1 n:41", "n:1"},
        {"a fused argument", [](Record& r) { r.callSelf("show", [](Record& a) { a.var("n").num("1").op('e'); }); },
         "1 n:3", "n:1"},
        {"a variable plus a number",
         [](Record& r) { r.callVar("h", "show", [](Record& a) { a.var("n").num("0.5").op('d'); }); }, "1 n:4.5",
         "n:1"},
        {"a text variable plus a number",
         [](Record& r) { r.callSelf("show", [](Record& a) { a.var("s").num("1").op('d'); }); }, "1 s:ab", "n:1"},
        {"self's value minus a number",
         [](Record& r) { r.callSelf("show", [](Record& a) { a.var("g").num("1").op('e'); }); }, "1 n:40", "n:1"},
        {"a variable times a number",
         [](Record& r) { r.callSelf("show", [](Record& a) { a.var("n").num("3").op('a'); }); }, "1 n:12", "n:1"},
        {"two arguments", [](Record& r) { r.callSelf("show", [](Record& a) { a.num("1").var("n"); }); },
         "2 n:1 n:4", "n:2"},
        {"a text result", [](Record& r) { r.callSelf("word", [](Record& a) { a.num("2"); }); }, "1 n:2", "s:word"},
        {"a text left in the argument", [](Record& r) { r.callSelf("leaveText", [](Record& a) { a.num("3"); }); },
         "1 n:3", "n:1"},
        {"a handle left in the argument",
         [](Record& r) { r.callVar("h", "leaveHandle", [](Record& a) { a.var("n"); }); }, "1 n:4", "n:1"},
        {"a handle left in the argument, the result kept",
         [](Record& r) { r.callSelf("leaveHandle", [](Record& a) { a.num("3"); }).num("10").op('d'); }, "1 n:3",
         "n:11"},
        // The argument is released at the call's end: the handle's object
        // has its references of before the call when they are counted.
        {"a handle left in the argument, then references counted",
         [](Record& r) { r.callSelf("leaveHandle", [](Record& a) { a.num("3"); }).callSelf("refs"); }, "1 n:3",
         "n:5"},
        {"a result kept on the stack",
         [](Record& r) { r.callSelf("show", [](Record& a) { a.num("2"); }).num("10").op('d'); }, "1 n:2",
         "n:11"},
        {"a jump to the argument",
         [](Record& r) {
             Record::Label arg = r.label(), skip = r.label();
             r.op(op::CallBegin).num("7").jump('N', arg).bind(skip);
             r.callSelf("show", [&](Record& a) { a.bind(arg).num("8"); });
         },
         "2 n:7 n:8", "n:2"},
    };
    // Each case also runs with every step of its call on its own.
    for (bool apart : {false, true}) {
        for (const Case& c : cases) {
            lines.clear();
            gShown.clear();
            EXPECT_EQ(resultOf([&](Record& r) {
                          if (apart) r.callsApart();
                          c.body(r);
                          r.ret();
                      }),
                      c.result)
                << c.name << (apart ? ", steps apart" : "") << "\n"
                << log();
            EXPECT_EQ(gShown, c.shown) << c.name << (apart ? ", steps apart" : "");
            EXPECT_EQ(other.refs, 1) << c.name << (apart ? ", steps apart" : "");
        }
    }
    self.values.erase("g");
    gLeftObject = nullptr;
    gLeftRefs = nullptr;
    v_ScriptObject_registerMethodFunction("Obj::show", nullptr);
    v_ScriptObject_registerMethodFunction("Obj::word", nullptr);
    v_ScriptObject_registerMethodFunction("Obj::leaveText", nullptr);
    v_ScriptObject_registerMethodFunction("Obj::leaveHandle", nullptr);
    v_ScriptObject_registerMethodFunction("Obj::refs", nullptr);
}

// A native that leaves a value in its argument and ends its thread: the
// thread's end releases the argument at once, with the thread's other
// values, however the call was started (the steps kept apart show how the
// plain instructions do it).
std::string gAfterEnd;
bool leaveAndEnd(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    showArguments(self, count, args, thread);
    if (count > 0) args[0].setObject(gLeftObject);
    int before = *gLeftRefs;
    v_ScriptThread_terminate(*thread, 3);
    gAfterEnd = describe(args[0]) + ", released " + std::to_string(before - *gLeftRefs);
    return true;
}

TEST_F(Interpreter, ArgumentsLeftByANativeThatEndsItsThread) {
    v_ScriptObject_registerMethodFunction("Obj::leaveAndEnd", leaveAndEnd);
    gLeftObject = other.obj();
    gLeftRefs = &other.refs;
    struct Case {
        const char* name;
        Emit body;
    } cases[] = {
        {"a number", [](Record& r) { r.callSelf("leaveAndEnd", [](Record& a) { a.num("5"); }); }},
        {"a variable", [](Record& r) { r.callVar("h", "leaveAndEnd", [](Record& a) { a.var("n"); }); }},
        {"a variable minus a number",
         [](Record& r) { r.callSelf("leaveAndEnd", [](Record& a) { a.var("n").num("1").op('e'); }); }},
        {"two arguments", [](Record& r) { r.callSelf("leaveAndEnd", [](Record& a) { a.num("1").num("2"); }); }},
    };
    for (const Case& c : cases) {
        std::string seen[2];
        for (bool apart : {false, true}) {
            gAfterEnd.clear();
            v_ScriptThread* t = runBody([&](Record& r) {
                if (apart) r.callsApart();
                c.body(r);
                r.num("7").ret();
            });
            EXPECT_EQ(v_ScriptThread_getState(t), 3) << c.name << "\n" << log();
            EXPECT_EQ(other.refs, 1) << c.name << (apart ? ", steps apart" : "");
            seen[apart] = gAfterEnd;
        }
        EXPECT_EQ(seen[0].rfind("h:null, released ", 0), 0u) << c.name << ": " << seen[0];
        EXPECT_EQ(seen[0], seen[1]) << c.name;
    }
    gLeftObject = nullptr;
    gLeftRefs = nullptr;
    v_ScriptObject_registerMethodFunction("Obj::leaveAndEnd", nullptr);
}

// The value stack's bound holds at a call start with its argument: the
// values that fit are pushed, the first that does not breaks the thread.
TEST_F(Interpreter, CallStartAtTheValueStackBound) {
    v_ScriptObject_registerMethodFunction("Obj::show", showArguments);
    for (std::uint32_t below : {ScriptValueStack::kMaxValues - 2, ScriptValueStack::kMaxValues - 1}) {
        lines.clear();
        gShown.clear();
        v_ScriptThread* t = runBody([&](Record& r) {
            for (std::uint32_t i = 0; i < below; ++i) r.num("1");
            r.callSelf("show", [](Record& a) { a.num("5"); });
            r.ret();
        });
        bool fits = below + 2 <= ScriptValueStack::kMaxValues;
        EXPECT_EQ(v_ScriptThread_getState(t), fits ? 3 : 4) << below << "\n" << log();
        EXPECT_EQ(gShown, fits ? "1 n:5" : "") << below;
        EXPECT_EQ(log().find(": value stack overflow") != std::string::npos, !fits) << below << "\n" << log();
    }
    v_ScriptObject_registerMethodFunction("Obj::show", nullptr);
}

TEST_F(Interpreter, EndStates) {
    v_ScriptThread* ended = runBody([](Record& r) { r.num("1").ret(); });
    EXPECT_EQ(v_ScriptThread_getState(ended), 3);
    EXPECT_TRUE(lines.empty()) << log();
    EXPECT_FALSE(v_ScriptKernel_callMethod(ended, self.obj(), "Obj::f", 0, nullptr));

    // Reaching the end of the code without a return leaves it running.
    Record open("Obj::open");
    open.num("1").op('G').load();
    v_ScriptThread* t = start("open");
    EXPECT_EQ(v_ScriptThread_getState(t), 1);
    EXPECT_EQ(describe(*v_ScriptThread_getResult(t)), "n:1");

    // A script function calling another on the same thread.
    Record("Obj::inner").num("2").ret().end().load();
    EXPECT_EQ(resultOf([](Record& r) { r.callSelf("inner").ret(); }), "n:2");

    // No self at all.
    v_ScriptThread* orphan = thread();
    EXPECT_TRUE(v_ScriptKernel_callMethod(orphan, nullptr, "Obj::inner", 0, nullptr));
    EXPECT_EQ(v_ScriptThread_getState(orphan), 4);
}

TEST_F(Interpreter, SleepKeepsVariables) {
    v_ScriptThread* t = runBody([](Record& r) {
        r.declare(ty::Number, {"x"});
        r.set("x", "5");
        r.op('T');
        r.num("1").op('G').assign("x", nullptr, 'd');
        r.var("x").ret();
    });
    EXPECT_EQ(v_ScriptThread_getState(t), 2);
    v_ScriptKernel_update();
    EXPECT_EQ(v_ScriptThread_getState(t), 3);
    EXPECT_EQ(describe(*v_ScriptThread_getResult(t)), "n:6");
}

// Damaged byte code breaks the thread with a line; nothing is read past the
// record.
TEST_F(Interpreter, DamagedByteCode) {
    v_ScriptObject_registerMethodFunction("Obj::show", showArguments);
    struct Case {
        const char* name;
        Emit body;
        bool cutText;  // drop the record's last byte (a NUL)
        const char* why;
    } cases[] = {
        {"jump outside", [](Record& r) { r.jumpTo('N', 5000); }, false, "jump outside the code"},
        {"jump operand cut", [](Record& r) { r.ops({'N', 1, 0}); }, false, "jump operand cut short"},
        {"text without NUL", [](Record& r) { r.str("abc"); }, true, "text without its end"},
        {"number without NUL", [](Record& r) { r.num("12"); }, true, "number without its end"},
        {"end of call without its start", [](Record& r) { r.op('F'); }, false, "call end without its start"},
        {"result from an empty stack", [](Record& r) { r.op('G'); }, false, "result taken from an empty stack"},
        {"operand missing", [](Record& r) { r.num("1").op('d'); }, false, "operand missing"},
        {"saved mark taken away",
         [](Record& r) { r.op('C').op('G').num("9").op('F'); },  // 'F' finds 9 as the saved mark
         false, "call end without its start"},
        {"saved mark one past the call's start",
         [](Record& r) { r.op('C').op('G').num("1").op('F'); }, false, "call end without its start"},
        // The second call start saves the mark the first left past the stack.
        {"outer mark past a whole call's start",
         [](Record& r) { r.op('C').op('G').callSelf("show").ret(); }, false, "call end without its start"},
        {"outer mark past a whole call's start with its argument",
         [](Record& r) { r.op('C').op('G').callSelf("show", [](Record& a) { a.num("2"); }).ret(); }, false,
         "call end without its start"},
        {"thread call without call", [](Record& r) { r.ops({'K', 'X'}); }, false, "thread call without its call"},
        {"declaration cut short", [](Record& r) { r.ops({'Y', 1, 2, 'a'}); }, false, "declaration cut short"},
    };
    for (const Case& c : cases) {
        lines.clear();
        Record r("Obj::bad");
        c.body(r);
        std::vector<std::uint8_t> b = r.bytes();
        if (c.cutText) b.pop_back();
        v_ScriptKernel_newFunction(b.data(), int(b.size()));
        v_ScriptThread* t = start("bad");
        EXPECT_EQ(v_ScriptThread_getState(t), 4) << c.name;
        bool found = false;
        for (const std::string& l : lines)
            if (l.rfind("^1Error: 'Obj::bad' - damaged byte code at offset", 0) == 0 &&
                l.find(c.why) != std::string::npos)
                found = true;
        EXPECT_TRUE(found) << c.name << "\n" << log();
    }
    v_ScriptObject_registerMethodFunction("Obj::show", nullptr);
}

TEST_F(Interpreter, DamagedRecordsAreRefused) {
    const std::uint8_t noName[] = {1, 2, 'a', 'b'};
    v_ScriptKernel_newFunction(noName, sizeof noName);
    v_ScriptKernel_newFunction(noName, 2);
    v_ScriptKernel_newFunction(nullptr, 0);
    EXPECT_EQ(lines.size(), 3u) << log();
    // A parameter entry cut short.
    const std::uint8_t cut[] = {1, 2, 'p', 0, 'H', '[', 1};
    v_ScriptKernel_newFunction(cut, sizeof cut);
    lines.clear();
    v_ScriptThread* t = thread();
    v_ScriptKernel_callMethod(t, self.obj(), "p", 0, nullptr);
    EXPECT_EQ(v_ScriptThread_getState(t), 4);
    EXPECT_TRUE(logged("^1Error: 'p' - damaged byte code at offset 1: parameter entry cut short")) << log();
}

// A jump into the middle of an instruction runs the bytes from there, as
// byte code does.
TEST_F(Interpreter, JumpIntoAnOperand) {
    // 01 "4" 00 at offsets 1..3; the jump to offset 3 reads that NUL as the
    // opcode 0x00.
    Record r("Obj::mid");
    r.num("4");  // offsets 1..3
    r.op('G').jumpTo('N', 3);
    r.load();
    v_ScriptThread* t = start("mid");
    EXPECT_EQ(v_ScriptThread_getState(t), 4);
    EXPECT_EQ(describe(*v_ScriptThread_getResult(t)), "n:4");
}

// A push, the ToResult after it and an assignment may run as one step; a
// jump to the second or third of them still runs just that one onwards.
TEST_F(Interpreter, JumpsIntoARunOfPushResultAssign) {
    struct Case {
        const char* name;
        Emit body;
        const char* result;
    } cases[] = {
        {"to the ToResult",
         [](Record& r) {
             Record::Label l = r.label();
             r.num("7").jump('N', l).num("3").bind(l).op('G').assign("x");
         },
         "n:7"},
        {"to the assignment",
         [](Record& r) {
             Record::Label l = r.label();
             r.num("5").op('G').jump('N', l).var("y").op('G').bind(l).assign("x", nullptr, 'd');
         },
         "n:6"},
        {"after a text result",
         [](Record& r) { r.str("held").op('G').var("y").op('G').assign("x", nullptr, 'e'); },
         "n:-1"},
        {"a number after a text result",
         [](Record& r) { r.str("held").op('G').num("4").op('G').assign("x", nullptr, 'd'); },
         "n:5"},
        {"a number into a text variable",
         [](Record& r) { r.num("5").op('G').assign("s").var("s").op('G').assign("x"); },
         "n:5"},
        {"a number into self's value",
         [](Record& r) { r.num("3").op('G').assign("score").var("score").op('G').assign("x", nullptr, 'a'); },
         "n:3"},
    };
    for (const Case& c : cases) {
        lines.clear();
        EXPECT_EQ(resultOf([&](Record& r) {
                      r.declare(ty::Number, {"x", "y"});
                      r.set("x", "1").set("y", "2");
                      c.body(r);
                      r.var("x").ret();
                  }),
                  c.result)
            << c.name << "\n"
            << log();
    }
}

// Variable pushes with an operator and what follows may run as one step;
// operands that are no numbers, a result that holds a text, a name that is
// self's, a scope with variables and a jump into the run all take the plain
// way and leave what the single instructions leave.
TEST_F(Interpreter, FusedRunsOnEveryKindOfOperand) {
    self.values["g"].setNumber(41);
    struct Case {
        const char* name;
        Emit body;
        const char* result;
    } cases[] = {
        {"text operand, pushed", [](Record& r) { r.var("s").num("3").op('d').ret(); }, "s:ab"},
        {"vector operands", [](Record& r) { r.var("v").var("v").op('e').ret(); }, "v:0,0,0,1"},
        {"self's value", [](Record& r) { r.var("g").num("1").op('d').ret(); }, "n:42"},
        {"into a text variable",
         [](Record& r) {
             r.declare(ty::String, {"t"});
             r.var("n").num("1").op('d').op('G').assign("t").var("t").ret();
         },
         "s:5.000000"},
        {"while the result holds a text",
         [](Record& r) { r.str("held").op('G').var("x").var("y").op('a').op('G').assign("x", nullptr, 'd').var("x").ret(); },
         "n:3"},
        {"text test",
         [](Record& r) {
             r.when([](Record& c) { c.var("s").var("s").op('j'); }, [](Record& t) { t.set("x", "5"); },
                    [](Record& e) { e.set("x", "6"); });
             r.var("x").ret();
         },
         "n:5"},
        {"test that opens a scope",
         [](Record& r) {
             r.when([](Record& c) { c.var("x").num("0").op('h'); },
                    [](Record& t) {
                        t.op('H').declare(ty::Number, {"z"}).set("z", "9").var("z").op('G').assign("x").op('I');
                    },
                    [](Record& e) { e.set("x", "6"); });
             r.declare(ty::Number, {"z"}).var("x").var("z").op('d').ret();
         },
         "n:9"},
        {"loop whose body declares",
         [](Record& r) {
             r.loop([](Record& c) { c.var("x").num("4").op('f'); },
                    [](Record& b) {
                        b.op('H').declare(ty::Number, {"z"}).var("x").op('G').assign("z");
                        b.var("z").op('G').assign("y", nullptr, 'd').num("1").op('G').assign("x", nullptr, 'd');
                        b.op('I');
                    });
             r.var("y").ret();
         },
         "n:8"},
        {"jump to the second push",
         [](Record& r) {
             Record::Label l = r.label();
             r.var("x").jump('N', l).var("y").bind(l).num("10").op('a').op('G').assign("x").var("x").ret();
         },
         "n:10"},
    };
    for (const Case& c : cases) {
        lines.clear();
        EXPECT_EQ(resultOf([&](Record& r) {
                      r.declare(ty::Number, {"x", "y"});
                      r.set("x", "1").set("y", "2");
                      c.body(r);
                  }),
                  c.result)
            << c.name << "\n"
            << log();
    }
    self.values.erase("g");
}

// A condition of a value on the stack and a number (one step where the
// value is a number) branches as the same condition with the number in a
// variable (the plain steps), on every operator, for numbers and texts on
// the left, with and without a scope opened after the test, and as a loop's
// condition.
TEST_F(Interpreter, StackValueAgainstANumberTestsAsThePlainSteps) {
    const std::uint8_t operators[] = {op::Multiply, op::Divide,       op::Modulo,  op::Add,       op::Subtract,
                                      op::Less,     op::LessEqual,    op::Greater, op::GreaterEqual, op::Equals,
                                      op::NotEquals, op::And,         op::Or};
    const char* lefts[] = {"-3", "0", "2.5", "7", "256"};
    const char* rights[] = {"0", "2", "7", "-3"};
    for (std::uint8_t o : operators)
        for (const char* right : rights)
            for (int left = 0; left <= 5; ++left)
                for (bool opens : {false, true}) {
                    auto branch = [&](bool inVariable) {
                        return resultOf([&](Record& r) {
                            r.declare(ty::Number, {"k", "y"});
                            r.set("k", right);
                            r.set("y", left < 5 ? lefts[left] : "1");
                            r.when(
                                [&](Record& c) {
                                    // y * 1 (a fused push) or the text s: a value on the stack.
                                    if (left < 5)
                                        c.var("y").num("1").op(op::Multiply);
                                    else
                                        c.var("s");
                                    if (inVariable)
                                        c.var("k");
                                    else
                                        c.num(right);
                                    c.op(o);
                                },
                                [&](Record& t) {
                                    if (opens) t.op(op::ScopeOpen);
                                    t.set("y", "100");
                                    if (opens) t.op(op::ScopeClose);
                                },
                                [](Record& e) { e.set("y", "200"); });
                            r.var("y").ret();
                        });
                    };
                    EXPECT_EQ(branch(false), branch(true))
                        << "operator " << o << ", left " << left << ", right " << right << ", scope " << opens;
                }
    // while (i * 1 < 4) i += 1;
    EXPECT_EQ(resultOf([](Record& r) {
                  r.declare(ty::Number, {"i"});
                  r.loop([](Record& c) { c.var("i").num("1").op(op::Multiply).num("4").op(op::Less); },
                         [](Record& b) { b.num("1").op(op::ToResult).assign("i", nullptr, 'd'); });
                  r.var("i").ret();
              }),
              "n:4");
}

// Each call returns to the run that made it: a thousand calls in one run
// stay one level deep.
TEST_F(Interpreter, ManyCallsInOneRunStayShallow) {
    Record("Obj::one").num("1").ret().end().load();
    EXPECT_EQ(resultOf([](Record& r) {
                  r.declare(ty::Number, {"i", "s"});
                  r.loop([](Record& x) { x.var("i").num("1000").op('f'); },
                         [](Record& x) {
                             x.callSelf("one").op('G').assign("s", nullptr, 'd');
                             x.num("1").op('G').assign("i", nullptr, 'd');
                         });
                  r.var("s").ret();
              }),
              "n:1000");
}

bool killSelf(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread**) {
    TestObject::of(self)->dead = true;
    return true;
}

TEST_F(Interpreter, SelfThatDies) {
    // During a call: the call fails.
    v_ScriptObject_registerMethodFunction("Obj::kill", killSelf);
    v_ScriptThread* t = runBody([](Record& r) { r.callSelf("kill").num("1").ret(); });
    EXPECT_EQ(v_ScriptThread_getState(t), 4);
    EXPECT_TRUE(logged("^1Error: 'Obj::f' - thread broken.")) << log();
    v_ScriptObject_registerMethodFunction("Obj::kill", nullptr);
    self.dead = false;

    // While sleeping: the next resumption ends the thread and lets go of it.
    int refs = self.refs;
    t = runBody([](Record& r) { r.op('T').num("1").ret(); });
    EXPECT_EQ(self.refs, refs + 1);
    self.dead = true;
    v_ScriptKernel_update();
    EXPECT_EQ(v_ScriptThread_getState(t), 4);
    EXPECT_EQ(self.refs, refs);
    self.dead = false;
}

// Obj::sum(n) is n + sum(n - 1) down to 0; a call whose callee sleeps ends
// when the thread is resumed, with the values its frame held before.
TEST_F(Interpreter, RecursiveCallsEndAfterTheirCalleesSlept) {
    struct Case {
        const char* name;
        bool sleepInnermost;
        bool sleepBeforeEachCall;
    } cases[] = {
        {"no sleep", false, false},
        {"the innermost sleeps", true, false},
        {"every level sleeps before its call", false, true},
        {"both", true, true},
    };
    for (const Case& c : cases) {
        lines.clear();
        Record("Obj::sum")
            .param(ty::Number, "n")
            .when([](Record& r) { r.var("n").num("0").op('h'); },
                  [&](Record& r) {
                      if (c.sleepBeforeEachCall) r.op('T');
                      r.var("n").callSelf("sum", [](Record& a) { a.var("n").num("1").op('e'); }).op('d').ret();
                  },
                  [&](Record& r) {
                      if (c.sleepInnermost) r.op('T');
                      r.num("0").ret();
                  })
            .end()
            .load();
        v_ScriptThread* t = runBody([](Record& r) {
            r.callSelf("sum", [](Record& a) { a.num("5"); }).ret();
        });
        for (int i = 0; i < 8 && v_ScriptThread_getState(t) == 2; ++i) v_ScriptKernel_update();
        EXPECT_EQ(v_ScriptThread_getState(t), 3) << c.name << "\n" << log();
        EXPECT_EQ(describe(*v_ScriptThread_getResult(t)), "n:15") << c.name;
    }
}

bool stopThread(v_ScriptObject*, int, v_ScriptValue*, v_ScriptThread** thread) {
    v_ScriptThread_terminate(*thread, 3);
    return true;
}

// Obj::rec(n) calls rec(n - 1) on self down to 0, where `innermost` runs. A
// frame shares the reference its caller holds on the same self; however the
// calls end, every object gets back to the references it had.
TEST_F(Interpreter, NestedCallsOnOneSelfGiveBackEveryReference) {
    v_ScriptObject_registerMethodFunction("Obj::stop", stopThread);
    struct Case {
        const char* name;
        Emit innermost;
        bool onOther;   // rec runs with the handle's object as self
        bool killSelf;  // the self of rec dies while rec sleeps
        int state;
    } cases[] = {
        {"returns", [](Record&) {}, false, false, 3},
        {"sleeps, then returns", [](Record& r) { r.op('T'); }, false, false, 3},
        {"self dies while it sleeps", [](Record& r) { r.op('T'); }, false, true, 4},
        {"terminated inside a call", [](Record& r) { r.callSelf("stop"); }, false, false, 3},
        {"on another self", [](Record& r) { r.op('T'); }, true, false, 3},
        {"another self dies while it sleeps", [](Record& r) { r.op('T'); }, true, true, 4},
    };
    for (const Case& c : cases) {
        lines.clear();
        Record("Obj::rec")
            .param(ty::Number, "n")
            .when([](Record& r) { r.var("n").num("0").op('h'); },
                  [](Record& r) { r.callSelf("rec", [](Record& a) { a.var("n").num("1").op('e'); }); },
                  [&](Record& r) { c.innermost(r); })
            .num("1")
            .ret()
            .end()
            .load();
        int selfRefs = self.refs, otherRefs = other.refs;
        v_ScriptThread* t = runBody([&](Record& r) {
            if (c.onOther)
                r.callVar("h", "rec", [](Record& a) { a.num("3"); });
            else
                r.callSelf("rec", [](Record& a) { a.num("3"); });
            r.num("7").ret();
        });
        TestObject& dying = c.onOther ? other : self;
        // A sleeping thread holds on to its selves; the other one is held by
        // the handle parameter and by the frames of rec besides, which the
        // call that started them held only while it ran.
        if (v_ScriptThread_getState(t) == 2) {
            EXPECT_GT(self.refs, selfRefs) << c.name;
            if (c.onOther) {
                EXPECT_GE(other.refs, otherRefs + 2) << c.name;
            }
        }
        for (int i = 0; i < 3 && v_ScriptThread_getState(t) == 2; ++i) {
            if (c.killSelf) dying.dead = true;
            v_ScriptKernel_update();
        }
        EXPECT_EQ(v_ScriptThread_getState(t), c.state) << c.name << "\n" << log();
        if (c.state == 3 && std::string(c.name) != "terminated inside a call") {
            EXPECT_EQ(describe(*v_ScriptThread_getResult(t)), "n:7") << c.name;
        }
        dying.dead = false;
        EXPECT_EQ(self.refs, selfRefs) << c.name;
        EXPECT_EQ(other.refs, otherRefs) << c.name;
    }
    v_ScriptObject_registerMethodFunction("Obj::stop", nullptr);
}

// More variables than a frame first makes room for, hiding each other in
// nested scopes: each name finds its innermost variable, and the outer ones
// again once the inner scopes close.
TEST_F(Interpreter, ManyVariablesInNestedScopes) {
    EXPECT_EQ(resultOf([](Record& r) {
                  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "x"};
                  for (const char* n : names) r.declare(ty::Number, {n}).set(n, "1");
                  // Three scopes, each declaring all eight names again.
                  for (int depth = 2; depth <= 4; ++depth) {
                      r.op('H');
                      for (const char* n : names) r.declare(ty::Number, {n}).set(n, depth == 2 ? "2" : depth == 3 ? "3" : "4");
                  }
                  r.var("x").var("a").op('d');  // 4 + 4
                  r.op('G').assign("total");    // self's value: no such variable
                  r.op('I').op('I');
                  r.var("x").var("g").op('a');  // 2 * 2
                  r.op('I');
                  r.var("x").op('d').ret();     // 4 + 1
              }),
              "n:5");
    EXPECT_EQ(describe(self.values["total"]), "n:8");
}

// An ended thread's frames serve the threads started after it: a later
// function finds none of the variables the frames held before.
TEST_F(Interpreter, LaterThreadsStartWithCleanFrames) {
    // keep(n): x = n, recursion down to 0, where it returns or ends broken.
    for (bool broken : {false, true}) {
        Record r("Obj::keep");
        r.param(ty::Number, "n").declare(ty::Number, {"x"}).var("n").op('G').assign("x");
        r.when([](Record& x) { x.num("0").var("n").op('f'); },
               [](Record& x) { x.callSelf("keep", [](Record& a) { a.var("n").num("1").op('e'); }).op('G'); },
               [broken](Record& x) {
                   if (broken) x.var("nothing").op('G');
               });
        r.var("x").ret().end().load();
        Record("Obj::peek").var("x").ret().end().load();
        self.values["x"].setNumber(7);

        v_ScriptThread* first = *v_ScriptKernel_newThread();
        v_ScriptValue n = number(6);
        v_ScriptKernel_callMethod(first, self.obj(), "Obj::keep", 1, &n);
        EXPECT_EQ(v_ScriptThread_getState(first), broken ? 4 : 3) << log();
        u_Refcount_deref(first);

        v_ScriptThread* later = start("peek");
        EXPECT_EQ(v_ScriptThread_getState(later), 3) << broken << log();
        EXPECT_EQ(describe(*v_ScriptThread_getResult(later)), "n:7") << broken;
    }
}

TEST_F(Interpreter, CallDepthIsBounded) {
    Record("Obj::deep").callSelf("deep").ret().end().load();
    v_ScriptThread* t = start("deep");
    EXPECT_EQ(v_ScriptThread_getState(t), 4);
    EXPECT_TRUE(logged("^1Error: Script calls nested too deeply in call to Obj::deep")) << log();
}

TEST_F(Interpreter, InstructionsWithoutSleepAreBounded) {
    ScriptLimits saved = scriptLimits();
    ASSERT_TRUE(v_ScriptKernel_setLimit("steps", 1000));
    EXPECT_FALSE(v_ScriptKernel_setLimit("steps", 0));
    EXPECT_FALSE(v_ScriptKernel_setLimit("nosuch", 5));
    v_ScriptThread* spin = runBody([](Record& r) { r.loop([](Record& x) { x.num("1"); }, [](Record&) {}); });
    EXPECT_EQ(v_ScriptThread_getState(spin), 4);
    EXPECT_TRUE(logged("^1Error: 'Obj::f' ran 1000 instructions without sleeping")) << log();

    // A loop of fused steps only is bounded alike.
    lines.clear();
    spin = runBody([](Record& r) {
        r.declare(ty::Number, {"i"});
        r.loop([](Record& x) { x.var("i").num("0").op('i'); },
               [](Record& x) { x.op('H').num("1").op('G').assign("i", nullptr, 'd').op('I'); });
    });
    EXPECT_EQ(v_ScriptThread_getState(spin), 4);
    EXPECT_TRUE(logged("^1Error: 'Obj::f' ran 1000 instructions without sleeping")) << log();

    // Sleeping starts the count again.
    lines.clear();
    v_ScriptThread* napper = runBody([](Record& r) {
        r.declare(ty::Number, {"i"});
        r.loop([](Record& x) { x.var("i").num("300").op('f'); },
               [](Record& x) {
                   x.num("1").op('G').assign("i", nullptr, 'd');
                   x.op('T');
               });
        r.num("1").ret();
    });
    for (int i = 0; i < 400 && v_ScriptThread_getState(napper) == 2; ++i) v_ScriptKernel_update();
    EXPECT_EQ(v_ScriptThread_getState(napper), 3) << log();
    scriptLimits() = saved;
}

TEST_F(Interpreter, SpawnRunsOnANewThread) {
    // worker(x) sleeps, then returns x.
    Record("Obj::worker").param(ty::Number, "x").op('T').var("x").ret().end().load();
    v_ScriptThread* t = runBody([](Record& r) {
        r.declare(ty::Handle, {"w"});
        r.callSelf("worker", [](Record& a) { a.num("9"); }, true).op('G').assign("w");
        r.callVar("w", "getState").ret();
    });
    EXPECT_EQ(v_ScriptThread_getState(t), 3) << log();
    EXPECT_EQ(describe(*v_ScriptThread_getResult(t)), "n:2");  // the worker waits
    // The finished spawner dropped its handle; the waiting set keeps the
    // worker until it ends.
    v_ScriptKernel_update();
    EXPECT_TRUE(lines.empty()) << log();
}

TEST_F(Interpreter, FailedSpawnBreaksTheSpawner) {
    v_ScriptThread* t = runBody([](Record& r) { r.callSelf("nosuch", [](Record&) {}, true).ret(); });
    EXPECT_EQ(v_ScriptThread_getState(t), 4);
    EXPECT_TRUE(logged("***Error: Script call \"nosuch\" failed. Terminating thread.")) << log();
}

}  // namespace
