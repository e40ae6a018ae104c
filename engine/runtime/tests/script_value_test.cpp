// Script values: conversions, truth, operations, comparisons, and the native
// registries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "engine/runtime/script_registry.h"
#include "engine/runtime/tests/script_test_support.h"

namespace {

using script_test::number;
using script_test::describe;
using script_test::TestObject;
using script_test::text;
using script_test::vec;

// A value of type String whose text pointer is null. This is a state of its own beside the empty
// text: both count as false, but null sorts before "" and is not equal to it.
v_ScriptValue nullText() {
    v_ScriptValue v;
    v.setString(nullptr);
    return v;
}

// Conversion happens inside the value, so each row checks both the returned flag and what the
// value holds afterwards. A refused conversion must leave type and content alone, which is why the
// failing rows expect the source back, as "n:1" when the number 1 is asked to become a handle.
TEST(ScriptValue, ConversionTable) {
    struct Case {
        const char* name;
        // A function instead of a ready value, so that each row builds its own when its turn
        // comes.
        std::function<v_ScriptValue()> from;
        std::int32_t to;
        bool ok;
        // The text that describe gives. The letter before the colon tells the type, so a value
        // with the right content but the wrong type fails too. "n:12" is what the leading digits
        // of "12abc" yield.
        std::string result;
    } cases[] = {
        {"number to string", [] { return number(2.5f); }, v_ScriptValue::String, true, "s:2.500000"},
        {"text to number", [] { return text("12abc"); }, v_ScriptValue::Number, true, "n:12"},
        {"null text to number", nullText, v_ScriptValue::Number, true, "n:0"},
        {"zero to handle", [] { return number(0); }, v_ScriptValue::Handle, true, "h:null"},
        {"one to handle fails", [] { return number(1); }, v_ScriptValue::Handle, false, "n:1"},
        {"fresh to vector", [] { return v_ScriptValue(); }, v_ScriptValue::Vector, true, "v:0,0,0,0"},
        {"fresh to string", [] { return v_ScriptValue(); }, v_ScriptValue::String, true, "s:(null)"},
        {"fresh to number", [] { return v_ScriptValue(); }, v_ScriptValue::Number, true, "n:0"},
        {"same type", [] { return text("x"); }, v_ScriptValue::String, true, "s:x"},
        {"vector to number fails, unchanged", [] { return vec(1, 2, 3); }, v_ScriptValue::Number, false,
         "v:1,2,3,1"},
        {"text to handle fails", [] { return text("a"); }, v_ScriptValue::Handle, false, "s:a"},
        {"number to vector fails", [] { return number(3); }, v_ScriptValue::Vector, false, "n:3"},
        {"null handle to number", [] {
             v_ScriptValue v;
             // Gives a value of type Handle that refers to no object. It mirrors the "zero to
             // handle" row: null becomes 0 and 0 becomes null, while 1 has no handle to become.
             v.setObject(nullptr);
             return v;
         }, v_ScriptValue::Number, true, "n:0"},
    };
    for (const Case& c : cases) {
        v_ScriptValue v = c.from();
        EXPECT_EQ(v.convertTo(c.to), c.ok) << c.name;
        EXPECT_EQ(describe(v), c.result) << c.name;
    }
}

// Truth depends on content as well as type: a handle needs an object that is not dead, text needs
// at least one character, and a vector is false only if w is zero along with x, y and z.
TEST(ScriptValue, TruthTable) {
    TestObject o;
    v_ScriptValue live, dead;
    live.setObject(o.obj());
    TestObject d;
    d.dead = true;
    dead.setObject(d.obj());
    v_ScriptValue emptyText = text("");
    // NaN is not equal to zero, so it counts as true.
    v_ScriptValue nan = number(NAN);
    // A fresh value turned into a vector has zero in all four components, unlike setZero below,
    // whose w is 1. The pair shows that w takes part in the truth of a vector.
    v_ScriptValue zeroVec = v_ScriptValue();
    zeroVec.convertTo(v_ScriptValue::Vector);
    v_ScriptValue setZero;
    setZero.setVector(0, 0, 0);
    struct Case {
        const char* name;
        // Null stands for a value that was never given a type; the loop puts none in its place.
        const v_ScriptValue* v;
        bool truth;
    } cases[] = {
        {"none", nullptr, false},        {"NaN", &nan, true},
        {"empty text", &emptyText, false}, {"live handle", &live, true},
        {"dead handle", &dead, false},    {"fresh vector", &zeroVec, false},
        {"setVector(0,0,0) has w=1", &setZero, true},
    };
    v_ScriptValue none;
    for (const Case& c : cases) EXPECT_EQ((c.v ? *c.v : none).isTrue(), c.truth) << c.name;
    EXPECT_FALSE(nullText().isTrue());
    EXPECT_TRUE(text("a").isTrue());
    EXPECT_FALSE(number(0).isTrue());
}

// Each operation changes its left operand in place and returns nothing. A pair of types it does
// not support leaves the left side as it was, without an error: "ab" + 3 stays "ab". For vectors
// only x, y and z are worked on and the left w survives, so 5 on the left and 7 on the right give
// 5.
TEST(ScriptValue, CompoundOperations) {
    using Op = void (v_ScriptValue::*)(const v_ScriptValue&);
    struct Case {
        const char* name;
        std::function<v_ScriptValue()> lhs;
        Op op;
        std::function<v_ScriptValue()> rhs;
        std::string result;
    } cases[] = {
        {"ab + cd", [] { return text("ab"); }, &v_ScriptValue::add, [] { return text("cd"); }, "s:abcd"},
        {"null + cd", nullText, &v_ScriptValue::add, [] { return text("cd"); }, "s:cd"},
        {"ab + 3", [] { return text("ab"); }, &v_ScriptValue::add, [] { return number(3); }, "s:ab"},
        {"vec * 2", [] { return vec(1, 2, 3); }, &v_ScriptValue::multiply, [] { return number(2); }, "v:2,4,6,1"},
        {"vec - vec", [] { return vec(1, 2, 3); }, &v_ScriptValue::subtract, [] { return vec(1, 1, 1, 7); },
         "v:0,1,2,1"},
        {"vec + vec", [] { return vec(1, 2, 3, 5); }, &v_ScriptValue::add, [] { return vec(1, 1, 1, 7); },
         "v:2,3,4,5"},
        {"vec * vec unchanged", [] { return vec(1, 2, 3); }, &v_ScriptValue::multiply,
         [] { return vec(2, 2, 2); }, "v:1,2,3,1"},
        {"vec + 1", [] { return vec(1, 2, 3); }, &v_ScriptValue::add, [] { return number(1); }, "v:2,3,4,1"},
        {"vec % 2", [] { return vec(3, 4, 5); }, &v_ScriptValue::modulo, [] { return number(2); }, "v:1,0,1,1"},
        {"vec / 2", [] { return vec(2, 4, 6, 8); }, &v_ScriptValue::divide, [] { return number(2); },
         "v:1,2,3,8"},
        {"7 % 3", [] { return number(7); }, &v_ScriptValue::modulo, [] { return number(3); }, "n:1"},
        {"1 / 0", [] { return number(1); }, &v_ScriptValue::divide, [] { return number(0); }, "n:inf"},
        {"5 - 7", [] { return number(5); }, &v_ScriptValue::subtract, [] { return number(7); }, "n:-2"},
        {"3 - text", [] { return number(3); }, &v_ScriptValue::subtract, [] { return text("1"); }, "n:3"},
        {"text * text", [] { return text("a"); }, &v_ScriptValue::multiply, [] { return text("b"); }, "s:a"},
    };
    for (const Case& c : cases) {
        v_ScriptValue l = c.lhs();
        // The right operand has its own variable because the operation takes it by reference; only
        // l is expected to change.
        v_ScriptValue r = c.rhs();
        (l.*c.op)(r);
        EXPECT_EQ(describe(l), c.result) << c.name;
    }
}

// Negation flips numbers and the x, y and z of a vector, keeps w, and leaves text untouched.
TEST(ScriptValue, UnaryOperations) {
    v_ScriptValue v = vec(1, -2, 3, 4);
    v.negate();
    EXPECT_EQ(describe(v), "v:-1,2,-3,4");
    v_ScriptValue n = number(2);
    n.negate();
    EXPECT_EQ(describe(n), "n:-2");
    v_ScriptValue s = text("a");
    s.negate();
    EXPECT_EQ(describe(s), "s:a");

    TestObject o;
    v_ScriptValue h;
    h.setObject(o.obj());
    // One count belongs to the object itself and one to the handle in h.
    EXPECT_EQ(o.refs, 2);
    h.dropDeadObject();
    EXPECT_EQ(o.refs, 2);  // alive: kept
    o.dead = true;
    // Once the object is dead the handle gives its count back, 2 to 1, and becomes null but keeps
    // its type.
    h.dropDeadObject();
    EXPECT_EQ(o.refs, 1);
    EXPECT_EQ(describe(h), "h:null");
}

// Values of different types are neither less nor equal, whatever they would convert to: an untyped
// value is not equal to 0, although converting it to a number gives 0. Text compares by unsigned
// bytes, so "a" (0x61) comes before 0xE4; read as signed, 0xE4 would be -28 and come first.
TEST(ScriptValue, Comparisons) {
    struct Case {
        const char* name;
        std::function<v_ScriptValue()> a, b;
        bool lt, eq;
    } cases[] = {
        {"null vs empty", nullText, [] { return text(""); }, true, false},
        {"abc vs abd", [] { return text("abc"); }, [] { return text("abd"); }, true, false},
        {"null vs null", nullText, nullText, false, true},
        {"byte order is unsigned", [] { return text("a"); }, [] { return text("\xe4"); }, true, false},
        {"text vs number", [] { return text("abc"); }, [] { return number(5); }, false, false},
        {"none vs none", [] { return v_ScriptValue(); }, [] { return v_ScriptValue(); }, false, true},
        {"none vs zero", [] { return v_ScriptValue(); }, [] { return number(0); }, false, false},
        {"vectors equal in all four", [] { return vec(1, 2, 3); }, [] { return vec(1, 2, 3); }, false, true},
        {"vectors differ in w", [] { return vec(1, 2, 3); }, [] { return vec(1, 2, 3, 2); }, false, false},
        {"NaN", [] { return number(NAN); }, [] { return number(NAN); }, false, false},
        {"1 vs 2", [] { return number(1); }, [] { return number(2); }, true, false},
    };
    for (const Case& c : cases) {
        v_ScriptValue a = c.a(), b = c.b();
        EXPECT_EQ(a.less(b), c.lt) << c.name;
        EXPECT_EQ(a.equals(b), c.eq) << c.name;
        // This must be the exact opposite of equals in every row, so it is true for mixed types
        // and for NaN against itself.
        EXPECT_EQ(a.notEquals(b), !c.eq) << c.name;
    }
    v_ScriptValue nan = number(NAN);
    // These two cannot be written as the negation of greater and less: NaN is not greater than
    // NaN, and negating that would wrongly give true.
    EXPECT_FALSE(nan.lessEqual(nan));
    EXPECT_FALSE(nan.greaterEqual(nan));
    EXPECT_TRUE(text("b").greater(text("a")));
    EXPECT_TRUE(text("b").greaterEqual(text("b")));

    TestObject o1, o2;
    v_ScriptValue h1, h1b, h2;
    h1.setObject(o1.obj());
    h1b.setObject(o1.obj());
    h2.setObject(o2.obj());
    // Handles are equal when they refer to the same object, even if they were set separately.
    EXPECT_TRUE(h1.equals(h1b));
    EXPECT_FALSE(h1.equals(h2));
}

TEST(ScriptValue, OwnsItsTextAndReference) {
    // Declared outside the block so that its count can still be read after the values inside are
    // destroyed.
    TestObject o;
    {
        v_ScriptValue a = text("hello");
        v_ScriptValue b = a;
        // A copy must have its own buffer. With a shared one, the first value to free its text
        // would leave the other with a dangling pointer.
        ASSERT_NE(a.payload.text, b.payload.text);
        EXPECT_STREQ(b.payload.text, "hello");
        // The source is the buffer that the value is about to replace, so the new text has to be
        // copied before the old one is freed.
        a.setString(a.payload.text);  // from its own text
        EXPECT_STREQ(a.payload.text, "hello");

        v_ScriptValue h;
        h.setObject(o.obj());
        v_ScriptValue h2 = h;
        // The object's own count, plus one each for h and its copy h2.
        EXPECT_EQ(o.refs, 3);
        // Taking the new reference and giving up the old one must cancel out.
        h2.setObject(o.obj());  // same object again
        EXPECT_EQ(o.refs, 3);
        // A change of type releases what the value held before.
        h2.setNumber(1);
        EXPECT_EQ(o.refs, 2);
        // Resetting releases the object but keeps the type, so h is now a null handle and not an
        // untyped value.
        h.reset();
        EXPECT_EQ(o.refs, 1);
        EXPECT_EQ(h.type, v_ScriptValue::Handle);

        v_ScriptValue s = text("x");
        s.reset();  // frees the text too
        EXPECT_EQ(s.type, v_ScriptValue::String);
        EXPECT_EQ(s.payload.text, nullptr);
        s.clear();
    }
    // Both h and h2 gave up their references inside the block, so their destructors must not
    // release the object again. A count below 1 would mean they did.
    EXPECT_EQ(o.refs, 1);
}

// ---- registries

bool gOne(int, v_ScriptValue*, v_ScriptThread**) { return true; }
// Answers the opposite of gOne, so the result of a call shows which of the two is registered.
bool gTwo(int, v_ScriptValue*, v_ScriptThread**) { return false; }
// The methods add different amounts, so the total tells which ran and how often: 10 is mSecond
// once, 11 would be both.
int gMethodCalls = 0;
bool mFirst(v_ScriptObject*, int, v_ScriptValue*, v_ScriptThread**) {
    gMethodCalls += 1;
    return true;
}
// Hands its last argument back as the thread's result, which proves that arguments and thread
// reach a native method. It needs at least one argument and a real thread.
bool mSecond(v_ScriptObject*, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    gMethodCalls += 10;
    v_ScriptThread_getResult(*thread)->assign(args[count - 1]);
    return true;
}
bool getSeven(v_ScriptValue* result) {
    result->setNumber(7);
    return true;
}

// The registries are shared by the whole program, so the test removes its names at the end by
// registering null for them. A lookup that finds nothing returns false.
TEST(ScriptRegistry, RegisterReplaceRemoveAndLookup) {
    // No getter registered yet, whether or not functions are.
    v_ScriptValue r;
    EXPECT_FALSE(v_ScriptObject__sGlobalGetValue(&r, "testValueSeven"));
    v_ScriptObject_registerGlobalFunction("testGlobalOne", gOne);
    EXPECT_FALSE(v_ScriptObject__sGlobalGetValue(&r, "testValueSeven"));
    EXPECT_FALSE(v_ScriptObject__sGlobalCall("testNoSuchGlobal", 0, nullptr, nullptr));
    EXPECT_TRUE(v_ScriptObject__sGlobalCall("testGlobalOne", 0, nullptr, nullptr));
    // Registering a known name again replaces the function.
    v_ScriptObject_registerGlobalFunction("testGlobalOne", gTwo);
    EXPECT_FALSE(v_ScriptObject__sGlobalCall("testGlobalOne", 0, nullptr, nullptr));
    v_ScriptObject_registerGlobalFunction("", gOne);
    v_ScriptObject_registerGlobalFunction(nullptr, gOne);
    // Had the empty name been stored, gOne would run here and return true.
    EXPECT_FALSE(v_ScriptObject__sGlobalCall("", 0, nullptr, nullptr));

    v_ScriptObject_registerGlobalGetValue("testValueSeven", getSeven);
    EXPECT_TRUE(v_ScriptObject__sGlobalGetValue(&r, "testValueSeven"));
    EXPECT_EQ(describe(r), "n:7");
    // Keys are case-sensitive.
    EXPECT_FALSE(v_ScriptObject__sGlobalGetValue(&r, "testvalueseven"));

    v_ScriptThread** cell = v_ScriptKernel_newThread();
    v_ScriptValue arg = text("back");
    v_ScriptObject_registerMethodFunction("Obj::testMethod", mFirst);
    v_ScriptObject_registerMethodFunction("Obj::testMethod", mSecond);
    gMethodCalls = 0;
    // The second registration must have replaced the first, not joined it, hence a count of
    // exactly 10 below.
    EXPECT_TRUE(callNativeMethod(nullptr, "Obj::testMethod", 1, &arg, *cell));
    EXPECT_EQ(gMethodCalls, 10);
    EXPECT_EQ(describe(*v_ScriptThread_getResult(*cell)), "s:back");
    // Null in place of a function removes the name, and later calls return false.
    v_ScriptObject_registerMethodFunction("Obj::testMethod", nullptr);
    EXPECT_FALSE(callNativeMethod(nullptr, "Obj::testMethod", 1, &arg, *cell));
    // The thread is let go only after its result has been read.
    u_Refcount_deref(*cell);
    v_ScriptObject_registerGlobalFunction("testGlobalOne", nullptr);
    v_ScriptObject_registerGlobalGetValue("testValueSeven", nullptr);
}

// A module registers with names from its own data and may be unloaded: the
// registries keep copies, never the module's texts.
TEST(ScriptRegistry, KeysOutliveTheRegisteringCallersTexts) {
    std::string* name = new std::string("Mod::testOutlived");
    v_ScriptObject_registerMethodFunction(name->c_str(), mFirst);
    // The joined name is a temporary that is gone when this statement ends, so a stored pointer
    // would dangle at once.
    v_ScriptObject_registerGlobalFunction(("testGlobal" + *name).c_str(), gOne);
    // The characters are overwritten before the string is deleted; otherwise a stored pointer
    // could still find the old name in freed memory and the test would pass by luck.
    name->assign(name->size(), 'x');
    delete name;
    v_ScriptThread** cell = v_ScriptKernel_newThread();
    gMethodCalls = 0;
    EXPECT_TRUE(callNativeMethod(nullptr, "Mod::testOutlived", 0, nullptr, *cell));
    EXPECT_EQ(gMethodCalls, 1);
    EXPECT_TRUE(v_ScriptObject__sGlobalCall("testGlobalMod::testOutlived", 0, nullptr, nullptr));
    u_Refcount_deref(*cell);
    v_ScriptObject_registerMethodFunction("Mod::testOutlived", nullptr);
    v_ScriptObject_registerGlobalFunction("testGlobalMod::testOutlived", nullptr);
}

}  // namespace
