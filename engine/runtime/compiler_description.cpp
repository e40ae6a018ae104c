// Description files (mode 0) and record files (mode 1): both compile to the
// token stream that the description reader walks.
#include "engine/runtime/compiler_lexical.h"
#include "engine/runtime/parse_source.h"

namespace {

using Mark = ParseMachine::Mark;
namespace tok = god_token;

class DescriptionGrammar : public Lexer {
public:
    using Lexer::Lexer;

    // ws* { ( property | object | call ) ws* ! }*
    bool file() {
        ws();
        while (property() || object() || call()) {
            ws();
            m.commit();
        }
        return true;
    }

private:
    // identifier ws* "=" ws* ( number | string | identifier )
    bool property() {
        Mark start = m.mark();
        m.emit(tok::Property);
        if (!identifier(kMaxNameText)) return m.fail(start);
        ws();
        if (!m.match('=')) return m.fail(start);
        ws();
        if (number() || string() || identifier()) return true;
        return m.fail(start);
    }

    // head ws* { property ws* | object ws* | call ws* }* "}"
    bool object() {
        if (m.peek() != '@') return false;
        ParseMachine::Nest nest(m);
        if (!nest.ok()) return false;
        Mark start = m.mark();
        if (!head()) return m.fail(start);
        ws();
        while (property() || object() || call()) ws();
        if (!m.match('}')) return m.fail(start);
        m.emit(tok::ObjectEnd);
        return true;
    }

    // "@" letters ws+ [ string ws* ] "{"
    bool head() {
        Mark start = m.mark();
        m.emit(tok::ObjectStart);
        if (!m.match('@') || !scanLetters(kMaxNameText)) return m.fail(start);
        emitToken(tok::TypeName);
        if (!wsPlus()) return m.fail(start);
        if (string()) ws();
        if (!m.match('{')) return m.fail(start);
        return true;
    }

    // identifier ws* "(" ws* [ argument ws* { "," ws* argument ws* }* ] ")"
    bool call() {
        Mark start = m.mark();
        m.emit(tok::ListStart);
        if (!identifier(kMaxNameText)) return m.fail(start);
        ws();
        if (!m.match('(')) return m.fail(start);
        ws();
        if (argument()) {
            ws();
            for (;;) {
                Mark more = m.mark();
                if (!m.match(',')) break;
                ws();
                if (!argument()) {
                    m.fail(more);
                    break;
                }
                ws();
            }
        }
        if (!m.match(')')) return m.fail(start);
        m.emit(tok::ListEnd);
        return true;
    }

    bool argument() { return identifier() || string() || number(); }
};

class RecordGrammar : public Lexer {
public:
    using Lexer::Lexer;

    // ws* { ( record object | record list ) ws* ! }*
    bool file() {
        ws();
        while (object() || list()) {
            ws();
            m.commit();
        }
        return true;
    }

private:
    // { letter | digit | "_" }+ after the star, into text_.
    bool name() {
        text_.clear();
        for (int c = m.peek(); isIdentifierChar(c); c = m.peek()) {
            if (!grow(c, kMaxNameText)) return false;
            m.advance();
        }
        return !text_.empty();
    }

    // head ws* { object ws* | list ws* }* end
    bool object() {
        if (m.peek() != '*') return false;
        ParseMachine::Nest nest(m);
        if (!nest.ok()) return false;
        Mark start = m.mark();
        if (!head()) return m.fail(start);
        ws();
        while (object() || list()) ws();
        // "}" !
        if (!m.match('}')) return m.fail(start);
        m.emit(tok::ObjectEnd);
        m.commit();
        return true;
    }

    // "*" name ws+ [ index ws* ] "{" !
    bool head() {
        Mark start = m.mark();
        m.emit(tok::ObjectStart);
        if (!m.match('*') || !name()) return m.fail(start);
        emitToken(tok::TypeName);
        if (!wsPlus()) return m.fail(start);
        // The index is a number carried as a string token.
        if (number(tok::String)) ws();
        if (!m.match('{')) return m.fail(start);
        m.commit();
        return true;
    }

    // "*" name ws* [ face values | value list ] !
    bool list() {
        Mark start = m.mark();
        m.emit(tok::ListStart);
        if (!m.match('*') || !name()) return m.fail(start);
        emitToken(tok::Identifier);
        ws();
        if (!faceValues()) valueList();
        m.emit(tok::ListEnd);
        m.commit();
        return m.stopped() == ParseMachine::Stop::None;
    }

    bool value() { return string() || number() || identifier(); }

    // ws* [ "," ] ws*
    void separator() {
        ws();
        m.match(',');
        ws();
    }

    // value { separator value }* [ separator ]
    bool valueList() {
        if (!value()) return false;
        for (;;) {
            Mark more = m.mark();
            separator();
            if (!value()) {
                m.fail(more);
                break;
            }
        }
        separator();
        return true;
    }

    // number ":" ws* "A" ":" ws* number ws+ "B" ... "CA" ":" ws* number ws*
    bool faceValues() {
        Mark start = m.mark();
        if (!number() || !m.match(':')) return m.fail(start);
        static const char* const kLabels[] = {"A", "B", "C", "AB", "BC", "CA"};
        bool first = true;
        for (const char* label : kLabels) {
            if (!first && !wsPlus()) return m.fail(start);
            first = false;
            ws();
            if (!m.matchText(label) || !m.match(':')) return m.fail(start);
            ws();
            if (!number()) return m.fail(start);
        }
        ws();
        return true;
    }
};

}  // namespace

bool parseDescriptionFile(ParseMachine& m, const uint8_t* escapes) {
    return DescriptionGrammar(m, escapes).file();
}

bool parseRecordFile(ParseMachine& m, const uint8_t* escapes) {
    return RecordGrammar(m, escapes).file();
}
