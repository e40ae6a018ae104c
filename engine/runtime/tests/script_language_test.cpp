// The script language: function records and the byte code of each construct.
#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/tests/compiler_test_support.h"
#include "engine/runtime/tests/script_test_support.h"
#include "vorn2/parse.h"

namespace {

// Compiles small scripts with compileString and compares the output, byte for byte, with strings
// assembled by hand; a longer script is then run on the kernel for a hundred frames. The byte
// tests go through body(), which strips the record around one function, while compiles() only
// reports success. Header translations live in the parser between compiles, so both fixtures clear
// them first. In the kernel test the script calls native functions that write to a transcript
// through the globals gFrame and gTranscript, and that transcript is compared with lines computed
// frame by frame.
std::string u32(uint32_t v) {
    // Least significant byte first, whatever the host's own byte order: u32(12) gives 0C 00 00 00.
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// The code between the function's 'H' and its closing 'I' ']' for a body of
// a function without parameters.
std::string body(const std::string& statements, bool* ok = nullptr) {
    // The statements become the whole body of a single function f, so the record starts at output
    // position 0 and its end position equals the total size.
    CompiledText r = compileString("void f() {" + statements + "}", 2);
    if (ok) *ok = r.ok;
    // Return type 0 stands for void. The size is taken from the output itself, so a wrong end
    // position makes the prefix comparison below fail.
    const std::string head = "J" + u32(uint32_t(r.bytes.size())) + byte(0) + ident("f") + "H";
    // The length is checked before the substr at the end, as size() - 2 would wrap around on a
    // shorter output. A mismatch returns text that no expected code equals, so the caller's
    // EXPECT_EQ fails and shows the compile error.
    if (!r.ok || r.bytes.size() < head.size() + 2 || r.bytes.compare(0, head.size(), head) != 0 ||
        r.bytes.substr(r.bytes.size() - 2) != "I]")
        return "<bad record: " + r.error + ">";
    // The 'H' that is cut off here is code offset 0, so the first byte returned has offset 1.
    // Expected jump operands must count that one byte.
    return r.bytes.substr(head.size(), r.bytes.size() - head.size() - 2);
}

bool compiles(const std::string& script) {
    // Holds back what the compiler prints about scripts that are meant to fail. The capture must
    // be ended by GetCapturedStdout before another one starts, as gtest allows one at a time.
    testing::internal::CaptureStdout();
    bool ok = compileString(script, 2).ok;
    testing::internal::GetCapturedStdout();
    return ok;
}

class ScriptLanguage : public testing::Test {
protected:
    // Translations outlast a compile; one left by another test would replace names in the scripts
    // compiled here.
    void SetUp() override { parseClearScriptHeaders(); }
};

TEST_F(ScriptLanguage, FunctionRecords) {
    CompiledText empty = compileString("void f() { }", 2);
    ASSERT_TRUE(empty.ok);
    // The 12 bytes are 'J' (1), the end position (4), the return type (1), the name with its
    // marker and NUL (3), and "HI]" (3).
    EXPECT_EQ(empty.bytes, "J" + u32(12) + byte(0) + ident("f") + "HI]");

    CompiledText add = compileString("float add(float a, float b) { return a + b; }", 2);
    ASSERT_TRUE(add.ok);
    // Each parameter is '[', a type byte and a name, placed after the 'H'. The return puts its
    // value in the result with 'G' and leaves with ']'; the closing "I]" follows even so.
    EXPECT_EQ(add.bytes, "J" + u32(uint32_t(add.bytes.size())) + byte(1) + ident("add") + "H" + "[" + byte(1) +
                             ident("a") + "[" + byte(1) + ident("b") + ident("a") + ident("b") + "dG]" + "I]");

    // Records follow each other; each end position counts from the output's
    // start.
    CompiledText two = compileString("string A::get() { }\n\nHANDLE g(vector v,string s,HANDLE h) {}\n", 2);
    ASSERT_TRUE(two.ok) << two.error;
    std::string first = "J" + u32(17) + byte(4) + ident("A::get") + "HI]";
    std::string second = byte(5) + ident("g") + "H" + "[" + byte(6) + ident("v") + "[" + byte(4) + ident("s") +
                         "[" + byte(5) + ident("h") + "I]";
    // The first record has 17 bytes, the 5 are the second one's 'J' and operand, and the rest has
    // 22, so the second end position is 44 and not the record's own length of 27.
    EXPECT_EQ(two.bytes, first + "J" + u32(uint32_t(first.size() + 5 + second.size())) + second);
    // Spaces around '::' do not reach the stored name. The first 5 bytes, 'J' and the end
    // position, are skipped.
    EXPECT_EQ(compileString("void C :: m() {}", 2).bytes.substr(5), byte(0) + ident("C::m") + "HI]");
}

// Operands come before their operator, and an assignment goes through the result: 'G' stores it,
// '\' names the target, 'V' adds the operator of a compound form. Precedence has one surprise: '+'
// is applied before '-', and '*' before '/'. So a - b + c is laid out as a - (b + c), which for
// 10, 4 and 3 is 3; parentheses are needed to get 9. Equal operators group from the left.
TEST_F(ScriptLanguage, StatementBytes) {
    struct Case {
        const char* source;
        // The bytes expected between the function's 'H' and its closing "I]".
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
    // The source is added to the message because the byte strings alone do not tell which case
    // failed.
    for (const Case& c : cases) EXPECT_EQ(body(c.source), c.code) << c.source;
}

TEST_F(ScriptLanguage, LoopsAndBranches) {
    // 'W' at code offset 1: its operand 2..5, 'X' at 6, its operand 7..10,
    // the condition from 11.
    std::string cond = ident("i") + num("3") + "f";
    // The braces of the loop body open and close a scope of their own, hence 'H' and 'I' inside
    // the function's pair.
    std::string loopBody = "H" + num("1") + "G\\" + ident("i") + "Vd" + "I";
    // After the condition come 'G' (1), 'O' with its operand (5), the body, and 'N' with its
    // operand (5). The exit is the offset just behind that last jump.
    uint32_t exitAt = uint32_t(11 + cond.size() + 1 + 5 + loopBody.size() + 5);
    // 'W' holds where a break goes and 'X' where a continue goes. 'O' leaves when the condition is
    // false, and 'N' returns to the condition at 11, behind 'W' and 'X', so these two run once per
    // loop and not once per pass.
    EXPECT_EQ(body("while (i < 3) { i += 1; }"), "W" + u32(exitAt) + "X" + u32(11) + cond + "GO" + u32(exitAt) +
                                                     loopBody + "N" + u32(11));

    // if (a) b(); else c();
    std::string thenCall = std::string("CE") + ident("b") + "FG";
    std::string elseCall = std::string("CE") + ident("c") + "FG";
    // The leading 1 is the function's 'H'. With 3 bytes for the name and 7 for the call this is 1
    // + 3 + 1 + 5 + 7 + 5 = 22, the first byte of the else branch.
    uint32_t l1 = uint32_t(1 + ident("a").size() + 1 + 5 + thenCall.size() + 5);
    // The jump at the end of the then branch skips the 7 bytes of the else branch: 22 + 7 = 29.
    uint32_t l2 = uint32_t(l1 + elseCall.size());
    EXPECT_EQ(body("if (a) b(); else c();"), ident("a") + "GO" + u32(l1) + thenCall + "N" + u32(l2) + elseCall);
    // Without an else there is no 'N' after the then branch, so the false jump lands 5 bytes
    // earlier, at 17.
    uint32_t end = uint32_t(1 + ident("a").size() + 1 + 5 + thenCall.size());
    EXPECT_EQ(body("if (a) b();"), ident("a") + "GO" + u32(end) + thenCall);
    // "else" is matched as letters: the rest is the else branch.
    std::string where = std::string("CE") + ident("where") + "FG";
    // The call to where() has 11 bytes, so the jump over it goes to 22 + 11 = 33.
    EXPECT_EQ(body("if (a) b(); elsewhere();"),
              ident("a") + "GO" + u32(l1) + thenCall + "N" + u32(l1 + uint32_t(where.size())) + where);

    // Jumps count from the function's 'H' even after parameters and earlier
    // records.
    CompiledText r = compileString("void g() {}\nvoid f(float n) { while (n) sleep; }", 2);
    ASSERT_TRUE(r.ok);
    // The first record takes 12 bytes; then come 'J', the end position, the return type and the
    // name, which puts the second 'H' at 21.
    size_t h = 12 + 1 + 4 + 1 + ident("f").size();
    ASSERT_EQ(r.bytes[h], 'H');
    std::string code = r.bytes.substr(h);
    size_t w = code.find('W');
    // 'W' and 'X' take 5 bytes each with their operands, so the condition starts 10 after 'W'.
    uint32_t start = uint32_t(w + 10);
    // The exit is the closing "I]", the last two bytes of the code. Offsets are taken from the
    // 'H', so the 21 bytes before it must not show up in the operands.
    EXPECT_EQ(code.substr(w, 10), "W" + u32(uint32_t(code.size() - 2)) + "X" + u32(start));
    EXPECT_EQ(code.substr(code.size() - 7), "N" + u32(start) + "I]");
}

TEST_F(ScriptLanguage, Rejected) {
    // Several of these differ from an accepted script by little: a space before the closing
    // parenthesis, a second member level as in a.b.c, a missing semicolon, or text after the last
    // function.
    for (const char* bad : {
             "void f( ) {}", "void f(float a ) {}", "void x() { void y; }", "float f() { x = truex; }",
             "void f() { a.b.c = 1; }", "void f() { x = a.b.c; }", "void f() { x = 1 }", "void f() {",
             "vector x;", "void f() {} garbage", "voidf() {}", "void f() { if a b(); }", "void f(void a) {}",
         }) {
        EXPECT_FALSE(compiles(bad)) << bad;
    }
    // An empty body, stray semicolons and blank lines around a function are fine, and a function
    // name may begin with the letters of a literal.
    for (const char* good : {"void f() {}", "void f(float a) {}", "  void f()\n{\n}\n\n", "void f(){;;}",
                             "float trueish() { return 1; }"}) {
        EXPECT_TRUE(compiles(good)) << good;
    }
}

TEST_F(ScriptLanguage, AFailedFunctionStopsTheRest) {
    testing::internal::CaptureStdout();
    // The error is in the second function, after one newline, so the line count in the message
    // starts at 1.
    CompiledText r = compileString("void a() {}\nvoid b() { x = ; }\nvoid c() {}\n", 2, "s.scr");
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Parse error! File: s.scr Line: 2");
    // The record finished before the error stays in the output. Nothing of the failed function
    // remains, and the third function is not compiled although it has no error itself.
    EXPECT_EQ(r.bytes, "J" + u32(12) + byte(0) + ident("a") + "HI]");
}

TEST_F(ScriptLanguage, NestingBounds) {
    // Without braces each while is the body of the one before it, so all n loops are open at the
    // same time when the final ';' is reached.
    auto nestedWhiles = [](int n) {
        std::string s = "void f() {\n";
        for (int i = 0; i < n; ++i) s += "while (1)\n";
        return s + ";\n}";
    };
    // One fix-up for the function and three per open loop: 21 loops fill the
    // 64 positions.
    EXPECT_TRUE(compiles(nestedWhiles(21)));
    // 22 loops would need 1 + 3 * 22 = 67 positions.
    EXPECT_FALSE(compiles(nestedWhiles(22)));
    std::string ifs = "void f() {\n";
    for (int i = 0; i < 63; ++i) ifs += "if (1)\n";
    // An open if takes one position, so 63 of them and the function's own make 64; one more is
    // refused.
    EXPECT_TRUE(compiles(ifs + ";\n}"));
    EXPECT_FALSE(compiles(ifs + "if (1) ;\n}"));
}

TEST_F(ScriptLanguage, HeadersApplyToScripts) {
    parseAddSymbolTranslation("int", "float");
    parseAddSymbolTranslation("MAX", "3");
    // Both a type and a value are replaced: int gives the type byte of float, and MAX gives the
    // number 3.
    EXPECT_EQ(body("int i; i = MAX;"), "Y" + byte(1) + ident("i") + "Z" + num("3") + "G\\" + ident("i"));
    parseClearScriptHeaders();
}

// ---- A compiled script running on the kernel ----

int gFrame = 0;
// The native functions are plain functions without a context argument, so they reach the fixture's
// transcript through this pointer. It is set only between SetUp and TearDown of ScriptOnKernel;
// print must not run outside that span.
std::vector<std::string>* gTranscript = nullptr;

std::string show(const v_ScriptValue& v) {
    char buf[64];
    switch (v.type) {
    case v_ScriptValue::Number:
        // %g drops trailing zeros, so the expected lines read 55 and not 55.000000.
        std::snprintf(buf, sizeof buf, "%g", double(v.payload.number));
        return buf;
    case v_ScriptValue::String:
        return v.payload.text ? v.payload.text : "";
    case v_ScriptValue::Vector:
        std::snprintf(buf, sizeof buf, "(%g %g %g)", double(v.payload.v[0]), double(v.payload.v[1]),
                      double(v.payload.v[2]));
        return buf;
    case v_ScriptValue::Handle:
        return "<handle>";
    default:
        return "<none>";
    }
}

// print(...): one transcript line "frame: arguments".
bool nativePrint(int count, v_ScriptValue* args, v_ScriptThread**) {
    std::string line = std::to_string(gFrame) + ":";
    // Each argument brings its own leading space, so a call without arguments gives just "frame:".
    for (int i = 0; i < count; ++i) line.append(" ").append(show(args[i]));
    gTranscript->push_back(line);
    return true;
}

// currentThread(): a handle on the calling thread.
bool nativeCurrentThread(int, v_ScriptValue*, v_ScriptThread** thread) {
    // Scripts keep this handle to read their own messages, and send it along so that another
    // thread can answer.
    v_ScriptThread_getResult(*thread)->setObject(v_ScriptThread_getThisScriptObject(*thread));
    return true;
}

// vec(x, y, z)
bool nativeVec(int count, v_ScriptValue* args, v_ScriptThread** thread) {
    // False reports the call as not handled; it also keeps the reads of args[0] to args[2] within
    // the arguments passed.
    if (count != 3) return false;
    v_ScriptThread_getResult(*thread)->setVector(args[0].payload.number, args[1].payload.number,
                                                  args[2].payload.number);
    return true;
}

// A native object of type "Door" that counts how often it was opened.
struct Door {
    // Must stay the first member: of() turns a pointer to it into a pointer to the whole Door.
    v_ScriptObject script{&kTable};
    int refs = 1;
    float opened = 0;

    static Door* of(v_ScriptObject* o) { return reinterpret_cast<Door*>(o); }
    static void ref(v_ScriptObject* o) { ++of(o)->refs; }
    // Only counts. Nothing is freed at zero, as the door is a member of the fixture.
    static void deref(v_ScriptObject* o) { --of(o)->refs; }
    static bool isDead(v_ScriptObject*) { return false; }
    static bool callMethod(v_ScriptObject* o, const char* method, int count, v_ScriptValue* args,
                           v_ScriptThread** thread) {
        Door* d = of(o);
        v_ScriptValue* result = v_ScriptThread_getResult(*thread);
        std::string m = method;
        if (m == "open" && count == 1) {
            // Adds the argument and does not count calls: open(2) and open(3) leave 5, which count
            // then returns.
            d->opened += args[0].payload.number;
            result->setNumber(d->opened);
        } else if (m == "close" && count == 0) {
            d->opened = 0;
        } else if (m == "count") {
            result->setNumber(d->opened);
        } else if (m == "describe") {
            result->setString("oak");
        } else {
            // Reached for an unknown name, and also for open or close with the wrong number of
            // arguments.
            return false;
        }
        return true;
    }
    static bool getValue(v_ScriptObject*, v_ScriptValue*, const char*) { return false; }
    static bool setValue(v_ScriptObject*, const char*, v_ScriptValue*) { return false; }
    static bool isType(v_ScriptObject*, const char* name) { return std::string(name) == "Door"; }
    // The entries are matched by position, so their order must follow the fields of
    // v_ScriptObjectTable.
    static constexpr v_ScriptObjectTable kTable = {ref, deref, isDead, callMethod, getValue, setValue, isType};
};

// The raw string ends at the first closing parenthesis directly followed by a double quote, so the
// script must not contain that pair. A call without an object goes to self, which tries the script
// function "Obj::name" before the global natives. Main sets score without declaring it, so the
// value lands in self's table, where the test reads it. Periods, counts and the order of the
// thread statements fix the expected transcript; change them together.
const char* const kScript = R"(// Natives: print(...), currentThread(), vec(x, y, z); values of self: door,
// limit. Every function is a method of the object type Obj.

/* ---- arithmetic ---- */

float Obj::square(float x) {
    return x * x;
}

float Obj::fib(float n) {
    if (n < 2) return n;
    return fib(n - 1) + fib(n - 2);
}

float Obj::sumTo(float n) {
    float s, i;
    s = 0;
    i = 1;
    while (i <= n) {
        s += i;
        i += 1;
    }
    return s;
}

float Obj::gcd(float a, float b) {
    while (b != 0) {
        float t;
        t = b;
        b = a % b;
        a = t;
    }
    return a;
}

float Obj::firstMultiple(float of, float above) {
    float i;
    i = above;
    while (1) {
        i += 1;
        if (i % of != 0) {
            continue;
        }
        break;
    }
    return i;
}

float Obj::countOdd(float n) {
    float i, c;
    i = 0;
    c = 0;
    while (i < n) {
        i += 1;
        {
            float half;
            half = i % 2;
            if (half == 0) continue;
        }
        c += 1;
    }
    return c;
}

/* ---- threads ---- */

// Prints its name every `period` frames, `count` times.
void Obj::ticker(string name, float period, float count) {
    float n, k;
    n = 0;
    while (n < count) {
        k = 0;
        while (k < period) {
            sleep;
            k += 1;
        }
        n += 1;
        print(name, n);
    }
    print(name, "done");
}

// Sums what it is sent; 2 asks for the sum, anything else ends it.
void Obj::mailbox() {
    HANDLE me;
    float id, total;
    me = currentThread();
    total = 0;
    while (1) {
        id = me->getNextMessage();
        while (id != 0) {
            if (id == 1) {
                total += me->getMessageParam1();
                print("mail add", me->getMessageParam1(), total);
            } else if (id == 2) {
                print("mail report", total);
            } else {
                print("mail quit", total);
                return;
            }
            id = me->getNextMessage();
        }
        sleep;
    }
}

// Lives as long as its parent.
void Obj::child() {
    float n;
    n = 0;
    while (1) {
        sleep;
        n += 1;
        if (n % 20 == 0) print("child", n);
    }
}

void Obj::watcher(HANDLE k) {
    while (!k->isFinished()) sleep;
    print("kid finished", k->getState());
}

// Three frames per leg; opens the door at each arrival.
void Obj::patrol(float legs) {
    float leg, step;
    leg = 0;
    while (leg < legs) {
        step = 0;
        while (1) {
            step += 1;
            sleep;
            if (step < 3) continue;
            break;
        }
        leg += 1;
        door->open(1);
        print("patrol leg", leg, door->count());
    }
}

// Answers every ping with its number doubled, to the thread that sent it.
void Obj::pong() {
    HANDLE me, from;
    float id;
    me = currentThread();
    while (1) {
        sleep;
        id = me->getNextMessage();
        if (id == 7) {
            from = me->getMessageParam2();
            from->postMessage(9, me->getMessageParam1() * 2);
        } else if (id == 8) {
            print("pong quits");
            return;
        }
    }
}

/* ---- the main thread ---- */

void Obj::main() {
    HANDLE t1, t2, box, kid, watch, pat, me, ponger;
    float frame, id;
    vector v;

    print("start", fib(10), sumTo(100), gcd(84, 36), square(7));

    door->open(2);
    door->open(3);
    print("door", door->count(), door->describe());
    door->close();
    print("closed", door->count());

    v = vec(1, 2, 3);
    v.y += 5;
    v.x = v.z * 2;
    print("vector", v.x, v.y, v.z);

    print("multiple", firstMultiple(7, 20));
    print("odd", countOdd(9));
    score = 42;

    t1 = thread ticker("fast", 2, 10);
    t2 = thread ticker("slow", 7, 4);
    box = thread mailbox();
    kid = thread child();
    kid->setParent();
    watch = thread watcher(kid);
    pat = thread patrol(3);
    ponger = thread pong();
    me = currentThread();
    print("spawned", t1->getState(), box->getState());

    frame = 0;
    while (frame < limit) {
        sleep;
        frame += 1;
        id = me->getNextMessage();
        if (id == 9) print("pong reply", me->getMessageParam1());
        if (frame == 5 || frame == 15) ponger->postMessage(7, frame, me);
        if (frame == 16) ponger->postMessage(8);
        if (frame % 10 == 0) box->postMessage(1, frame);
        if (frame == 35) box->postMessage(2);
        if (frame == 45) box->postMessage(3);
        if (frame == 25) print("main sees", t1->isFinished(), t2->isFinished());
    }
    print("main done", frame, score);
}
)";

class ScriptOnKernel : public script_test::KernelTest {
protected:
    void SetUp() override {
        // The base starts the kernel, so it comes before the natives are registered.
        KernelTest::SetUp();
        parseClearScriptHeaders();
        gTranscript = &transcript;
        gFrame = 0;
        v_ScriptObject_registerGlobalFunction("print", nativePrint);
        v_ScriptObject_registerGlobalFunction("currentThread", nativeCurrentThread);
        v_ScriptObject_registerGlobalFunction("vec", nativeVec);
    }
    void TearDown() override {
        v_ScriptObject_registerGlobalFunction("print", nullptr);
        v_ScriptObject_registerGlobalFunction("currentThread", nullptr);
        v_ScriptObject_registerGlobalFunction("vec", nullptr);
        // The table holds a handle on the door. Members of this class are destroyed before those
        // of the base, so without this the handle in self would outlive the door.
        self.values.clear();
        KernelTest::TearDown();
        // Cleared last, after the base has released the threads and shut the kernel down.
        gTranscript = nullptr;
    }
    std::vector<std::string> transcript;
    Door door;
};

TEST_F(ScriptOnKernel, HundredFramesOfACompiledScript) {
    CompiledText compiled = compileString(kScript, 2, "main.scr");
    ASSERT_TRUE(compiled.ok) << compiled.error;
    // One record for each function in kScript; adding a function changes this number.
    EXPECT_EQ(loadCompiledFunctions(compiled.bytes), 13);

    self.values["door"].setObject(&door.script);
    // Main leaves its loop in frame 60, so the 40 frames after it also check that nothing more is
    // printed.
    self.values["limit"].setNumber(60);
    v_ScriptThread* main = thread();
    // Runs main up to its first sleep while gFrame is still 0, which is why the opening lines
    // carry frame 0.
    ASSERT_TRUE(v_ScriptKernel_callMethod(main, self.obj(), "Obj::main", 0, nullptr));
    // The loop counts with the global itself, so print sees the current frame during each update.
    for (gFrame = 1; gFrame <= 100; ++gFrame) v_ScriptKernel_update();

    std::vector<std::string> expected = {
        "0: start 55 5050 12 49", "0: door 5 oak", "0: closed 0", "0: vector 6 7 3", "0: multiple 21",
        "0: odd 5", "0: spawned 2 2",
    };
    // Each frame's lines in the order the threads were made: main, fast,
    // slow, mailbox, child, watcher, patrol, pong.
    for (int f = 1; f <= 60; ++f) {
        // Main posts 5 in frame 5. Pong runs later in that frame and answers with 10, but main has
        // already had its turn and reads it in frame 6. The post of frame 15 gives 30 in frame 16
        // the same way.
        if (f == 6) expected.push_back("6: pong reply 10");
        if (f == 16) expected.push_back("16: pong reply 30");
        // Fast needs 10 * 2 = 20 frames and has finished by 25; slow needs 4 * 7 = 28 and has not.
        if (f == 25) expected.push_back("25: main sees 1 0");
        if (f == 60) expected.push_back("60: main done 60 42");
        if (f % 2 == 0 && f <= 20) expected.push_back(std::to_string(f) + ": fast " + std::to_string(f / 2));
        if (f == 20) expected.push_back("20: fast done");
        if (f % 7 == 0 && f <= 28) expected.push_back(std::to_string(f) + ": slow " + std::to_string(f / 7));
        if (f == 28) expected.push_back("28: slow done");
        // The mailbox runs after main and so reads each post in the frame it was sent. The totals
        // grow 10, 30, 60, 100; the posts of frames 50 and 60 come after it has quit and add no
        // line.
        static const std::map<int, std::string> mail = {{10, "mail add 10 10"}, {20, "mail add 20 30"},
                                                        {30, "mail add 30 60"}, {35, "mail report 60"},
                                                        {40, "mail add 40 100"}, {45, "mail quit 100"}};
        if (mail.count(f)) expected.push_back(std::to_string(f) + ": " + mail.at(f));
        // The child stops in frame 60: its parent ended earlier in that frame.
        if (f % 20 == 0 && f < 60) expected.push_back(std::to_string(f) + ": child " + std::to_string(f));
        // The watcher runs after the child, so it notices the end within the same frame.
        if (f == 60) expected.push_back("60: kid finished 3");
        // Each leg sleeps three times, so arrivals fall in frames 3, 6 and 9. The door was closed
        // before the patrol started and opens by 1 per leg, so its count equals the leg number.
        if (f % 3 == 0 && f <= 9)
            expected.push_back(std::to_string(f) + ": patrol leg " + std::to_string(f / 3) + " " +
                               std::to_string(f / 3));
        // The quit message is posted by main in frame 16 and read by pong later in that frame.
        if (f == 16) expected.push_back("16: pong quits");
    }
    EXPECT_EQ(transcript, expected);
    // The fixture keeps its reference until TearDown, so the thread can still be asked after it
    // has ended.
    EXPECT_EQ(v_ScriptThread_getState(main), V_SCRIPT_THREAD_FINISHED);
    EXPECT_EQ(show(self.values["score"]), "42");
    // The 5 from the start was reset by close; what remains is one for each of the three legs.
    EXPECT_EQ(door.opened, 3);
    // The kernel wrote nothing to the log during the whole run.
    EXPECT_EQ(lines, std::vector<std::string>{});
}

}  // namespace
