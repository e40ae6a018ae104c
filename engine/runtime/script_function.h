#pragma once
// A compiled script function: a private copy of its record and the code
// prepared from it for the interpreter. Preparation decodes every reachable
// instruction once (operands checked against the record, numbers converted,
// names numbered, jump offsets turned into instruction indexes), so that the
// interpreter neither parses texts nor looks names up by text while it runs.
// Byte semantics are kept: every code offset a jump can reach is decoded from
// that offset, and a malformed operand becomes a fault that breaks the thread
// only when it is executed.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/runtime/shared/refcount.h"

// Binary operators, from Multiply to Pop.
constexpr std::uint8_t kBinaryOperators = 14;

// Tails of the fused binary forms: what follows the operator.
constexpr std::uint8_t kTailPush = 0;     // nothing fused: the value is pushed
constexpr std::uint8_t kTailResult = 1;   // ToResult
constexpr std::uint8_t kTailTest = 2;     // ToResult, JumpIfFalse
constexpr std::uint8_t kTailTestOpen = 3; // ToResult, JumpIfFalse, ScopeOpen
constexpr std::uint8_t kTailAssign = 4;   // ToResult, Assign to a plain variable
constexpr std::uint8_t kFusedTails = 5;

// Instructions of the prepared code.
enum class ScriptInstr : std::uint8_t {
    Stop,          // opcode 0x00
    PushNumber,    // number
    PushVariable,  // id
    PushString,    // text
    CallBegin,
    CallVariable,  // id (variable), text (method)
    CallSelf,      // text (method)
    SpawnVariable, // as CallVariable, on a new thread
    SpawnSelf,     // as CallSelf, on a new thread
    CallEnd,
    ToResult,
    ScopeOpen,
    ScopeClose,
    Break,
    Continue,
    Jump,          // target
    JumpIfFalse,   // target
    Sleep,
    Member,        // a = component (0..3, 4 for none)
    SetBreak,      // target
    SetContinue,   // target
    Declare,       // a = type, target = first id in declIds, b2 = count
    Assign,        // id, a = operator byte, b = component (0..3), 4 bad, 5 none
    Return,
    Not,
    DropDead,
    Negate,
    Multiply,
    Divide,
    Modulo,
    Add,
    Subtract,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Equals,
    NotEquals,
    And,
    Or,
    Pop,
    // Fused forms, set at preparation on the first instruction of a run that
    // the compiler writes: a variable push, a second push (variable or
    // number) and a binary operator, then one tail (below). The instructions
    // they stand for stay decoded after them, so a jump into the run still
    // finds them, and when an operand is not a number the first instruction
    // runs alone. One instruction per right operand kind, tail and operator:
    // from VarVarBinary, kBinaryOperators per tail in the order of the
    // tails, the operators in the order from Multiply to Pop; then the same
    // from VarNumberBinary. Operands: id = left variable, count = right
    // variable or number = right number; target = the jump target or the
    // assigned variable, b = the assignment's operator byte. A right number
    // that is whole, not zero and below 2^24 in size is also kept in divisor,
    // for the remainder.
    VarVarBinary,
    VarNumberBinary = VarVarBinary + kBinaryOperators * kFusedTails,
    CloseJump = VarNumberBinary + kBinaryOperators * kFusedTails,  // scope close, then a jump to target
    NumberAssign,  // a number push with the ToResult and plain assignment after it: id, a as Assign's
    // A call start with the call ('D' or 'E') right after it (CallNoArgs) or
    // after the push of its one argument, a number (number) or a variable
    // (id), or a variable plus or minus a number (id, number; b = 1 for
    // minus), the fused push of VarNumberBinary: target = the call. When the
    // variable is missing or not a number, the call start runs alone. When a
    // call end follows the call ('D' or 'E', not a thread call), a =
    // kEndAfterCallOnVariable or kEndAfterCallOnSelf: the call's end may
    // then run with it.
    CallNoArgs,
    CallNumberArg,
    CallVariableArg,
    CallSumArg,
    // A number push with a binary operator (not Pop), its ToResult and a
    // JumpIfFalse after it: the value on the stack <operator> number, tested
    // (a = the operator's offset from Multiply, target = the jump's, b = 1
    // when a ScopeOpen follows the jump). When the stack's top is not a
    // number, the push runs alone.
    NumberTest,
    Goto,          // target: continues at another decoded sequence
    End,           // the end of the code: the run stops here
    Fault,         // malformed code: text = reason
};

constexpr std::uint8_t kNoComponent = 5;
// In `b` of a number push, a variable push, a call end or a binary
// operator: the next instruction is ToResult, which the interpreter may run
// with this one when the value is a number (for a call end: when the result
// holds nothing to release, as ToResult would put it back unchanged).
constexpr std::uint8_t kThenToResult = 1;
// In `b` of a number or variable push: ToResult and then an assignment to a
// plain variable follow, which may run with it likewise (a number push then
// becomes NumberAssign).
constexpr std::uint8_t kThenAssign = 2;
constexpr std::uint8_t kBadComponent = 4;
// In `a` of a fused call start (see CallNoArgs).
constexpr std::uint8_t kEndAfterCallOnVariable = 1;
constexpr std::uint8_t kEndAfterCallOnSelf = 2;

struct ScriptInstruction {
    ScriptInstr op = ScriptInstr::End;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint32_t id = 0;      // variable name id
    std::uint32_t target = 0;  // instruction index, or declIds start
    std::uint32_t count = 0;   // declIds count; a fused form's right variable
    std::int32_t divisor = 0;  // a fused form's whole right number (see ScriptInstr), else 0
    std::uint32_t offset = 0;  // where the instruction stands in the code
    union {
        float number;
        const char* text;
    };
    ScriptInstruction() : text(nullptr) {}
};

struct ScriptParameter {
    std::uint8_t type;
    std::uint32_t id;
};

class v_ScriptFunction : public u_Refcount {
public:
    // Copies and prepares a record; null when the record has no name.
    static v_ScriptFunction* create(const std::uint8_t* record, std::size_t length);

    const char* name = nullptr;
    const std::uint8_t* code = nullptr;
    std::size_t codeLength = 0;
    std::int8_t returnType = 0;

    // Prepared code.
    std::vector<ScriptInstruction> instrs;
    std::vector<const char*> names;       // by name id, pointing into the copy
    std::vector<std::uint32_t> declIds;   // name ids of declaration lists
    std::vector<ScriptParameter> params;
    std::uint32_t entry = 0;              // first instruction after the parameters
    const char* paramFault = nullptr;     // a damaged parameter list
    std::uint32_t paramFaultOffset = 0;
    // The argument count that binds: the parameters', or none when the
    // list is damaged.
    std::uint32_t arity = 0;

    // Frames running the function. The kernel's table holds the one
    // reference; a function it drops while frames run it is released by
    // the last of them, so a call counts instead of taking a reference.
    std::uint32_t frames = 0;
    bool retired = false;
    void enter() { ++frames; }
    void leave() {
        if (--frames == 0 && retired) deref();
    }
    // The table lets go of the function.
    void retire() {
        if (frames == 0)
            deref();
        else
            retired = true;
    }

private:
    v_ScriptFunction() = default;
    std::unique_ptr<std::uint8_t[]> record_;
};
