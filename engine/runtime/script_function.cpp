/*
 * Turns a function record into a function object whose code is a list of prepared instructions.
 * The object keeps its own copy of the record, and names and texts point into that copy. Decoding
 * starts after the parameters and follows the jump operands, so only code that is reached this way
 * becomes instructions; byte offsets turn into instruction indexes once all of it is decoded.
 * Later passes then let the first instruction of common runs stand for the whole run. Malformed
 * code does not make the creation fail: it becomes Fault instructions or a parameter fault.
 */
#include "engine/runtime/script_function.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "engine/runtime/script_bytecode.h"
#include "vorn2/script.h"

namespace {

// Marks a code offset that has no instruction yet; decodeFrom also uses it for "no first
// instruction so far".
constexpr std::uint32_t kUnseen = 0xFFFFFFFFu;

// Decodes the code of one function into its prepared instructions.
class Preparer {
public:
    // One entry more than there are code bytes: the offset just past the code is a valid jump
    // target and stands for the end.
    explicit Preparer(v_ScriptFunction& fn)
        : fn_(fn), code_(fn.code), length_(std::uint32_t(fn.codeLength)),
          index_(std::size_t(length_) + 1, kUnseen) {}

    // The opening byte at offset 0 is stepped over here; it becomes an instruction only if a jump
    // leads to it. Empty code starts at 0, which is then also its end.
    void run() {
        std::uint32_t pos = length_ == 0 ? 0 : 1;
        pos = readParameters(pos);
        fn_.entry = decodeFrom(pos);
        // Decoding a target can queue more targets. One that was decoded meanwhile is skipped,
        // while one inside another instruction's operand is still unseen and gets a sequence of
        // its own.
        while (!pending_.empty()) {
            std::uint32_t target = pending_.back();
            pending_.pop_back();
            if (index_[target] == kUnseen) decodeFrom(target);
        }
        // Has to wait until the list is empty, as a forward target has no index before, and has to
        // come before the passes below, which copy targets into fused instructions.
        for (const Patch& p : patches_) fn_.instrs[p.instr].target = index_[p.offset];
        // The order of the passes counts: fuseCalls looks for sums that fuseRuns has already
        // fused, and fuseNumberTests renames number pushes that fuseRuns must still see as
        // PushNumber.
        markResultPairs();
        fuseRuns();
        fuseCalls();
        fuseNumberTests();
    }

private:
    // Every sequence ends in Goto or End, so the instruction after a plain
    // one is always the one that runs next. The pair stays decoded as two
    // instructions: a jump to the second still finds it.
    void markResultPairs() {
        std::vector<ScriptInstruction>& in = fn_.instrs;
        for (std::size_t k = 0; k + 1 < in.size(); ++k) {
            if (in[k + 1].op != ScriptInstr::ToResult) continue;
            ScriptInstr op = in[k].op;
            bool push = op == ScriptInstr::PushNumber || op == ScriptInstr::PushVariable;
            // For "x = 5" the code is PushNumber 5, ToResult, Assign x. The push becomes
            // NumberAssign with number 5, the id of x and the assignment's operator byte. A
            // variable push only gets the mark, because its id field is already taken by the
            // source. Assignments to a component stay out.
            if (push && k + 2 < in.size() && in[k + 2].op == ScriptInstr::Assign && in[k + 2].b == kNoComponent) {
                in[k].b = kThenAssign;
                if (op == ScriptInstr::PushNumber) {
                    in[k].op = ScriptInstr::NumberAssign;
                    in[k].id = in[k + 2].id;
                    in[k].a = in[k + 2].a;
                }
            }
            else if (push || op == ScriptInstr::CallEnd || (op >= ScriptInstr::Multiply && op <= ScriptInstr::Or))
                in[k].b = kThenToResult;
        }
    }

    // The number as an integer when it is whole, not zero and below 2^24 in
    // size (where a float holds every integer), else 0.
    static std::int32_t wholeDivisor(float n) {
        // Written as a negated comparison so that NaN gives 0 too; the limit also keeps the
        // conversion to an integer in range. 2.0 gives 2, -3.0 gives -3, 2.5 gives 0.
        if (!(std::fabs(n) < 16777216.0f)) return 0;
        std::int32_t i = std::int32_t(n);
        return float(i) == n ? i : 0;
    }

    // Relies on the binary operators standing in ScriptInstr in opcode order, from Multiply to
    // Pop.
    static bool isBinary(ScriptInstr op) { return op >= ScriptInstr::Multiply && op <= ScriptInstr::Pop; }

    // Marks the runs that a fused form stands for (see ScriptInstr). Only
    // the first instruction of a run changes.
    void fuseRuns() {
        // Scans forward and changes only in[k], so the instructions read ahead of it are still in
        // their plain form, and a jump into the middle of a run finds them that way.
        std::vector<ScriptInstruction>& in = fn_.instrs;
        const std::size_t n = in.size();
        for (std::size_t k = 0; k + 3 < n; ++k) {
            ScriptInstruction& first = in[k];
            if (first.op == ScriptInstr::ScopeClose && in[k + 1].op == ScriptInstr::Jump) {
                first.op = ScriptInstr::CloseJump;
                first.target = in[k + 1].target;
                continue;
            }
            // The shortest run is variable, variable or number, operator. The loop bound asks for
            // one more instruction, which decides the tail.
            if (first.op != ScriptInstr::PushVariable || !isBinary(in[k + 2].op)) continue;
            const ScriptInstruction& second = in[k + 1];
            if (second.op == ScriptInstr::PushVariable) {
                // The first variable stays in id; count carries the id of the second one, not a
                // number of things.
                first.count = second.id;
            } else if (second.op == ScriptInstr::PushNumber) {
                first.number = second.number;
            } else {
                continue;
            }
            // The tail says what becomes of the operator's value: left on the stack, moved to the
            // result, tested by a jump, or assigned. Without a ToResult right after the operator
            // it stays a push.
            std::uint8_t tail = kTailPush;
            if (in[k + 3].op == ScriptInstr::ToResult && k + 4 < n) {
                const ScriptInstruction& next = in[k + 4];
                tail = kTailResult;
                if (next.op == ScriptInstr::JumpIfFalse) {
                    // A ScopeOpen after the jump is the path taken when the test holds, so it gets
                    // a tail of its own.
                    tail = k + 5 < n && in[k + 5].op == ScriptInstr::ScopeOpen ? kTailTestOpen : kTailTest;
                    first.target = next.target;
                } else if (next.op == ScriptInstr::Assign && next.b == kNoComponent) {
                    tail = kTailAssign;
                    // In this form target is the id of the assigned variable, not an instruction
                    // index, and b is the assignment's operator byte.
                    first.target = next.id;
                    first.b = next.a;
                }
            }
            ScriptInstr base =
                second.op == ScriptInstr::PushVariable ? ScriptInstr::VarVarBinary : ScriptInstr::VarNumberBinary;
            std::uint8_t oper = std::uint8_t(in[k + 2].op) - std::uint8_t(ScriptInstr::Multiply);
            // The fused forms lie in blocks of kBinaryOperators, one block for each tail, in
            // operator order within a block. For "i < 10" followed by a jump, oper is 5 and the
            // form is VarNumberBinary + kTailTest * kBinaryOperators + 5. As oper reaches 13 with
            // Pop, a block needs at least 14 places.
            first.op = ScriptInstr(std::uint8_t(base) + tail * kBinaryOperators + oper);
            if (second.op == ScriptInstr::PushNumber) first.divisor = wholeDivisor(second.number);
        }
    }

    // Marks the number pushes that run with the operator, ToResult and
    // JumpIfFalse after them (see NumberTest). Only the push changes.
    void fuseNumberTests() {
        std::vector<ScriptInstruction>& in = fn_.instrs;
        const std::size_t n = in.size();
        for (std::size_t k = 0; k + 4 < n; ++k) {
            ScriptInstruction& push = in[k];
            const ScriptInstr oper = in[k + 1].op;
            // The left operand is already on the stack here, for instance a call's result. Pop is
            // left out although isBinary accepts it.
            if (push.op != ScriptInstr::PushNumber || !isBinary(oper) || oper == ScriptInstr::Pop ||
                in[k + 2].op != ScriptInstr::ToResult || in[k + 3].op != ScriptInstr::JumpIfFalse)
                continue;
            push.op = ScriptInstr::NumberTest;
            // The operator is kept as its distance from Multiply. In "% 2" before a jump, a is 2
            // for Modulo and divisor is 2.
            push.a = std::uint8_t(std::uint8_t(oper) - std::uint8_t(ScriptInstr::Multiply));
            push.target = in[k + 3].target;
            // 1 when a ScopeOpen follows the jump.
            push.b = in[k + 4].op == ScriptInstr::ScopeOpen ? 1 : 0;
            push.divisor = wholeDivisor(push.number);
        }
    }

    static bool isCall(ScriptInstr op) { return op == ScriptInstr::CallVariable || op == ScriptInstr::CallSelf; }

    // The fused form that pushes variable <operator> number.
    static ScriptInstr pushOf(ScriptInstr oper) {
        // Must use the same arithmetic as fuseRuns, or the sums fused there would no longer be
        // recognised.
        return ScriptInstr(std::uint8_t(ScriptInstr::VarNumberBinary) + kTailPush * kBinaryOperators +
                           (std::uint8_t(oper) - std::uint8_t(ScriptInstr::Multiply)));
    }
    static bool isSumPush(ScriptInstr op) { return op == pushOf(ScriptInstr::Add) || op == pushOf(ScriptInstr::Subtract); }

    // Marks the call starts that run with their argument push and call (see
    // CallNoArgs). Only the call start changes.
    void fuseCalls() {
        std::vector<ScriptInstruction>& in = fn_.instrs;
        const std::size_t n = in.size();
        for (std::size_t k = 0; k + 2 < n; ++k) {
            ScriptInstruction& start = in[k];
            if (start.op != ScriptInstr::CallBegin) continue;
            const ScriptInstruction& next = in[k + 1];
            // In each of the forms below target is the index of the call instruction itself, from
            // which the call's names can still be read.
            if (isCall(next.op)) {
                start.op = ScriptInstr::CallNoArgs;
                start.target = std::uint32_t(k + 1);
            } else if (isCall(in[k + 2].op) && next.op == ScriptInstr::PushNumber) {
                start.op = ScriptInstr::CallNumberArg;
                start.number = next.number;
                start.target = std::uint32_t(k + 2);
            } else if (isCall(in[k + 2].op) && next.op == ScriptInstr::PushVariable) {
                start.op = ScriptInstr::CallVariableArg;
                start.id = next.id;
                start.target = std::uint32_t(k + 2);
            } else if (k + 4 < n && isCall(in[k + 4].op) && isSumPush(next.op)) {
                start.op = ScriptInstr::CallSumArg;
                start.id = next.id;
                start.number = next.number;
                start.b = next.op == pushOf(ScriptInstr::Subtract) ? 1 : 0;
                start.target = std::uint32_t(k + 4);
            } else {
                continue;
            }
            std::size_t call = start.target;
            // Set only when CallEnd comes directly after the call; otherwise a keeps its default.
            if (call + 1 < n && in[call + 1].op == ScriptInstr::CallEnd)
                start.a = in[call].op == ScriptInstr::CallSelf ? kEndAfterCallOnSelf : kEndAfterCallOnVariable;
        }
    }

    // An instruction whose target is still to be filled in, and the code offset it jumps to.
    struct Patch {
        std::uint32_t instr;
        std::uint32_t offset;
    };

    // Reads a NUL-terminated text at pos; false when the code ends first.
    bool text(std::uint32_t& pos, const char*& out) {
        // A failed read leaves pos where it was; a successful one leaves it just past the NUL. The
        // text is not copied.
        if (pos >= length_) return false;
        const void* nul = std::memchr(code_ + pos, 0, length_ - pos);
        if (!nul) return false;
        out = reinterpret_cast<const char*>(code_ + pos);
        pos = std::uint32_t(static_cast<const std::uint8_t*>(nul) - code_) + 1;
        return true;
    }

    bool byte(std::uint32_t& pos, std::uint8_t& out) {
        if (pos >= length_) return false;
        out = code_[pos++];
        return true;
    }

    // Ids count up from 0 in order of first appearance and equal names share one. Parameters are
    // read before the body, so theirs are the lowest.
    std::uint32_t nameId(const char* name) {
        auto [it, fresh] = ids_.try_emplace(std::string_view(name), std::uint32_t(fn_.names.size()));
        if (fresh) fn_.names.push_back(name);
        return it->second;
    }

    std::uint32_t readParameters(std::uint32_t pos) {
        while (pos < length_ && code_[pos] == script_op::Parameter) {
            std::uint32_t at = pos++;
            std::uint8_t type = 0, marker = 0;
            const char* name = nullptr;
            if (!byte(pos, type) || !byte(pos, marker) || !text(pos, name)) {
                // The fault is kept with the offset of the entry's '['. Returning the code's
                // length makes the body a lone End, so nothing after the broken entry is decoded.
                fn_.paramFault = "parameter entry cut short";
                fn_.paramFaultOffset = at;
                return length_;
            }
            fn_.params.push_back({type, nameId(name)});
        }
        return pos;
    }

    // A jump operand: checked against the code and queued for decoding.
    bool jump(std::uint32_t& pos, ScriptInstruction& in) {
        // The second test catches a sum that wraps around 32 bits.
        if (pos + 4 > length_ || pos + 4 < pos) {
            fault(in, "jump operand cut short");
            return false;
        }
        std::uint32_t target = readScriptU32(code_ + pos);
        pos += 4;
        // A target equal to the length is allowed and leads to the End instruction.
        if (target > length_) {
            fault(in, "jump outside the code");
            return false;
        }
        // The instruction is appended only after decodeOne returns, so the list's present size is
        // the index it will get. Nothing may be appended in between.
        patches_.push_back({std::uint32_t(fn_.instrs.size()), target});
        pending_.push_back(target);
        return true;
    }

    // The reason is kept as a pointer, so it has to be a string literal or live as long as the
    // function.
    void fault(ScriptInstruction& in, const char* why) {
        in.op = ScriptInstr::Fault;
        in.text = why;
    }

    // Only the first character counts; an empty text gives kBadComponent.
    static std::uint8_t component(const char* member) {
        switch (member[0]) {
        case 'x': return 0;
        case 'y': return 1;
        case 'z': return 2;
        case 'w': return 3;
        default: return kBadComponent;
        }
    }

    // Decodes one instruction at pos (which holds an opcode that is not a
    // no-op) and moves pos past its operands.
    ScriptInstruction decodeOne(std::uint32_t& pos) {
        ScriptInstruction in;
        std::uint32_t at = pos;
        // Moving past the opcode even when its operands turn out broken is what guarantees that
        // decodeFrom gets on. After a fault, decoding goes on from wherever pos was left.
        std::uint8_t op = code_[pos++];
        const char* s = nullptr;
        std::uint8_t b = 0;
        in.offset = at;
        switch (op) {
        case script_op::Stop: in.op = ScriptInstr::Stop; break;
        case script_op::PushNumber:
            if (!text(pos, s)) return fault(in, "number without its end"), in;
            in.op = ScriptInstr::PushNumber;
            // Text that does not start with a number gives 0.
            in.number = float(std::strtod(s, nullptr));
            break;
        case script_op::PushVariable:
            if (!text(pos, s)) return fault(in, "name without its end"), in;
            in.op = ScriptInstr::PushVariable;
            in.id = nameId(s);
            break;
        case script_op::PushString:
            if (!text(pos, s)) return fault(in, "text without its end"), in;
            in.op = ScriptInstr::PushString;
            in.text = s;
            break;
        case script_op::CallBegin: in.op = ScriptInstr::CallBegin; break;
        case script_op::CallEnd: in.op = ScriptInstr::CallEnd; break;
        case script_op::Spawn:
            // The byte after the spawn opcode must be one of the two call opcodes; the rest has
            // the layout of an ordinary call.
            if (!byte(pos, b) || (b != script_op::CallVariable && b != script_op::CallSelf))
                return fault(in, "thread call without its call"), in;
            decodeCall(pos, b, true, in);
            break;
        case script_op::CallVariable:
        case script_op::CallSelf: decodeCall(pos, op, false, in); break;
        case script_op::ToResult: in.op = ScriptInstr::ToResult; break;
        case script_op::ScopeOpen: in.op = ScriptInstr::ScopeOpen; break;
        case script_op::ScopeClose: in.op = ScriptInstr::ScopeClose; break;
        case script_op::Break: in.op = ScriptInstr::Break; break;
        case script_op::Continue: in.op = ScriptInstr::Continue; break;
        case script_op::Jump:
            // The opcode is set only on success, because jump has already turned the instruction
            // into a Fault otherwise.
            if (jump(pos, in)) in.op = ScriptInstr::Jump;
            break;
        case script_op::JumpIfFalse:
            if (jump(pos, in)) in.op = ScriptInstr::JumpIfFalse;
            break;
        case script_op::SetBreak:
            if (jump(pos, in)) in.op = ScriptInstr::SetBreak;
            break;
        case script_op::SetContinue:
            if (jump(pos, in)) in.op = ScriptInstr::SetContinue;
            break;
        case script_op::Sleep: in.op = ScriptInstr::Sleep; break;
        case script_op::Member:
            if (!text(pos, s)) return fault(in, "member without its end"), in;
            in.op = ScriptInstr::Member;
            in.a = component(s);
            break;
        case script_op::Declare: decodeDeclare(pos, in); break;
        case script_op::Assign: decodeAssign(pos, in); break;
        case script_op::Return: in.op = ScriptInstr::Return; break;
        case script_op::Not: in.op = ScriptInstr::Not; break;
        case script_op::DropDead: in.op = ScriptInstr::DropDead; break;
        case script_op::Negate: in.op = ScriptInstr::Negate; break;
        // Only Multiply to Pop arrive here: isNoOp has filtered out the other bytes and the unary
        // operators have their own cases.
        default:
            // Binary operators, in opcode order.
            in.op = ScriptInstr(std::uint8_t(ScriptInstr::Multiply) + (op - script_op::Multiply));
            break;
        }
        return in;
    }

    // Only the variable's name gets an id; the method name goes into text. The marker bytes are
    // read past without a check.
    void decodeCall(std::uint32_t& pos, std::uint8_t form, bool spawn, ScriptInstruction& in) {
        std::uint8_t marker = 0;
        const char* var = nullptr;
        const char* method = nullptr;
        if (form == script_op::CallVariable) {
            if (!byte(pos, marker) || !text(pos, var)) return fault(in, "call without its names");
            in.id = nameId(var);
        }
        if (!byte(pos, marker) || !text(pos, method)) return fault(in, "call without its names");
        // The kept copy lets the callee's dispatch know the name by its address.
        const char* kept = v_ScriptKernel_keepName(method);
        in.text = kept ? kept : method;
        if (form == script_op::CallVariable)
            in.op = spawn ? ScriptInstr::SpawnVariable : ScriptInstr::CallVariable;
        else
            in.op = spawn ? ScriptInstr::SpawnSelf : ScriptInstr::CallSelf;
    }

    void decodeDeclare(std::uint32_t& pos, ScriptInstruction& in) {
        std::uint8_t type = 0, b = 0;
        if (!byte(pos, type) || !byte(pos, b)) return fault(in, "declaration cut short");
        // For a declaration target is the start of its ids in declIds. It has no patch, so run
        // leaves it alone.
        in.target = std::uint32_t(fn_.declIds.size());
        std::uint32_t n = 0;
        // b is either the marker before another name or the end of the list. Type 1 with the names
        // "a" and "b" gives a = 1 and count = 2; an end right after the type gives count 0.
        while (b != script_op::ListEnd) {
            const char* name = nullptr;
            if (!text(pos, name) || !byte(pos, b)) {
                // Takes back the ids already added, so that declIds holds only those of complete
                // declarations.
                fn_.declIds.resize(in.target);
                return fault(in, "declaration cut short");
            }
            fn_.declIds.push_back(nameId(name));
            ++n;
        }
        in.op = ScriptInstr::Declare;
        in.a = type;
        in.count = n;
    }

    void decodeAssign(std::uint32_t& pos, ScriptInstruction& in) {
        std::uint8_t marker = 0;
        const char* name = nullptr;
        if (!byte(pos, marker) || !text(pos, name)) return fault(in, "assignment cut short");
        in.id = nameId(name);
        in.b = kNoComponent;
        // A member or operator byte directly after the name belongs to the assignment and is
        // consumed here, member first. Left in place, the member would become an instruction of
        // its own.
        if (pos < length_ && code_[pos] == script_op::Member) {
            const char* member = nullptr;
            ++pos;
            if (!text(pos, member)) return fault(in, "assignment cut short");
            in.b = component(member);
        }
        // The assignment opcode itself stands for a plain assignment without an operator byte.
        in.a = script_op::Assign;
        if (pos < length_ && code_[pos] == script_op::AssignOperator) {
            ++pos;
            if (!byte(pos, in.a)) return fault(in, "assignment cut short");
        }
        in.op = ScriptInstr::Assign;
    }

    // Has to agree with the cases of decodeOne. An opcode missing here would be skipped and its
    // operands read as opcodes. The bytes that only have meaning inside another instruction, such
    // as ListEnd, count as no-ops when met alone.
    static bool isNoOp(std::uint8_t op) {
        switch (op) {
        case script_op::Stop:
        case script_op::PushNumber:
        case script_op::PushVariable:
        case script_op::PushString:
        case script_op::CallBegin:
        case script_op::CallVariable:
        case script_op::CallSelf:
        case script_op::CallEnd:
        case script_op::ToResult:
        case script_op::ScopeOpen:
        case script_op::ScopeClose:
        case script_op::Spawn:
        case script_op::Break:
        case script_op::Continue:
        case script_op::Jump:
        case script_op::JumpIfFalse:
        case script_op::Sleep:
        case script_op::Member:
        case script_op::SetBreak:
        case script_op::SetContinue:
        case script_op::Declare:
        case script_op::Assign:
        case script_op::Return: return false;
        default: return op < script_op::FirstUnary || op > script_op::LastBinary;
        }
    }

    // Decodes the sequence that starts at pos until the code ends or an
    // already decoded offset is reached; returns the index of the
    // instruction that runs first from pos.
    std::uint32_t decodeFrom(std::uint32_t pos) {
        // Take the code 'H' 'A' 'I' ']' decoded from offset 1: 'A' is skipped, 'I' becomes
        // instruction 0, ']' instruction 1 and offset 4 the End, instruction 2. Offsets 1 and 2
        // both map to 0, and 0 is returned.
        std::uint32_t first = kUnseen;
        for (;;) {
            std::uint32_t noOps = pos;
            while (pos < length_ && index_[pos] == kUnseen && isNoOp(code_[pos])) ++pos;
            std::uint32_t here = std::uint32_t(fn_.instrs.size());
            bool done = true;
            if (index_[pos] != kUnseen) {
                // With nothing emitted yet, the caller can simply use the existing instruction.
                if (first == kUnseen) {
                    here = index_[pos];
                } else {
                    // The sequence has run into code that is already decoded and sits elsewhere in
                    // the list, so a Goto keeps the rule that the next instruction in the list
                    // runs next.
                    ScriptInstruction link;
                    link.op = ScriptInstr::Goto;
                    link.target = index_[pos];
                    fn_.instrs.push_back(link);
                }
            } else {
                // Entered before decoding, with the index that the instruction is about to get.
                index_[pos] = here;
                done = pos == length_;
            }
            // Skipped no-op bytes lead to what runs after them.
            for (std::uint32_t o = noOps; o < pos; ++o) index_[o] = here;
            if (first == kUnseen) first = here;
            if (done) {
                // Equal only when the end of the code was reached for the first time; a Goto or a
                // reused index makes here smaller than the size.
                if (here == fn_.instrs.size()) fn_.instrs.push_back(ScriptInstruction());  // End
                return first;
            }
            fn_.instrs.push_back(decodeOne(pos));
        }
    }

    v_ScriptFunction& fn_;
    const std::uint8_t* code_;
    std::uint32_t length_;
    std::vector<std::uint32_t> index_;  // code offset -> instruction index
    // May hold the same offset several times; run checks each one before decoding it.
    std::vector<std::uint32_t> pending_;
    std::vector<Patch> patches_;
    // The keys are views of names inside the function's record copy, not copies of them.
    std::unordered_map<std::string_view, std::uint32_t> ids_;
};

}  // namespace

// Returns null for a record that cannot be split, otherwise a new object that the caller owns. The
// caller's record is not needed afterwards.
v_ScriptFunction* v_ScriptFunction::create(const std::uint8_t* record, std::size_t length) {
    FunctionRecordParts parts;
    // Offsets are 32-bit in the byte code.
    if (length > 0x7FFFFFFFu || !parseFunctionRecord(record, length, parts)) return nullptr;
    v_ScriptFunction* fn = new v_ScriptFunction();
    fn->record_.reset(new std::uint8_t[length]);
    std::memcpy(fn->record_.get(), record, length);
    fn->returnType = parts.returnType;
    // The parts point into the caller's record, so name and code are moved to the same positions
    // in the copy. This must happen before Preparer runs, which takes its code pointer from the
    // function.
    fn->name = reinterpret_cast<const char*>(fn->record_.get() + (parts.name - reinterpret_cast<const char*>(record)));
    fn->code = fn->record_.get() + (parts.code - record);
    fn->codeLength = parts.codeLength;
    Preparer(*fn).run();
    // With a parameter fault the count read so far would be misleading, so all bits are set
    // instead.
    fn->arity = fn->paramFault ? 0xFFFFFFFFu : std::uint32_t(fn->params.size());
    return fn;
}
