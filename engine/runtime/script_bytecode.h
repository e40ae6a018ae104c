#pragma once
// Byte code of compiled script functions: the function record that the
// kernel receives, the opcodes and their operands. The compiler writes exactly
// this; the interpreter reads it.
//
// Function record, as handed to v_ScriptKernel_newFunction:
//   u8   return type code (0 void, 1 number, 4 string, 5 handle, 6 vector)
//   u8   identifier marker (kIdentifierMarker)
//   ...  function name, NUL-terminated ("Class::method" for a script method)
//   ...  code; its first byte (code offset 0) is the opening 'H'
// From code offset 1: zero or more parameter entries
//   '[' type-code marker name NUL
// then the body; compiled functions end with 'I' ']'.
// Jump operands are u32 little-endian, unaligned, counted from code offset 0.
// Texts inside the code are NUL-terminated and read in place.
#include <cstddef>
#include <cstdint>

// Type codes of script values and declarations. 2 and 3 are never value types.
namespace script_type {
constexpr std::uint8_t None = 0;  // "void" as a return type
constexpr std::uint8_t Number = 1;
constexpr std::uint8_t String = 4;
constexpr std::uint8_t Handle = 5;
constexpr std::uint8_t Vector = 6;
}  // namespace script_type

// The byte that stands before every identifier text in the code.
constexpr std::uint8_t kIdentifierMarker = 0x02;

// Opcodes. Bytes not named here are skipped as no operation by the
// interpreter (0x03, 0x05..0x42, 'A', 'B', 'J', 'P', 'Q', 'R', 'S', 'V', 'Z',
// '[' and 0x6F..0xFF), except where an opcode reads them as operands.
namespace script_op {
constexpr std::uint8_t Stop = 0x00;          // thread ends broken
constexpr std::uint8_t PushNumber = 0x01;    // decimal text
constexpr std::uint8_t PushVariable = 0x02;  // name (also the identifier marker)
constexpr std::uint8_t PushString = 0x04;    // text
constexpr std::uint8_t CallBegin = 'C';      // push mark as a number, mark = size
constexpr std::uint8_t CallVariable = 'D';   // M variable-name M method-name
constexpr std::uint8_t CallSelf = 'E';       // M method-name
constexpr std::uint8_t CallEnd = 'F';        // drop arguments, restore mark, push result
constexpr std::uint8_t ToResult = 'G';       // result = top; pop
constexpr std::uint8_t ScopeOpen = 'H';      // depth + 1
constexpr std::uint8_t ScopeClose = 'I';     // destroy scopes at depth; depth - 1
constexpr std::uint8_t RecordMarker = 'J';   // compiler output only: record start
constexpr std::uint8_t Spawn = 'K';          // 'D' or 'E' form on a new thread
constexpr std::uint8_t Break = 'L';
constexpr std::uint8_t Continue = 'M';
constexpr std::uint8_t Jump = 'N';           // u32 offset
constexpr std::uint8_t JumpIfFalse = 'O';    // u32 offset, tests the result value
constexpr std::uint8_t Sleep = 'T';          // yield until the next resumption
constexpr std::uint8_t Member = 'U';         // member text: x, y, z or w
constexpr std::uint8_t AssignOperator = 'V'; // in an assignment: operator byte follows
constexpr std::uint8_t SetBreak = 'W';       // u32 offset
constexpr std::uint8_t SetContinue = 'X';    // u32 offset
constexpr std::uint8_t Declare = 'Y';        // type, { M name } , 'Z'
constexpr std::uint8_t ListEnd = 'Z';        // ends a declaration list
constexpr std::uint8_t Parameter = '[';      // type M name
constexpr std::uint8_t Assign = '\\';        // M name ['U' member] ['V' op]
constexpr std::uint8_t Return = ']';
// Unary, on the stack top in place.
constexpr std::uint8_t Not = '^';
constexpr std::uint8_t DropDead = '_';
constexpr std::uint8_t Negate = '`';
// Binary: lhs below the top, rhs the top; the result replaces lhs.
constexpr std::uint8_t Multiply = 'a';
constexpr std::uint8_t Divide = 'b';
constexpr std::uint8_t Modulo = 'c';
constexpr std::uint8_t Add = 'd';
constexpr std::uint8_t Subtract = 'e';
constexpr std::uint8_t Less = 'f';
constexpr std::uint8_t LessEqual = 'g';
constexpr std::uint8_t Greater = 'h';
constexpr std::uint8_t GreaterEqual = 'i';
constexpr std::uint8_t Equals = 'j';
constexpr std::uint8_t NotEquals = 'k';
constexpr std::uint8_t And = 'l';
constexpr std::uint8_t Or = 'm';
constexpr std::uint8_t Pop = 'n';            // rhs popped, lhs unchanged
constexpr std::uint8_t FirstUnary = Not;
constexpr std::uint8_t LastUnary = Negate;
constexpr std::uint8_t FirstBinary = Multiply;
constexpr std::uint8_t LastBinary = Pop;
}  // namespace script_op

// Offsets inside a function record.
constexpr std::size_t kRecordReturnType = 0;
constexpr std::size_t kRecordMarker = 1;
constexpr std::size_t kRecordName = 2;

// A function record split into its parts; the pointers point into the
// record. `parseFunctionRecord` fails on a record too short for its header or
// whose name has no NUL.
struct FunctionRecordParts {
    std::int8_t returnType = 0;
    const char* name = nullptr;
    const std::uint8_t* code = nullptr;
    std::size_t codeLength = 0;
};
bool parseFunctionRecord(const std::uint8_t* record, std::size_t length, FunctionRecordParts& out);

inline std::uint32_t readScriptU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline void writeScriptU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
