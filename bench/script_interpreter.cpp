// The script interpreter against the same work written in C++ (the limit an
// interpreter approaches): a counting loop with arithmetic on locals, and
// recursive calls between script functions on one thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/runtime/script_bytecode.h"
#include "engine/runtime/shared/script_value.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"

namespace {

// Assembles a function record byte by byte.
struct Code {
    std::vector<std::uint8_t> b;
    explicit Code(const char* name) {
        b = {script_type::Number, kIdentifierMarker};
        text(name);
        op('H');
    }
    Code& op(std::uint8_t x) {
        b.push_back(x);
        return *this;
    }
    Code& text(const char* s) {
        for (; *s; ++s) b.push_back(std::uint8_t(*s));
        b.push_back(0);
        return *this;
    }
    std::uint32_t here() const { return std::uint32_t(b.size() - codeStart()); }
    // Index of the first byte after the name: type and marker take two bytes and the terminator
    // one, so "loop" gives 4 + 3 = 7. Jump targets count from here, which makes the constructor's
    // 'H' offset 0.
    std::size_t codeStart() const { return std::strlen(reinterpret_cast<const char*>(&b[2])) + 3; }
    // Emits the opcode with a four-byte zero operand and returns the operand's index in b, since a
    // forward target is not known yet.
    std::size_t jump(std::uint8_t opcode) {
        op(opcode);
        for (int i = 0; i < 4; ++i) op(0);
        return b.size() - 4;
    }
    // The two arguments count from different origins: at is an index into b, as jump() returns it,
    // while offset counts from codeStart(), as here() returns it.
    void patch(std::size_t at, std::uint32_t offset) { writeScriptU32(&b[at], offset); }
    Code& num(const char* s) { return op(0x01).text(s); }
    Code& var(const char* s) { return op(0x02).text(s); }
    // With oper 0 this is a plain store; otherwise 'V' and the operator byte follow the name, so
    // assign("s", 'd') stands for s += the value before it.
    Code& assign(const char* s, std::uint8_t oper = 0) {
        op('\\').op(kIdentifierMarker).text(s);
        if (oper) op('V').op(oper);
        return *this;
    }
    void load() { v_ScriptKernel_newFunction(b.data(), int(b.size())); }
};

// self: every call goes to the script function of the method's name.
void objRef(v_ScriptObject*) {}
bool objIsDead(v_ScriptObject*) { return false; }
bool objCall(v_ScriptObject* o, const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    return v_ScriptKernel_callMethod(*thread, o, method, count, args);
}
bool objGet(v_ScriptObject*, v_ScriptValue*, const char*) { return false; }
bool objSet(v_ScriptObject*, const char*, v_ScriptValue*) { return false; }
bool objIsType(v_ScriptObject*, const char*) { return false; }
// The first two slots share one empty function: gSelf lives as long as the program, so nobody has
// to count its holders.
const v_ScriptObjectTable kTable = {objRef, objRef, objIsDead, objCall, objGet, objSet, objIsType};
v_ScriptObject gSelf{&kTable};

void setUp() {
    // The library may call a benchmark function several times to settle its iteration count, and
    // two benchmarks share this set-up, so only the first call does the work.
    static bool done = false;
    if (done) return;
    done = true;
    v_ScriptKernel_initialize();
    v_ScriptKernel_setLimit("steps", 2000000000);
    // loop(n): float i, s; while (i < n) { s += i * 0.5; i += 1; } return s;
    Code loop("loop");
    loop.op('[').op(script_type::Number).op(kIdentifierMarker).text("n");
    loop.op('Y').op(script_type::Number).op(kIdentifierMarker).text("i").op(kIdentifierMarker).text("s").op('Z');
    // Four jumps shape the loop: 'W' and 'O' lead to the exit, 'X' and 'N' to the condition. The
    // operand of 'W' sits at offset 16, which is index 23 in b, and the condition starts at offset
    // 25, right behind the operand of 'X'.
    std::size_t exitW = loop.jump('W');
    std::size_t startX = loop.jump('X');
    std::uint32_t start = loop.here();
    // Expressions are postfix: both operands come first, then the operator, here 'f' for
    // less-than.
    loop.var("i").var("n").op('f').op('G');
    std::size_t exitO = loop.jump('O');
    loop.op('H').var("i").num("0.5").op('a').op('G').assign("s", 'd');
    loop.num("1").op('G').assign("i", 'd').op('I');
    std::size_t back = loop.jump('N');
    std::uint32_t exit = loop.here();
    loop.patch(exitW, exit);
    loop.patch(startX, start);
    loop.patch(exitO, exit);
    loop.patch(back, start);
    loop.var("s").op('G').op(']').op('I').op(']');
    loop.load();

    // fib(n): if (n < 2) return n; return fib(n - 1) + fib(n - 2);
    Code fib("fib");
    fib.op('[').op(script_type::Number).op(kIdentifierMarker).text("n");
    fib.var("n").num("2").op('f').op('G');
    std::size_t other = fib.jump('O');
    fib.var("n").op('G').op(']');
    // The target of 'O' is the byte after the early return, so a false n < 2 skips straight to the
    // two calls.
    fib.patch(other, fib.here());
    // Each call is 'C', the argument expression, 'E', the name and 'F'; the 'd' after the second
    // call adds the two results.
    fib.op('C').var("n").num("1").op('e').op('E').op(kIdentifierMarker).text("fib").op('F');
    fib.op('C').var("n").num("2").op('e').op('E').op(kIdentifierMarker).text("fib").op('F');
    fib.op('d').op('G').op(']').op('I').op(']');
    fib.load();
}

float runScript(const char* name, float n) {
    v_ScriptThread* t = *v_ScriptKernel_newThread();
    v_ScriptValue arg;
    arg.setNumber(n);
    v_ScriptKernel_callMethod(t, &gSelf, name, 1, &arg);
    // The number is copied out before the reference is released, because the result is reached
    // through the thread.
    float r = v_ScriptThread_getResult(t)->payload.number;
    u_Refcount_deref(t);
    return r;
}

constexpr int kLoop = 100000;

void ScriptLoop(benchmark::State& state) {
    setUp();
    for (auto _ : state) benchmark::DoNotOptimize(runScript("loop", kLoop));
    state.SetItemsProcessed(state.iterations() * kLoop);
}
BENCHMARK(ScriptLoop);

void NativeLoop(benchmark::State& state) {
    // Reading the limit from a volatile keeps the compiler from knowing the pass count and working
    // out the sum in advance.
    volatile float limit = kLoop;
    for (auto _ : state) {
        float s = 0, i = 0, n = limit;
        while (i < n) {
            s += i * 0.5f;
            i += 1;
            // Forces each value of i to exist, so the passes cannot be merged or vectorised away.
            benchmark::DoNotOptimize(i);
        }
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * kLoop);
}
BENCHMARK(NativeLoop);

constexpr int kFib = 20;
// fib(n) takes 2 * F(n + 1) - 1 calls, counting the outermost; F(21) = 10946 gives 21891. Change
// it together with kFib.
constexpr int kFibCalls = 21891;  // calls of fib(20)

void ScriptCalls(benchmark::State& state) {
    setUp();
    for (auto _ : state) benchmark::DoNotOptimize(runScript("fib", kFib));
    state.SetItemsProcessed(state.iterations() * kFibCalls);
}
BENCHMARK(ScriptCalls);

float nativeFib(float n);
// Through a pointer the compiler cannot see through, as the interpreter's
// calls go through the object's table.
float (*volatile gFib)(float) = nativeFib;
float nativeFib(float n) { return n < 2 ? n : gFib(n - 1) + gFib(n - 2); }

void NativeCalls(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(gFib(kFib));
    state.SetItemsProcessed(state.iterations() * kFibCalls);
}
BENCHMARK(NativeCalls);

}  // namespace

BENCHMARK_MAIN();
