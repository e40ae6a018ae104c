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
        if (m.blocked()) return c;
        spacePos_ = here.pos;
        spaceEpoch_ = here.epoch;
        spaceChar_ = c;
        return c;
    }
    // What nextAfterSpace gave at this position, -2 when it has not looked.
    int knownNextAfterSpace() const {
        return m.mark().pos == spacePos_ && m.mark().epoch == spaceEpoch_ ? spaceChar_ : -2;
    }
    size_t spacePos_ = size_t(-1);
    uint32_t spaceEpoch_ = 0;
    int spaceChar_ = -1;

    // False only where ws* literal would fail without committing; does
    // not move.
    bool mayFollow(const char* literal) {
        Mark here = m.mark();
        bool blocked;
        bool matched;
        {
            ParseMachine::Probe probe(m);
            ws();
            matched = m.mayMatch(literal);
            blocked = probe.blocked();
        }
        m.fail(here);
        return matched || blocked;
    }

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
        std::string name = text_.str();
        Mark member = m.mark();
        ws();
        if (m.matchText("::")) {
            ws();
            if (scanLetters(kMaxTokenText)) {
                name += "::";
                name.append(text_.data(), text_.size());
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

    // The alternatives in order: empty, sleep, while, if, break, continue,
    // return, assignment, expression statement, declaration. Those that
    // cannot match the first character, or the first word and the character
    // after it, are left out: they would fail without reading further.
    bool simpleStatement() {
        const int c = m.peek();
        if (c == ';') return empty();
        if (c == 's' && keywordStatement(op::Sleep, "sleep")) return true;
        if (whileStatement() || ifStatement()) return true;
        if (c == 'b' && keywordStatement(op::Break, "break")) return true;
        if (c == 'c' && keywordStatement(op::Continue, "continue")) return true;
        if (returnStatement()) return true;
        bool mayAssign = true;
        bool mayExpress = true;
        if (isIdentifierStart(c)) lookAtFirstWord(mayAssign, mayExpress);
        if (mayAssign && assignment()) return true;
        if (mayExpress && expressionStatement()) return true;
        return (c == 'f' || c == 's' || c == 'H' || c == 'v') && declaration();
    }

    // A statement that begins with a word: an assignment needs a member,
    // "=" or a compound operator after it; an expression statement needs
    // ";", a call, a member or a binary operator, unless the word is
    // "thread" or the expression's nesting would be too deep (an error).
    void lookAtFirstWord(bool& mayAssign, bool& mayExpress) {
        Mark here = m.mark();
        int next = -1;
        bool thread = false;
        bool blocked;
        {
            ParseMachine::Probe probe(m);
            if (scanLetters(kMaxTokenText)) {
                thread = text_ == "thread";
                next = nextAfterSpace();
            }
            blocked = probe.blocked();
        }
        m.fail(here);
        if (blocked || m.stopped() != ParseMachine::Stop::None) return;
        mayAssign = next == '.' || next == '=' || next == '*' || next == '/' || next == '%' || next == '+' ||
                    next == '-';
        mayExpress = thread || !m.canNest() || next == ';' || next == '(' || next == '.' ||
                     levelsOf(next, 0, kLevelCount) != 0;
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
        if (!m.mayMatch(keyword)) return false;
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
        if (!mayFollow("else")) {
            m.action(ParseAction::ResolveJump);
            return m.stopped() == ParseMachine::Stop::None;
        }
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
        // Without a point next the member fails at once.
        int next = m.takenAfterSpace();
        if (next == -2) next = knownNextAfterSpace();
        if (next >= 0 && next != '.') return true;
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
    // Only a word can begin a call, "true", "false" or an identifier, only
    // a quote a string; anything else can only be a number.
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
        if (isIdentifierStart(c)) {
            if (c == 't' && call(true)) return true;
            if (word()) return true;
        } else if (string() || number()) {
            return true;
        }
        return m.fail(start);
    }

    // call | "true" | "false" | identifier, the word read once: only "->"
    // or "(" after it can make a call, and then the call is tried.
    bool word() {
        Mark before = m.mark();
        int next = -1;
        int after = -1;
        bool blocked;
        {
            ParseMachine::Probe probe(m);
            if (scanLetters(kMaxTokenText)) {
                next = nextAfterSpace();
                if (next == '-' && !probe.blocked()) {
                    // The character after the minus, as the "->" of a call
                    // would read it.
                    Mark at = m.mark();
                    ws();
                    m.advance();
                    after = m.peek();
                    m.fail(at);
                }
            }
            blocked = probe.blocked();
        }
        if (m.stopped() != ParseMachine::Stop::None) return false;
        if (blocked || next == '(' || (next == '-' && after == '>')) {
            m.fail(before);
            return call(false) || literalOrIdentifier();
        }
        // The word has been read: a literal takes its first letters, an
        // identifier all of them.
        if (text_.startsWith("true") || text_.startsWith("false")) {
            m.fail(before);
            return literalOrIdentifier();
        }
        emitToken(god_token::Identifier);
        return true;
    }

    // "true" | "false" | identifier, matched as plain letters: "trueish"
    // leaves "ish" over.
    bool literalOrIdentifier() {
        for (const char* word : {"true", "false"}) {
            if (m.matchText(word)) {
                const uint8_t literal[3] = {op::PushNumber, uint8_t(word[0] == 't' ? '1' : '0'), 0};
                m.emit(literal, 3);
                return true;
            }
        }
        return identifier();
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
        bool matched = false;
        // Without a minus after the name the method form fails at once.
        if (next == '-') {
            emitOp(op::CallVariable);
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
