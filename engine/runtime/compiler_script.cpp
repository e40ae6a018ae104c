// Scripts (mode 2): one byte-code record per function.
#include <bit>

#include "engine/runtime/compiler_lexical.h"
#include "engine/runtime/parse_source.h"
#include "engine/runtime/script_bytecode.h"

namespace {

using Mark = ParseMachine::Mark;
namespace op = script_op;

struct BinaryLevel {
    const char* text;
    uint8_t opcode;
};
// Loosest first; every operator has a level of its own.
constexpr BinaryLevel kLevels[] = {
    {"||", op::Or},       {"&&", op::And},  {"!=", op::NotEquals},    {"==", op::Equals},
    {">=", op::GreaterEqual}, {">", op::Greater}, {"<=", op::LessEqual}, {"<", op::Less},
    {"-", op::Subtract},  {"+", op::Add},   {"%", op::Modulo},        {"/", op::Divide},
    {"*", op::Multiply},
};
constexpr int kLevelCount = int(sizeof kLevels / sizeof kLevels[0]);

// For each character, the levels whose operator begins with it, one bit
// per level.
struct OperatorStarts {
    uint16_t levels[256] = {};
    constexpr OperatorStarts() {
        for (int l = 0; l < kLevelCount; ++l) levels[(unsigned char)kLevels[l].text[0]] |= uint16_t(1u << l);
    }
};
constexpr OperatorStarts kOperatorStarts;

// The levels of `c` from `level` up to, not including, `below`.
inline unsigned levelsOf(int c, int level, int below) {
    if (c < 0) return 0;
    return kOperatorStarts.levels[c] & ((1u << below) - 1u) & ~((1u << level) - 1u);
}

struct TypeWord {
    const char* text;
    uint8_t code;
};
constexpr TypeWord kReturnTypes[] = {{"void", script_type::None},
                                     {"float", script_type::Number},
                                     {"string", script_type::String},
                                     {"HANDLE", script_type::Handle},
                                     {"vector", script_type::Vector}};

struct CompoundOperator {
    const char* text;
    uint8_t opcode;
};
constexpr CompoundOperator kCompound[] = {
    {"*=", op::Multiply}, {"/=", op::Divide}, {"%=", op::Modulo}, {"+=", op::Add}, {"-=", op::Subtract}};

class ScriptGrammar : public Lexer {
public:
    using Lexer::Lexer;

    // { function ! }* ws* !
    bool file() {
        while (function()) m.commit();
        ws();
        m.commit();
        return true;
    }

private:
    // The jump fix-up stack holds 64 positions: one per function, three per
    // open while loop and one per open if statement. Deeper nesting is an
    // error while parsing, before any fix-up runs.
    class Fixups {
    public:
        Fixups(ScriptGrammar& g, int n) : g_(g), n_(n) {
            if (g.fixups_ + n > 64) {
                g.m.error();
                n_ = 0;
            }
            g_.fixups_ += n_;
        }
        ~Fixups() { g_.fixups_ -= n_; }
        bool ok() const { return n_ != 0; }

    private:
        ScriptGrammar& g_;
        int n_;
    };

    void emitOp(uint8_t b) { m.emit(b); }

    int fixups_ = 0;

    // The first character after white space at the current position, taking
    // nothing. Every level of the binary operators asks for it after an
    // operand, so the answer is kept for the position.
    int nextAfterSpace() {
        Mark here = m.mark();
        if (here.pos == spacePos_ && here.epoch == spaceEpoch_) return spaceChar_;
        ws();
        int c = m.peek();
        m.fail(here);
        spacePos_ = here.pos;
        spaceEpoch_ = here.epoch;
        spaceChar_ = c;
        return c;
    }
    size_t spacePos_ = size_t(-1);
    uint32_t spaceEpoch_ = 0;
    int spaceChar_ = -1;

    bool typeCode(bool allowVoid) {
        for (const TypeWord& t : kReturnTypes) {
            if (!allowVoid && t.code == script_type::None) continue;
            if (m.matchText(t.text)) {
                m.emit(t.code);
                return true;
            }
        }
        return false;
    }

    // (jump base = 0; 'J'; reserveJump) ws* type ws+ name (jump base = here;
    // 'H') ws* "(" [ parameter { ws* "," parameter }* ] ")" ws* "{" ws*
    // { statement }* ws* "}" 'I' (jump base = 0) ']' resolveJump
    bool function() {
        Fixups fixups(*this, 1);
        if (!fixups.ok()) return false;
        Mark start = m.mark();
        m.action(ParseAction::JumpBaseZero);
        emitOp(op::RecordMarker);
        m.action(ParseAction::ReserveJump);
        ws();
        if (!typeCode(true) || !wsPlus() || !functionName()) return m.fail(start);
        m.action(ParseAction::JumpBaseHere);
        emitOp(op::ScopeOpen);
        ws();
        if (!m.match('(')) return m.fail(start);
        if (parameter()) {
            for (;;) {
                Mark more = m.mark();
                ws();
                if (!m.match(',') || !parameter()) {
                    m.fail(more);
                    break;
                }
            }
        }
        if (!m.match(')')) return m.fail(start);
        ws();
        if (!m.match('{')) return m.fail(start);
        ws();
        while (statement()) {
        }
        ws();
        if (!m.match('}')) return m.fail(start);
        emitOp(op::ScopeClose);
        m.action(ParseAction::JumpBaseZero);
        emitOp(op::Return);
        m.action(ParseAction::ResolveJump);
        return true;
    }

    // letters [ ws* "::" ws* letters ]: 0x02, the name, 0x00
    bool functionName() {
        if (!scanLetters(kMaxTokenText)) return false;
        std::string name = text_;
        Mark member = m.mark();
        ws();
        if (m.matchText("::")) {
            ws();
            if (scanLetters(kMaxTokenText)) {
                name += "::";
                name += text_;
                if (name.size() > kMaxTokenText) return m.error();
            } else {
                m.fail(member);
            }
        } else {
            m.fail(member);
        }
        if (m.stopped() != ParseMachine::Stop::None) return false;
        m.emit(kIdentifierMarker);
        m.emit(name.data(), name.size());
        m.emit(uint8_t(0));
        return true;
    }

    // '[' ws* type ws+ identifier
    bool parameter() {
        Mark start = m.mark();
        emitOp(op::Parameter);
        ws();
        if (!typeCode(false) || !wsPlus() || !identifier()) return m.fail(start);
        return true;
    }

    // ws* ( block | simple statement )
    bool statement() {
        ParseMachine::Nest nest(m);
        if (!nest.ok()) return false;
        Mark start = m.mark();
        ws();
        if (block() || simpleStatement()) return true;
        return m.fail(start);
    }

    // 'H' "{" ws* { statement }* ws* "}" 'I'
    bool block() {
        if (m.peek() != '{') return false;
        Mark start = m.mark();
        emitOp(op::ScopeOpen);
        m.advance();
        ws();
        while (statement()) {
        }
        ws();
        if (!m.match('}')) return m.fail(start);
        emitOp(op::ScopeClose);
        return true;
    }

    bool simpleStatement() {
        return empty() || keywordStatement(op::Sleep, "sleep") || whileStatement() || ifStatement() ||
               keywordStatement(op::Break, "break") || keywordStatement(op::Continue, "continue") ||
               returnStatement() || assignment() || expressionStatement() || declaration();
    }

    // ws* ";"
    bool empty() {
        Mark start = m.mark();
        ws();
        if (!m.match(';')) return m.fail(start);
        return true;
    }

    // opcode keyword ws* ";" (sleep, break, continue)
    bool keywordStatement(uint8_t opcode, const char* keyword) {
        Mark start = m.mark();
        emitOp(opcode);
        if (!m.matchText(keyword)) return m.fail(start);
        ws();
        if (!m.match(';')) return m.fail(start);
        return true;
    }

    // 'W' reserveJump 'X' emitNextOffset markLoopStart "while" condition 'G'
    // 'O' reserveJump statement closeLoop resolveJump
    bool whileStatement() {
        if (m.peek() != 'w') return false;
        Fixups fixups(*this, 3);
        if (!fixups.ok()) return false;
        Mark start = m.mark();
        emitOp(op::SetBreak);
        m.action(ParseAction::ReserveJump);
        emitOp(op::SetContinue);
        m.action(ParseAction::EmitNextOffset);
        m.action(ParseAction::MarkLoopStart);
        if (!m.matchText("while") || !condition()) return m.fail(start);
        emitOp(op::ToResult);
        emitOp(op::JumpIfFalse);
        m.action(ParseAction::ReserveJump);
        if (!statement()) return m.fail(start);
        m.action(ParseAction::CloseLoop);
        m.action(ParseAction::ResolveJump);
        return true;
    }

    // "if" condition 'G' 'O' reserveJump statement [ elseJump ws* "else"
    // statement ] resolveJump
    bool ifStatement() {
        if (m.peek() != 'i') return false;
        Fixups fixups(*this, 1);
        if (!fixups.ok()) return false;
        Mark start = m.mark();
        if (!m.matchText("if") || !condition()) return m.fail(start);
        emitOp(op::ToResult);
        emitOp(op::JumpIfFalse);
        m.action(ParseAction::ReserveJump);
        if (!statement()) return m.fail(start);
        Mark otherwise = m.mark();
        m.action(ParseAction::ElseJump);
        ws();
        if (!m.matchText("else") || !statement()) m.fail(otherwise);
        m.action(ParseAction::ResolveJump);
        return m.stopped() == ParseMachine::Stop::None;
    }

    // ws* "(" expression ws* ")"
    bool condition() {
        Mark start = m.mark();
        ws();
        if (!m.match('(') || !expression()) return m.fail(start);
        ws();
        if (!m.match(')')) return m.fail(start);
        return true;
    }

    // "return" ( expression ws* ";" 'G' | ws* ";" ) ']'
    bool returnStatement() {
        Mark start = m.mark();
        if (!m.matchText("return")) return false;
        Mark valued = m.mark();
        bool withValue = false;
        if (expression()) {
            ws();
            withValue = m.match(';');
        }
        if (withValue) {
            emitOp(op::ToResult);
        } else {
            m.fail(valued);
            ws();
            if (!m.match(';')) return m.fail(start);
        }
        emitOp(op::Return);
        return true;
    }

    // target ws* operator expression ws* ";": the value's code and 'G' come
    // first in the output, then the target, so each goes to a buffer of its
    // own and the two are swapped.
    bool assignment() {
        Mark start = m.mark();
        m.action(ParseAction::PushOutput);
        emitOp(op::Assign);
        if (!identifier()) return m.fail(start);
        Mark member = m.mark();
        ws();
        bool hasMember = false;
        if (m.match('.')) {
            ws();
            emitOp(op::Member);
            if (letters()) {
                m.emit(uint8_t(0));
                hasMember = true;
            }
        }
        if (!hasMember) m.fail(member);
        ws();
        if (!m.match('=')) {
            bool found = false;
            for (const CompoundOperator& c : kCompound) {
                if (m.matchText(c.text)) {
                    emitOp(op::AssignOperator);
                    emitOp(c.opcode);
                    found = true;
                    break;
                }
            }
            if (!found) return m.fail(start);
        }
        m.action(ParseAction::PushOutput);
        if (!expression()) return m.fail(start);
        ws();
        if (!m.match(';')) return m.fail(start);
        emitOp(op::ToResult);
        m.action(ParseAction::SwapOutput, 1);
        m.action(ParseAction::PopOutput);
        m.action(ParseAction::PopOutput);
        return true;
    }

    // expression ws* ";" 'G'
    bool expressionStatement() {
        Mark start = m.mark();
        if (!expression()) return false;
        ws();
        if (!m.match(';')) return m.fail(start);
        emitOp(op::ToResult);
        return true;
    }

    // 'Y' type ws+ identifier { ws* "," ws* identifier }* ws* ";" 'Z'
    bool declaration() {
        Mark start = m.mark();
        emitOp(op::Declare);
        if (!typeCode(false) || !wsPlus() || !identifier()) return m.fail(start);
        for (;;) {
            Mark more = m.mark();
            ws();
            if (!m.match(',')) {
                m.fail(more);
                break;
            }
            ws();
            if (!identifier()) {
                m.fail(more);
                break;
            }
        }
        ws();
        if (!m.match(';')) return m.fail(start);
        emitOp(op::ListEnd);
        return true;
    }

    // ws* level 1
    bool expression() {
        Mark start = m.mark();
        ws();
        if (!binary(0)) return m.fail(start);
        return true;
    }

    // operand { ws* operator ws* operand }*, the operator's byte after both
    // operands; the operand is the next tighter level. The levels nest: the
    // first operand of a level is the whole run of every tighter level, so
    // the innermost operand is read once and the levels' operator runs
    // follow it from the tightest out, each only where the next character
    // can begin its operator.
    bool binary(int level) {
        if (level == kLevelCount) return unary();
        if (!unary()) return false;
        for (unsigned pending = levelsOf(nextAfterSpace(), level, kLevelCount); pending;) {
            if (m.stopped() != ParseMachine::Stop::None) return false;
            int at = int(std::bit_width(pending)) - 1;
            operatorsAt(at);
            pending = levelsOf(nextAfterSpace(), level, at);
        }
        return m.stopped() == ParseMachine::Stop::None;
    }

    // { ws* operator ws* operand }* of one level.
    void operatorsAt(int level) {
        const BinaryLevel& l = kLevels[level];
        for (;;) {
            if (nextAfterSpace() != (unsigned char)l.text[0]) break;
            Mark more = m.mark();
            ws();
            if (!m.matchText(l.text)) {
                m.fail(more);
                break;
            }
            ws();
            if (!binary(level + 1)) {
                m.fail(more);
                break;
            }
            emitOp(l.opcode);
        }
    }

    // ws* "!" ws* unary '^' | ws* "~" ws* unary '_' | ws* "-" ws* unary 0x60
    // | postfix
    bool unary() {
        ParseMachine::Nest nest(m);
        if (!nest.ok()) return false;
        Mark start = m.mark();
        ws();
        int c = m.peek();
        uint8_t opcode = c == '!' ? op::Not : c == '~' ? op::DropDead : c == '-' ? op::Negate : 0;
        if (opcode) {
            m.advance();
            ws();
            if (unary()) {
                emitOp(opcode);
                return true;
            }
        }
        m.fail(start);
        return postfix();
    }

    // primary [ 'U' ws* "." ws* letters 0x00 ]
    bool postfix() {
        if (!primary()) return false;
        Mark member = m.mark();
        emitOp(op::Member);
        ws();
        if (m.match('.')) {
            ws();
            if (letters()) {
                m.emit(uint8_t(0));
                return true;
            }
        }
        m.fail(member);
        return m.stopped() == ParseMachine::Stop::None;
    }

    // ws*, then the first of: "(" expression ws* ")", thread call, call,
    // "true", "false", identifier, string, number
    bool primary() {
        Mark start = m.mark();
        ws();
        int c = m.peek();
        if (c == '(') {
            m.advance();
            if (expression()) {
                ws();
                if (m.match(')')) return true;
            }
            return m.fail(start);
        }
        if (call(true) || call(false)) return true;
        // Matched as plain letters: "trueish" leaves "ish" over.
        for (const char* word : {"true", "false"}) {
            if (m.matchText(word)) {
                const uint8_t literal[3] = {op::PushNumber, uint8_t(word[0] == 't' ? '1' : '0'), 0};
                m.emit(literal, 3);
                return true;
            }
        }
        if (identifier() || string() || number()) return true;
        return m.fail(start);
    }

    // [ "thread" ws+ ] ( method call | plain call ). Its name comes first in
    // the text but last in the code: prefix, names and arguments each go to a
    // buffer of their own, reordered to 'C' arguments [prefix] call-opcode
    // names 'F'.
    bool call(bool thread) {
        Mark start = m.mark();
        if (thread) {
            if (!m.matchText("thread") || !wsPlus()) return m.fail(start);
        }
        // Either form needs "->" or "(" after the first name.
        Mark probe = m.mark();
        if (!scanLetters(kMaxTokenText)) return m.fail(start);
        int next = nextAfterSpace();
        m.fail(probe);
        if (next != '-' && next != '(') return m.fail(start);
        m.action(ParseAction::PushOutput);
        if (thread) emitOp(op::Spawn);
        m.action(ParseAction::PushOutput);
        // identifier ws* "->" ws* identifier arguments
        Mark plain = m.mark();
        emitOp(op::CallVariable);
        bool matched = false;
        if (identifier()) {
            ws();
            if (m.matchText("->")) {
                ws();
                if (identifier()) {
                    emitOp(op::CallEnd);
                    m.action(ParseAction::PushOutput);
                    emitOp(op::CallBegin);
                    matched = arguments();
                }
            }
        }
        if (!matched) {
            // identifier arguments
            m.fail(plain);
            emitOp(op::CallSelf);
            if (!identifier()) return m.fail(start);
            emitOp(op::CallEnd);
            m.action(ParseAction::PushOutput);
            emitOp(op::CallBegin);
            if (!arguments()) return m.fail(start);
        }
        m.action(ParseAction::SwapOutput, 2);
        m.action(ParseAction::SwapOutput, 1);
        m.action(ParseAction::PopOutput);
        m.action(ParseAction::PopOutput);
        m.action(ParseAction::PopOutput);
        return true;
    }

    // ws* "(" ws* [ expression ws* { "," ws* expression ws* }* ] ")"
    bool arguments() {
        Mark start = m.mark();
        ws();
        if (!m.match('(')) return m.fail(start);
        ws();
        if (expression()) {
            ws();
            for (;;) {
                Mark more = m.mark();
                if (!m.match(',')) break;
                ws();
                if (!expression()) {
                    m.fail(more);
                    break;
                }
                ws();
            }
        }
        if (!m.match(')')) return m.fail(start);
        return true;
    }
};

}  // namespace

bool parseScript(ParseMachine& m, const uint8_t* escapes) { return ScriptGrammar(m, escapes).file(); }
