// The interpreter: runs a thread's frames over the prepared code of their
// functions until the thread ends, sleeps, or its frame reaches the end of
// its code.
//
// A script-to-script call on the same thread runs the callee in a nested
// run that returns as soon as the callee returns, so the native stack grows
// with the script call depth only, and that depth is bounded.
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/runtime/script_interpreter.h"

#include "engine/runtime/script_kernel.h"
#include "vorn2/runtime.h"

namespace {

ScriptLimits gLimits;

// Runs active at once, over all threads: each one is a native call chain.
std::uint32_t gRunDepth = 0;
// Instructions left to the outermost run and every run nested in it, on
// whatever thread: threads that spawn threads share one budget, so that
// neither a loop nor a cascade of new threads can hold up the frame.
std::uint64_t gStepsLeft = 0;

void badCode(v_ScriptThread* t, ScriptFrame* f, const char* why, std::uint32_t offset) {
    slog("^1Error: '%s' - damaged byte code at offset %u: %s", f->function ? f->function->name : "?",
         offset, why);
    terminateThread(t, 4);
}

// A thread stops when one of its ancestors ended or died.
bool stopForAncestor(v_ScriptThread* t) {
    for (v_ScriptThread* a = t->parent; a; a = a->parent) {
        if (a->strong == 0 || a->state == 3 || a->state == 4) {
            terminateThread(t, a->state == 3 ? 3 : 4);
            v_ScriptThread* p = t->parent;
            t->parent = nullptr;
            p->weakDeref();
            return true;
        }
    }
    return false;
}

// The name a failed call reports for its target.
const char* callLabel(ScriptFrame* f, const ScriptInstruction& in, bool onSelf) {
    return onSelf ? "this" : f->function->names[in.id];
}

// Frames above `f` that borrowed self from the call made by `f` outlive
// that call (the thread sleeps in them): each takes its own reference while
// the call still holds one.
[[gnu::noinline]] void keepCallSelves(v_ScriptThread* t, ScriptFrame* f) {
    for (ScriptFrame* g = t->frame; g && g != f; g = g->caller) {
        if (!g->selfFromCall) continue;
        g->selfFromCall = false;
        g->ownsSelf = true;
        g->self->ref();
    }
}

// The call path of 'D', 'E' and their thread forms. False when the call
// failed and the thread is to end broken; true when the run may go on (it
// stops by itself when the thread ended or sleeps inside the call).
// Each form has its own copy, so that neither flag is tested at run time.
// With `given`, the arguments are `givenCount` values at `givenArgs`
// instead of those above the frame's mark.
template <bool onSelf, bool spawn, bool given = false>
[[gnu::always_inline]] inline bool callOut(v_ScriptThread* t, ScriptFrame* f, const ScriptInstruction& in,
                                           std::uint32_t givenCount = 0, v_ScriptValue* givenArgs = nullptr) {
    if (!given && std::uint32_t(f->mark) > f->stack.size()) {
        slog("^1Error: '%s' - unbalanced call to \"%s\"", f->function->name, in.text);
        return false;
    }

    v_ScriptObject* obj = nullptr;
    if (onSelf) {
        obj = f->self;
        if (obj) obj->ref();
    } else if (v_ScriptValue* var = f->find(in.id)) {
        obj = var->getObject();
        if (obj) obj->ref();
    } else if (f->self) {
        v_ScriptValue found;
        if (f->self->table->getValue(f->self, &found, f->function->names[in.id]) &&
            found.type == v_ScriptValue::Handle) {
            // Take over the reference the value holds.
            obj = found.object;
            found.object = nullptr;
        }
    }
    if (!obj) {
        slog("***Error: Script call on NULL handle \"%s\". Terminating thread.", callLabel(f, in, onSelf));
        return false;
    }
    if (obj->isDead()) {
        slog("***Error: Script call on dead handle \"%s\". Terminating thread.", callLabel(f, in, onSelf));
        obj->deref();
        return false;
    }

    if (spawn && scriptThreadCount() >= scriptLimits().threads) {
        slog("^1Error: '%s' - too many script threads (%u) to start \"%s\"", f->function->name,
             scriptThreadCount(), in.text);
        obj->deref();
        return false;
    }
    std::uint32_t count = given ? givenCount : f->stack.size() - std::uint32_t(f->mark);
    v_ScriptValue* args = given ? givenArgs : count ? &f->stack[std::uint32_t(f->mark)] : nullptr;
    v_ScriptThread* callee = spawn ? newScriptThread() : t;
    // The method name lives in the function's code, which the frame keeps:
    // while the thread has frames after the call, this one is among them
    // (an ended thread gets no new frames), so the name is read only then.
    // Frames started on obj meanwhile may borrow it. Afterwards nothing
    // may: a call further out holds its object still, but a frame that
    // takes its own reference is right in any case.
    if (!spawn) t->callTarget = obj;
    bool ok = obj->table->callMethod(obj, in.text, int(count), args, callee->handle());
    if (!spawn) {
        t->callTarget = nullptr;
        if (t->frame != f && t->frame) keepCallSelves(t, f);
    }

    bool goOn = true;
    if (!t->frame) {
        // The thread ended inside the call; the run stops.
    } else if (!ok) {
        slog("***Error: Script call \"%s\" failed. Terminating thread.", in.text);
        goOn = false;
    } else {
        ScriptFrame* cur = t->frame;
        if (!cur->self) {
            goOn = false;
        } else if (cur->self->isDead()) {
            cur->releaseSelf();
            goOn = false;
        } else if (spawn) {
            t->result.setObject(callee);
        }
    }
    obj->deref();
    if (spawn) callee->deref();
    return goOn;
}

void binaryValues(ScriptInstr op, v_ScriptValue& l, const v_ScriptValue& r) {
    switch (op) {
    case ScriptInstr::Multiply: l.multiply(r); break;
    case ScriptInstr::Divide: l.divide(r); break;
    case ScriptInstr::Modulo: l.modulo(r); break;
    case ScriptInstr::Add: l.add(r); break;
    case ScriptInstr::Subtract: l.subtract(r); break;
    case ScriptInstr::Less: l.setBool(l.less(r)); break;
    case ScriptInstr::LessEqual: l.setBool(l.lessEqual(r)); break;
    case ScriptInstr::Greater: l.setBool(l.greater(r)); break;
    case ScriptInstr::GreaterEqual: l.setBool(l.greaterEqual(r)); break;
    case ScriptInstr::Equals: l.setBool(l.equals(r)); break;
    case ScriptInstr::NotEquals: l.setBool(l.notEquals(r)); break;
    case ScriptInstr::And: l.setBool(l.isTrue() && r.isTrue()); break;
    case ScriptInstr::Or: l.setBool(l.isTrue() || r.isTrue()); break;
    default: break;  // Pop: lhs unchanged
    }
}

// fmod of two numbers. Whole operands inside a float's exact integer range
// take the integer remainder instead, which has the same value and, zero
// included, the same sign (the dividend's).
[[gnu::always_inline]] inline float remainderOf(float a, float b) {
    if (std::fabs(a) < 16777216.0f && std::fabs(b) < 16777216.0f) {
        std::int32_t ia = std::int32_t(a), ib = std::int32_t(b);
        if (ib != 0 && float(ia) == a && float(ib) == b) {
            std::int32_t r = ia % ib;
            return r != 0 ? float(r) : std::copysign(0.0f, a);
        }
    }
    return std::fmod(a, b);
}

// remainderOf(a, b) for a b that is whole, not zero and below 2^24 in size.
[[gnu::always_inline]] inline float remainderByWhole(float a, std::int32_t b) {
    if (std::fabs(a) < 16777216.0f) {
        std::int32_t ia = std::int32_t(a);
        if (float(ia) == a) {
            std::int32_t r = ia % b;
            return r != 0 ? float(r) : std::copysign(0.0f, a);
        }
    }
    return std::fmod(a, float(b));
}

// x <op>= r for the operator byte of an assignment; an unknown byte leaves x.
[[gnu::always_inline]] inline void assignNumber(float& x, std::uint8_t oper, float r) {
    // The two common ones before the table jump.
    if (oper == 'd') {
        x += r;
        return;
    }
    if (oper == '\\') {
        x = r;
        return;
    }
    switch (oper) {
    case '\\': x = r; break;
    case 'a': x *= r; break;
    case 'b': x /= r; break;
    case 'c': x = remainderOf(x, r); break;
    case 'd': x += r; break;
    case 'e': x -= r; break;
    default: break;
    }
}

// Assignment from the result value to a variable, a vector component of
// one, or through self's setValue.
bool assign(v_ScriptThread* t, ScriptFrame* f, const ScriptInstruction& in) {
    v_ScriptValue& result = t->result;
    v_ScriptValue* var = f->find(in.id);
    if (!var) {
        const char* name = f->function->names[in.id];
        if (f->self && f->self->table->setValue(f->self, name, &result)) return true;
        slog("^1Error: Unable to assign to variable '%s'", name);
        return false;
    }
    if (in.b == kNoComponent) {
        if (var->type == v_ScriptValue::Number && result.type == v_ScriptValue::Number) {
            assignNumber(var->payload.number, in.a, result.payload.number);
            return true;
        }
        if (!result.convertTo(var->type)) return false;
        switch (in.a) {
        case '\\': var->assign(result); break;
        case 'a': var->multiply(result); break;
        case 'b': var->divide(result); break;
        case 'c': var->modulo(result); break;
        case 'd': var->add(result); break;
        case 'e': var->subtract(result); break;
        default: break;
        }
        return true;
    }
    if (var->type != v_ScriptValue::Vector || !result.convertTo(v_ScriptValue::Number) ||
        in.b == kBadComponent)
        return false;
    assignNumber(var->payload.v[in.b], in.a, result.payload.number);
    return true;
}

// Leaves a loop through 'L' or 'M': the loop's scope stays, every scope
// inside it goes.
void leaveLoop(ScriptFrame* f, const ScriptInstruction& in, v_ScriptThread* t) {
    std::size_t i = f->loops.size();
    while (i > 0 && f->loops[i - 1].breakTarget < 0) --i;
    if (i == 0) return;  // no loop: the statement means nothing here
    ScriptLoop loop = f->loops[i - 1];
    std::int64_t target = in.op == ScriptInstr::Break ? loop.breakTarget : loop.continueTarget;
    if (target < 0) {
        badCode(t, f, "continue without its loop start", in.offset);
        return;
    }
    f->destroyScopes(f->scopes[loop.scope].depth + 1);
    f->depth = f->scopes[loop.scope].depth;
    f->loops.resize(in.op == ScriptInstr::Break ? i - 1 : i);
    f->pc = std::uint32_t(target);
}

void setLoopTarget(ScriptFrame* f, const ScriptInstruction& in) {
    f->ensureScope();
    std::uint32_t scope = std::uint32_t(f->scopes.size() - 1);
    std::int64_t target = in.target;
    bool isBreak = in.op == ScriptInstr::SetBreak;
    if (!isBreak && !f->loops.empty() && f->loops.back().scope == scope &&
        f->loops.back().continueTarget < 0) {
        f->loops.back().continueTarget = target;
        return;
    }
    // A loop statement reached again replaces its own record, so records
    // stay bounded by the loops in the code.
    for (std::size_t i = f->loops.size(); i > 0 && f->loops[i - 1].scope == scope; --i) {
        std::int64_t same = isBreak ? f->loops[i - 1].breakTarget : f->loops[i - 1].continueTarget;
        if (same == target) {
            f->loops.resize(i - 1);
            break;
        }
    }
    f->loops.push_back({scope, isBreak ? target : -1, isBreak ? -1 : target});
}

// The saved mark and the frame's call argument (`count` 0 or 1) pushed as
// a call start pushes them, for the call's end to find; the stack has room.
void keepCallValues(ScriptFrame* f, std::uint32_t count) {
    v_ScriptValue* m = f->stack.push();
    m->type = v_ScriptValue::Number;
    m->payload.number = float(f->mark);
    if (count) *f->stack.push() = std::move(f->callArgument);
    f->mark = std::int32_t(f->stack.size() - count);
}

// The variable of that name visible in a frame whose table is given.
[[gnu::always_inline]] inline v_ScriptValue* findIn(ScriptVariable* const* visible, std::uint32_t id) {
    ScriptVariable* v = visible[id];
    return v ? &v->value : nullptr;
}

// Whether `n` more values fit on the stack.
inline bool roomFor(ScriptValueStack& st, std::uint32_t n) { return st.size() + n <= ScriptValueStack::kMaxValues; }

// The dispatch loop. The frame's pc and the instruction budget live in
// locals while plain instructions run; anything that may change the frame,
// the thread's state or the budget (calls, returns, code outside the
// interpreter) saves them and reloads the frame. Each instruction jumps to
// the next through its own dispatch, which the processor predicts far better
// than one shared jump; the compiler is told not to merge those jumps.
//
// The budget is charged where control leaves a straight run of code (a
// jump taken, a call, anything that saves the state): the instructions run
// since the run began are the distance pc moved, fused forms counting every
// instruction they stand for. A thread past its budget thus stops at the
// end of the straight run in which the budget ran out, which bounds every
// loop and every cascade of calls as a check per instruction would.
__attribute__((optimize("no-gcse", "no-crossjumping"))) void run(v_ScriptThread* t, ScriptFrame* stopAt) {
    static void* const kLabels[] = {
        &&Stop,      &&PushNumber, &&PushVariable, &&PushString, &&CallBegin, &&CallVariable, &&CallSelf,
        &&SpawnVariable, &&SpawnSelf, &&CallEnd,      &&ToResult,   &&ScopeOpen, &&ScopeClose,   &&LeaveLoop,
        &&LeaveLoop, &&Jump,       &&JumpIfFalse,  &&Sleep,      &&Member,    &&SetLoop,      &&SetLoop,
        &&Declare,   &&Assign,     &&Return,       &&Not,        &&DropDead,  &&Negate,       &&Multiply,
        &&Divide,    &&Modulo,     &&Add,          &&Subtract,   &&Less,      &&LessEqual,    &&Greater,
        &&GreaterEqual, &&Equals,  &&NotEquals,    &&And,        &&Or,        &&Pop,
#define OPERATOR_LABELS(form)                                                                         \
    &&form##Multiply, &&form##Divide, &&form##Modulo, &&form##Add, &&form##Subtract, &&form##Less,    \
        &&form##LessEqual, &&form##Greater, &&form##GreaterEqual, &&form##Equals, &&form##NotEquals, \
        &&form##And, &&form##Or, &&form##Pop
#define TAIL_LABELS(form)                                                                \
    OPERATOR_LABELS(form##Push), OPERATOR_LABELS(form##Result), OPERATOR_LABELS(form##Test), \
        OPERATOR_LABELS(form##TestOpen), OPERATOR_LABELS(form##Assign)
        TAIL_LABELS(VarVar), TAIL_LABELS(VarNumber),
#undef TAIL_LABELS
#undef OPERATOR_LABELS
        &&CloseJump, &&NumberAssign, &&CallNoArgs, &&CallNumberArg, &&CallVariableArg, &&CallSumArg,
        &&NumberTest, &&Jump, &&End, &&Fault,
    };
    static_assert(sizeof kLabels / sizeof kLabels[0] == std::size_t(ScriptInstr::Fault) + 1,
                  "one label per instruction, in order");

    ScriptFrame* f;
    const ScriptInstruction* code;
    const ScriptInstruction* in;
    std::uint32_t pc;
    // Where the budget runs out: the pc at which the current straight run
    // has used all of it (its start plus the budget left when it began).
    std::uint64_t limit;
    // The frame's table of visible variables; only code that reloads changes it.
    ScriptVariable* const* vis;
    // The argument count of a call from a fused start (0 or 1).
    std::uint32_t callCount = 0;
#define FIND(id) findIn(vis, (id))

#define SAVE()                                                                       \
    do {                                                                             \
        f->pc = pc;                                                                  \
        gStepsLeft = pc < limit ? limit - pc : 0;                                    \
    } while (0)
#define NEXT()                              \
    do {                                    \
        in = &code[pc++];                   \
        goto* kLabels[std::size_t(in->op)]; \
    } while (0)
// Control moves to instruction `to`: the straight run so far is charged.
#define JUMP(to)                                  \
    do {                                          \
        if (pc > limit) goto OutOfSteps;          \
        limit = limit - pc + (to);                \
        pc = (to);                                \
        NEXT();                                   \
    } while (0)
#define RELOAD()      \
    do {              \
        SAVE();       \
        goto Reload;  \
    } while (0)
#define FAIL(why)                              \
    do {                                       \
        SAVE();                                \
        return badCode(t, f, why, in->offset); \
    } while (0)
// This instruction and the ToResult after it in one, when the value is a
// number and nothing the old result holds needs releasing; a later
// instruction sees exactly what the two would have left.
#define TO_RESULT(value, canPush)                                      \
    do {                                                               \
        if (!t->result.holdsSomething() && (canPush)) {                \
            ++pc;                                                      \
            t->result.type = v_ScriptValue::Number;                    \
            t->result.payload.number = (value);                        \
            NEXT();                                                    \
        }                                                              \
    } while (0)
// Likewise with the assignment after the ToResult, when its variable is a
// number too.
#define TO_ASSIGN(value)                                                                    \
    do {                                                                                    \
        const ScriptInstruction& to = code[pc + 1];                                         \
        v_ScriptValue* target = FIND(to.id);                                                \
        if (!t->result.holdsSomething() && !f->stack.full() && target &&                    \
            target->type == v_ScriptValue::Number) {                                        \
            float r = (value);                                                              \
            pc += 2;                                                                        \
            t->result.type = v_ScriptValue::Number;                                         \
            t->result.payload.number = r;                                                   \
            assignNumber(target->payload.number, to.a, r);                                  \
            NEXT();                                                                         \
        }                                                                                   \
    } while (0)
#define PUSH(v)                                    \
    v_ScriptValue* v = f->stack.push();            \
    if (!v) FAIL("value stack overflow")

// The frame's state as saved, read back.
#define LOAD()                              \
    do {                                    \
        code = f->code;                     \
        pc = f->pc;                         \
        vis = f->visible.data();            \
        if (gStepsLeft == 0) goto OutOfSteps; \
        limit = pc + gStepsLeft;            \
    } while (0)

    // The caller found the thread running its current frame.
    f = t->frame;
    goto Resume;

Reload:
    f = t->frame;
    if (!f || f == stopAt || t->state != 1) return;
// A frame that goes on after a call of its own needs only its state read back.
Resume:
    LOAD();
    NEXT();

OutOfSteps:
    f->pc = pc;
    gStepsLeft = 0;
    slog("^1Error: '%s' ran %llu instructions without sleeping", f->function->name,
         static_cast<unsigned long long>(scriptLimits().steps));
    terminateThread(t, 4);
    return;

Stop:
    SAVE();
    terminateThread(t, 4);
    return;

NumberAssign: {
    v_ScriptValue* target = FIND(in->id);
    if (target && target->type == v_ScriptValue::Number && !t->result.holdsSomething() && !f->stack.full()) {
        float r = in->number;
        pc += 2;
        t->result.type = v_ScriptValue::Number;
        t->result.payload.number = r;
        assignNumber(target->payload.number, in->a, r);
        NEXT();
    }
    goto PushNumberPlain;
}

PushNumber: {
    if (in->b != 0) TO_RESULT(in->number, !f->stack.full());
PushNumberPlain:
    PUSH(v);
    v->type = v_ScriptValue::Number;
    v->payload.number = in->number;
    NEXT();
}

// The value on the stack <operator> number, tested as the four
// instructions would, when the value is a number and the result holds
// nothing to release.
NumberTest: {
    ScriptValueStack& st = f->stack;
    if (st.size() == 0 || st.top().type != v_ScriptValue::Number || t->result.holdsSomething())
        goto PushNumberPlain;
    const float a = st.top().payload.number, b = in->number;
    float value;
    switch (ScriptInstr(std::uint8_t(ScriptInstr::Multiply) + in->a)) {
    case ScriptInstr::Multiply: value = a * b; break;
    case ScriptInstr::Divide: value = a / b; break;
    case ScriptInstr::Modulo: value = in->divisor != 0 ? remainderByWhole(a, in->divisor) : remainderOf(a, b); break;
    case ScriptInstr::Add: value = a + b; break;
    case ScriptInstr::Subtract: value = a - b; break;
    case ScriptInstr::Less: value = a < b ? 1.0f : 0.0f; break;
    case ScriptInstr::LessEqual: value = a <= b ? 1.0f : 0.0f; break;
    case ScriptInstr::Greater: value = a > b ? 1.0f : 0.0f; break;
    case ScriptInstr::GreaterEqual: value = a >= b ? 1.0f : 0.0f; break;
    case ScriptInstr::Equals: value = a == b ? 1.0f : 0.0f; break;
    case ScriptInstr::NotEquals: value = a != b ? 1.0f : 0.0f; break;
    case ScriptInstr::And: value = a != 0.0f && b != 0.0f ? 1.0f : 0.0f; break;
    default: value = a != 0.0f || b != 0.0f ? 1.0f : 0.0f; break;
    }
    st.pop();
    t->result.type = v_ScriptValue::Number;
    t->result.payload.number = value;
    pc += 3;
    if (value == 0.0f) {
        if (!f->loops.empty() && f->loops.back().breakTarget == std::int64_t(in->target)) f->loops.pop_back();
        JUMP(in->target);
    }
    if (in->b != 0 && f->depth != INT32_MAX) {
        ++f->depth;
        ++pc;
    }
    NEXT();
}

PushVariable:
    if (in->b != 0) {
        v_ScriptValue* var = FIND(in->id);
        if (var && var->type == v_ScriptValue::Number) {
            if (in->b == kThenAssign) TO_ASSIGN(var->payload.number);
            TO_RESULT(var->payload.number, !f->stack.full());
        }
    }
PushVariablePlain:
    if (v_ScriptValue* var = FIND(in->id)) {
        PUSH(v);
        if (var->type == v_ScriptValue::Number) {
            v->type = v_ScriptValue::Number;
            v->payload.number = var->payload.number;
            NEXT();
        }
        v->assign(*var);
        RELOAD();
    } else {
        v_ScriptValue found;
        SAVE();
        if (!f->self || !f->self->table->getValue(f->self, &found, f->function->names[in->id])) {
            terminateThread(t, 4);
            return;
        }
        if (t->frame != f || t->state != 1) return;
        PUSH(v);
        *v = std::move(found);
        RELOAD();
    }

// The fused forms: everything checked first, so that a run whose operands
// are not all numbers goes the plain way from its first instruction.
#define FUSED(label, rightOperand, numbers, tailOf)                                               \
    label : {                                                                                    \
        constexpr std::uint8_t tail = (tailOf);                                                  \
        v_ScriptValue* x = FIND(in->id);                                                         \
        if (!x || x->type != v_ScriptValue::Number) goto PushVariablePlain;                      \
        rightOperand;                                                                            \
        float a = x->payload.number;                                                             \
        float value = (numbers);                                                                 \
        ScriptValueStack& st = f->stack;                                                         \
        if (!roomFor(st, 2)) goto PushVariablePlain;                                             \
        if (tail == kTailPush) {                                                                 \
            v_ScriptValue* v = st.push();                                                        \
            v->type = v_ScriptValue::Number;                                                     \
            v->payload.number = value;                                                           \
            pc += 2;                                                                             \
            NEXT();                                                                              \
        }                                                                                        \
        if (t->result.holdsSomething()) goto PushVariablePlain;                                  \
        if (tail == kTailAssign) {                                                               \
            v_ScriptValue* assigned = FIND(in->target);                                          \
            if (!assigned || assigned->type != v_ScriptValue::Number) goto PushVariablePlain;    \
            t->result.type = v_ScriptValue::Number;                                              \
            t->result.payload.number = value;                                                    \
            assignNumber(assigned->payload.number, in->b, value);                                \
            pc += 4;                                                                             \
            NEXT();                                                                              \
        }                                                                                        \
        t->result.type = v_ScriptValue::Number;                                                  \
        t->result.payload.number = value;                                                        \
        if (tail == kTailResult) {                                                               \
            pc += 3;                                                                             \
            NEXT();                                                                              \
        }                                                                                        \
        pc += 4;                                                                                 \
        if (value == 0.0f) {                                                                     \
            if (!f->loops.empty() && f->loops.back().breakTarget == std::int64_t(in->target))    \
                f->loops.pop_back();                                                             \
            JUMP(in->target);                                                                    \
        }                                                                                        \
        if (tail == kTailTestOpen && f->depth != INT32_MAX) {                                    \
            ++f->depth;                                                                          \
            ++pc;                                                                                \
        }                                                                                        \
        NEXT();                                                                                  \
    }
#define VAR_RIGHT                                                \
    v_ScriptValue* y = FIND(in->count);                          \
    if (!y || y->type != v_ScriptValue::Number) goto PushVariablePlain; \
    float b = y->payload.number
#define NUMBER_RIGHT float b = in->number
#define FUSED_OPERATORS(form, right, tail)                                      \
    FUSED(form##Multiply, right, a * b, tail)                                   \
    FUSED(form##Divide, right, a / b, tail)                                     \
    FUSED(form##Modulo, right, REMAINDER, tail)                                 \
    FUSED(form##Add, right, a + b, tail)                                        \
    FUSED(form##Subtract, right, a - b, tail)                                   \
    FUSED(form##Less, right, a < b ? 1.0f : 0.0f, tail)                         \
    FUSED(form##LessEqual, right, a <= b ? 1.0f : 0.0f, tail)                   \
    FUSED(form##Greater, right, a > b ? 1.0f : 0.0f, tail)                      \
    FUSED(form##GreaterEqual, right, a >= b ? 1.0f : 0.0f, tail)                \
    FUSED(form##Equals, right, a == b ? 1.0f : 0.0f, tail)                      \
    FUSED(form##NotEquals, right, a != b ? 1.0f : 0.0f, tail)                   \
    FUSED(form##And, right, a != 0.0f && b != 0.0f ? 1.0f : 0.0f, tail)         \
    FUSED(form##Or, right, a != 0.0f || b != 0.0f ? 1.0f : 0.0f, tail)          \
    FUSED(form##Pop, right, ((void)b, a), tail)
#define FUSED_TAILS(form, right)                      \
    FUSED_OPERATORS(form##Push, right, kTailPush)     \
    FUSED_OPERATORS(form##Result, right, kTailResult) \
    FUSED_OPERATORS(form##Test, right, kTailTest)     \
    FUSED_OPERATORS(form##TestOpen, right, kTailTestOpen) \
    FUSED_OPERATORS(form##Assign, right, kTailAssign)
#define REMAINDER remainderOf(a, b)
    FUSED_TAILS(VarVar, VAR_RIGHT)
#undef REMAINDER
// A whole right number was checked at preparation.
#define REMAINDER (in->divisor != 0 ? remainderByWhole(a, in->divisor) : remainderOf(a, b))
    FUSED_TAILS(VarNumber, NUMBER_RIGHT)
#undef REMAINDER
#undef FUSED_TAILS
#undef FUSED_OPERATORS
#undef VAR_RIGHT
#undef NUMBER_RIGHT
#undef FUSED

PushString: {
    PUSH(v);
    v->setString(in->text);
    NEXT();
}

// A fused call start whose call has its end after it runs the call with
// the argument held by the frame instead of the value stack, and then the
// end (see CALL_WITH_END_OUT). The value stack must have room for what the
// plain steps push, and the mark must not be past it (else the call's end
// breaks the thread, which the plain steps do).
#define CALL_WITH_END(count, value)                                                         \
    do {                                                                                    \
        std::uint32_t size = f->stack.size();                                               \
        if (in->a != 0 && std::uint32_t(f->mark) <= size &&                                 \
            size + (count) + 1 <= ScriptValueStack::kMaxValues) {                           \
            callCount = (count);                                                            \
            f->callArgument.type = v_ScriptValue::Number;                                   \
            f->callArgument.payload.number = (value);                                       \
            bool onSelf = in->a == kEndAfterCallOnSelf;                                     \
            pc = in->target;                                                                \
            in = &code[pc++];                                                               \
            if (onSelf) goto CallSelfWithEnd;                                               \
            goto CallVariableWithEnd;                                                       \
        }                                                                                   \
    } while (0)
// The call start's mark and the argument, pushed as the two instructions
// would push them; then the call.
#define MARK_AND_ARGUMENT(value)                      \
    do {                                              \
        v_ScriptValue* m = f->stack.pushTwo();        \
        if (!m) goto CallBegin;                       \
        m->type = v_ScriptValue::Number;              \
        m->payload.number = float(f->mark);           \
        m[1].type = v_ScriptValue::Number;            \
        m[1].payload.number = (value);                \
        f->mark = std::int32_t(f->stack.size() - 1);  \
        pc = in->target;                              \
        NEXT();                                       \
    } while (0)
CallNumberArg:
    CALL_WITH_END(1, in->number);
    MARK_AND_ARGUMENT(in->number);

CallVariableArg: {
    v_ScriptValue* var = FIND(in->id);
    if (!var || var->type != v_ScriptValue::Number) goto CallBegin;
    CALL_WITH_END(1, var->payload.number);
    MARK_AND_ARGUMENT(var->payload.number);
}

CallSumArg: {
    v_ScriptValue* var = FIND(in->id);
    if (!var || var->type != v_ScriptValue::Number) goto CallBegin;
    float a = var->payload.number;
    float sum = in->b ? a - in->number : a + in->number;
    CALL_WITH_END(1, sum);
    MARK_AND_ARGUMENT(sum);
}
#undef MARK_AND_ARGUMENT

CallNoArgs: {
    CALL_WITH_END(0, 0.0f);
    PUSH(v);
    v->type = v_ScriptValue::Number;
    v->payload.number = float(f->mark);
    f->mark = std::int32_t(f->stack.size());
    pc = in->target;
    NEXT();
}
#undef CALL_WITH_END

CallBegin: {
    PUSH(v);
    v->type = v_ScriptValue::Number;
    v->payload.number = float(f->mark);
    f->mark = std::int32_t(f->stack.size());
    NEXT();
}

// A call that leaves this frame running goes on in it with what the call
// may have changed (the budget) read back, the rest as saved.
#define CALL_OUT(label, onSelf, spawn)              \
    label:                                          \
    SAVE();                                         \
    if (!callOut<onSelf, spawn>(t, f, *in)) {       \
        terminateThread(t, 4);                      \
        return;                                     \
    }                                               \
    if (t->frame != f || t->state != 1) goto Reload; \
    goto Resume;
    CALL_OUT(CallVariable, false, false)
    CALL_OUT(CallSelf, true, false)
    CALL_OUT(SpawnVariable, false, true)
    CALL_OUT(SpawnSelf, true, true)
#undef CALL_OUT

// The call of a fused start with its end after it (CALL_WITH_END), saved
// at the end. The frame's argument is where the value stack's top would be:
// the callee may write to it, and the frame releases it as it would the
// stack's values. When the frame goes on, the end runs as CallEnd would
// (the argument released, then the result); otherwise the value stack gets
// the saved mark and the argument, as the plain steps left them.
#define CALL_WITH_END_OUT(label, onSelf)                                                          \
    label : {                                                                                     \
        SAVE();                                                                                   \
        v_ScriptValue& argument = f->callArgument;                                                \
        bool ok = callOut<onSelf, false, true>(t, f, *in, callCount, callCount ? &argument : nullptr); \
        if (ok && t->frame == f && t->state == 1) {                                               \
            LOAD();                                                                               \
            if (argument.holdsSomething()) argument.clear();                                      \
            if (code[pc].b == kThenToResult && !t->result.holdsSomething()) {                     \
                pc += 2;                                                                          \
                NEXT();                                                                           \
            }                                                                                     \
            ++pc;                                                                                 \
            /* Room was checked at the start. */                                                  \
            v_ScriptValue* v = f->stack.push();                                                   \
            if (t->result.type == v_ScriptValue::Number) {                                        \
                v->type = v_ScriptValue::Number;                                                  \
                v->payload.number = t->result.payload.number;                                     \
                NEXT();                                                                           \
            }                                                                                     \
            v->assign(t->result);                                                                 \
            RELOAD();                                                                             \
        }                                                                                         \
        if (t->frame) keepCallValues(f, callCount);                                               \
        if (!ok) {                                                                                \
            terminateThread(t, 4);                                                                \
            return;                                                                               \
        }                                                                                         \
        goto Reload;                                                                              \
    }
    CALL_WITH_END_OUT(CallVariableWithEnd, false)
    CALL_WITH_END_OUT(CallSelfWithEnd, true)
#undef CALL_WITH_END_OUT

CallEnd: {
    ScriptValueStack& st = f->stack;
    if (st.size() < std::uint32_t(f->mark) || f->mark < 1) FAIL("call end without its start");
    {
        // The usual end: at most one argument left, nothing to release, the
        // saved mark a plain number in range. The result as below.
        std::uint32_t mark = std::uint32_t(f->mark);
        v_ScriptValue& saved = st[mark - 1];
        std::uint32_t above = st.size() - mark;
        if (above <= 1 && saved.type == v_ScriptValue::Number && !saved.object &&
            (above == 0 || (!st[mark].object && st[mark].type != v_ScriptValue::String))) {
            float m = saved.payload.number;
            if (m >= 0.0f && m <= float(std::int32_t(mark - 1))) {
                if (in->b == kThenToResult && !t->result.holdsSomething()) {
                    f->mark = std::int32_t(m);
                    st.dropPlain(mark - 1);
                    ++pc;
                    NEXT();
                }
                if (t->result.type == v_ScriptValue::Number) {
                    f->mark = std::int32_t(m);
                    st.dropPlain(mark);
                    saved.payload.number = t->result.payload.number;
                    NEXT();
                }
            }
        }
    }
    st.shrinkTo(std::uint32_t(f->mark));
    const v_ScriptValue& saved = st.top();
    std::int32_t mark = 0;
    if (saved.type == v_ScriptValue::Number) {
        float m = saved.payload.number;
        if (!(m >= 0.0f && m <= float(st.size() - 1))) FAIL("call end without its start");
        mark = std::int32_t(m);
    }
    f->mark = mark;
    if (in->b == kThenToResult && !t->result.holdsSomething()) {
        // The result would be pushed and taken back as it is.
        st.pop();
        ++pc;
        NEXT();
    }
    if (saved.type == v_ScriptValue::Number && !saved.object && t->result.type == v_ScriptValue::Number) {
        // The result takes the slot of the saved mark, which holds nothing.
        st.top().payload.number = t->result.payload.number;
        NEXT();
    }
    st.pop();
    PUSH(v);
    if (t->result.type == v_ScriptValue::Number) {
        v->type = v_ScriptValue::Number;
        v->payload.number = t->result.payload.number;
        NEXT();
    }
    v->assign(t->result);
    RELOAD();
}

ToResult: {
    ScriptValueStack& st = f->stack;
    if (st.size() == 0) FAIL("result taken from an empty stack");
    v_ScriptValue& top = st.top();
    if (top.type == v_ScriptValue::Number && !t->result.holdsSomething()) {
        // Only the number moves: copying the whole payload just after the
        // number was stored would stall on the store.
        t->result.type = v_ScriptValue::Number;
        t->result.payload.number = top.payload.number;
        st.pop();
        NEXT();
    }
    {
        // The old result goes last: releasing it may run other code.
        v_ScriptValue old = std::move(t->result);
        t->result = std::move(st.top());
        st.pop();
        SAVE();
    }
    goto Reload;
}

ScopeOpen:
    if (f->depth == INT32_MAX) FAIL("scopes nested too deeply");
    ++f->depth;
    NEXT();

ScopeClose:
    if (f->scopes.empty() || f->scopes.back().depth < f->depth) {
        if (f->depth > INT32_MIN) --f->depth;
        NEXT();
    }
    SAVE();
    f->destroyScopes(f->depth);
    if (f->depth > INT32_MIN) --f->depth;
    goto Reload;

CloseJump:
    if (!f->scopes.empty() && f->scopes.back().depth >= f->depth) goto ScopeClose;
    if (f->depth > INT32_MIN) --f->depth;
    ++pc;
    JUMP(in->target);

LeaveLoop:
    SAVE();
    leaveLoop(f, *in, t);
    goto Reload;

Jump:
    JUMP(in->target);

JumpIfFalse:
    if (t->result.type == v_ScriptValue::Number ? t->result.payload.number == 0.0f : !t->result.isTrue()) {
        // Leaving a loop through its condition ends the loop.
        if (!f->loops.empty() && f->loops.back().breakTarget == std::int64_t(in->target)) f->loops.pop_back();
        JUMP(in->target);
    }
    NEXT();

Sleep:
    SAVE();
    t->state = 2;
    return;

Member: {
    ScriptValueStack& st = f->stack;
    if (st.size() == 0) FAIL("member of an empty stack");
    v_ScriptValue& v = st.top();
    if (v.type != v_ScriptValue::Vector || in->a == kBadComponent) {
        SAVE();
        terminateThread(t, 4);
        return;
    }
    v.setNumber(v.payload.v[in->a]);
    NEXT();
}

SetLoop:
    setLoopTarget(f, *in);
    NEXT();

Declare: {
    SAVE();
    const std::uint32_t* ids = f->function->declIds.data() + in->target;
    for (std::uint32_t i = 0; i < in->count; ++i) {
        v_ScriptValue& v = f->declare(ids[i]);
        if (v.type != in->a) v.convertTo(in->a);
    }
    goto Reload;
}

Assign: {
    v_ScriptValue* var = FIND(in->id);
    if (var && in->b == kNoComponent && var->type == v_ScriptValue::Number &&
        t->result.type == v_ScriptValue::Number) {
        assignNumber(var->payload.number, in->a, t->result.payload.number);
        NEXT();
    }
    SAVE();
    if (!assign(t, f, *in)) {
        terminateThread(t, 4);
        return;
    }
    goto Reload;
}

Return: {
    SAVE();
    ScriptFrame* back = f->caller;
    if (!back) {
        terminateThread(t, 3);
        return;
    }
    t->popFrame();
    if (back == stopAt) return;
    goto Reload;
}

Not: {
    ScriptValueStack& st = f->stack;
    if (st.size() == 0) FAIL("operand missing");
    v_ScriptValue& v = st.top();
    if (v.type == v_ScriptValue::Number) {
        v.payload.number = v.payload.number == 0.0f ? 1.0f : 0.0f;
        NEXT();
    }
    SAVE();
    v.setBool(!v.isTrue());
    goto Reload;
}

DropDead:
    if (f->stack.size() == 0) FAIL("operand missing");
    SAVE();
    f->stack.top().dropDeadObject();
    goto Reload;

Negate:
    if (f->stack.size() == 0) FAIL("operand missing");
    f->stack.top().negate();
    NEXT();

#define BINARY(label, numbers)                                                  \
    label : {                                                                   \
        ScriptValueStack& st = f->stack;                                        \
        std::uint32_t n = st.size();                                            \
        if (n < 2) FAIL("operand missing");                                     \
        v_ScriptValue& l = st[n - 2];                                           \
        v_ScriptValue& r = st[n - 1];                                           \
        if (l.type == v_ScriptValue::Number && r.type == v_ScriptValue::Number) { \
            float a = l.payload.number, b = r.payload.number;                   \
            if (in->b == kThenToResult && !t->result.holdsSomething()) {        \
                ++pc;                                                           \
                t->result.type = v_ScriptValue::Number;                         \
                t->result.payload.number = (numbers);                           \
                st.pop();                                                       \
                st.pop();                                                       \
                NEXT();                                                         \
            }                                                                   \
            l.payload.number = (numbers);                                       \
            st.pop();                                                           \
            NEXT();                                                             \
        }                                                                       \
        SAVE();                                                                 \
        binaryValues(in->op, l, r);                                             \
        st.pop();                                                               \
        goto Reload;                                                            \
    }
    BINARY(Multiply, a * b)
    BINARY(Divide, a / b)
    BINARY(Modulo, remainderOf(a, b))
    BINARY(Add, a + b)
    BINARY(Subtract, a - b)
    BINARY(Less, a < b ? 1.0f : 0.0f)
    BINARY(LessEqual, a <= b ? 1.0f : 0.0f)
    BINARY(Greater, a > b ? 1.0f : 0.0f)
    BINARY(GreaterEqual, a >= b ? 1.0f : 0.0f)
    BINARY(Equals, a == b ? 1.0f : 0.0f)
    BINARY(NotEquals, a != b ? 1.0f : 0.0f)
    BINARY(And, a != 0.0f && b != 0.0f ? 1.0f : 0.0f)
    BINARY(Or, a != 0.0f || b != 0.0f ? 1.0f : 0.0f)
#undef BINARY

Pop: {
    ScriptValueStack& st = f->stack;
    if (st.size() < 2) FAIL("operand missing");
    if (!st.top().holdsSomething()) {
        st.pop();
        NEXT();
    }
    SAVE();
    st.pop();
    goto Reload;
}

End:
    SAVE();
    f->pc = pc - 1;
    return;

Fault:
    FAIL(in->text);

#undef SAVE
#undef LOAD
#undef NEXT
#undef JUMP
#undef RELOAD
#undef FAIL
#undef PUSH
#undef TO_RESULT
#undef TO_ASSIGN
#undef FIND
}

// Runs the thread's current frame and what follows it, up to `stopAt`.
[[gnu::always_inline]] inline void interpret(v_ScriptThread* t, ScriptFrame* stopAt) {
    ScriptFrame* f = t->frame;
    if (!f) return;
    if (!f->self) {
        terminateThread(t, 4);
        return;
    }
    if (f->self->isDead()) {
        f->releaseSelf();
        terminateThread(t, 4);
        return;
    }
    if (stopForAncestor(t)) return;
    t->state = 1;
    if (gRunDepth == 0) gStepsLeft = scriptLimits().steps;
    // Every caller (the kernel's callMethod, update and wakeThread) holds a
    // reference on the thread for the run, so the run needs none of its own.
    ++t->activeRuns;
    ++gRunDepth;
    run(t, stopAt);
    --gRunDepth;
    --t->activeRuns;
}

// Binds one parameter of a fresh frame; a name given twice names the same
// variable.
[[gnu::noinline]] void bindParameter(ScriptFrame* f, const ScriptParameter& param, const v_ScriptValue& a) {
    ScriptVariable* seen = f->visible[param.id];
    v_ScriptValue& p = seen ? seen->value : f->addVariable(param.id).value;
    p.convertTo(param.type);
    p.assign(a);
}

// Arguments that do not bind: logged, and the frame is left without self
// and function, so that its run ends the thread broken.
[[gnu::noinline, gnu::cold]] void refuseArguments(ScriptFrame* f, v_ScriptFunction* fn, int count) {
    if (fn->paramFault)
        slog("^1Error: '%s' - damaged byte code at offset %u: %s", fn->name, fn->paramFaultOffset,
             fn->paramFault);
    else if (std::size_t(count) < fn->params.size())
        slog("^1Error: Too few parameters in call to %s", fn->name);
    else
        slog("^1Error: Too many parameters in call to %s", fn->name);
    f->releaseSelf();
    f->function = nullptr;
    f->code = nullptr;
    fn->leave();
}

}  // namespace

ScriptLimits& scriptLimits() { return gLimits; }

void runFunction(v_ScriptThread* t, v_ScriptObject* self, v_ScriptFunction* fn, int count,
                 v_ScriptValue* args) {
    const ScriptLimits& limits = scriptLimits();
    if (t->frameCount >= limits.callDepth || gRunDepth >= limits.callDepth) {
        slog("^1Error: Script calls nested too deeply in call to %s", fn->name);
        terminateThread(t, 4);
        return;
    }
    if (count < 0 || !args) count = 0;
    ScriptFrame* f = t->takeFrame();
    ScriptFrame* caller = t->frame;
    f->function = fn;
    fn->enter();
    f->self = self;
    // Self is borrowed from the caller's frame when it has the same one, or
    // from the script call on this thread that holds it.
    bool borrowed = caller && caller->self == self;
    f->selfFromCall = self && !borrowed && self == t->callTarget;
    f->ownsSelf = self && !borrowed && !f->selfFromCall;
    if (f->ownsSelf) self->ref();
    f->code = fn->instrs.data();
    f->pc = fn->entry;
    // A spare frame's entries are all -1 again: every variable it held gave
    // back the entry it had hidden.
    if (f->visible.size() != fn->names.size()) f->visible.resize(fn->names.size(), nullptr);
    f->stack.reserve(8);

    if (std::uint32_t(count) != fn->arity) {
        refuseArguments(f, fn, count);
    } else if (count > 0) {
        // The frame is fresh (no scope, no variable), so the parameters are
        // declared into one new scope at depth 1; a name given twice names
        // the same variable.
        f->scopes.push_back({f->depth, 0});
        for (int i = 0; i < count; ++i) {
            const ScriptParameter& param = fn->params[std::size_t(i)];
            const v_ScriptValue& a = args[i];
            if (param.type == v_ScriptValue::Number && a.type == v_ScriptValue::Number && !a.object &&
                !f->visible[param.id]) {
                // A fresh variable holds nothing: the number is all there is to copy.
                v_ScriptValue& p = f->addVariable(param.id).value;
                p.type = v_ScriptValue::Number;
                p.payload.number = a.payload.number;
                continue;
            }
            bindParameter(f, param, a);
        }
    }
    t->pushFrame(f);
    interpret(t, f->caller);
}

void resumeThread(v_ScriptThread* t) {
    // Never while a run of the thread is active further up the native stack.
    if (t->state == 2 && t->activeRuns == 0) interpret(t, nullptr);
}
