/*
 * Gathers the characters of words, numbers and string literals in the shared text_ and emits them
 * only once the whole token has been read. Every scan clears text_, so a caller must use the text
 * before scanning again. A mismatch returns false so that the grammar can try another alternative,
 * while a text over its limit stops the whole parse.
 */
#include "engine/runtime/compiler_lexical.h"

#include "engine/runtime/parse_source.h"

bool Lexer::wsPlus() {
    if (!isSpaceChar(m.peek())) return false;
    ws();
    return true;
}

bool Lexer::grow(int c, size_t limit) {
    // Checked before the append because push_back drops a character without room silently, which
    // would emit a shortened token.
    if (text_.size() >= limit) return m.error();
    text_.push_back(char(c));
    return true;
}

bool Lexer::scanLetters(size_t limit) {
    text_.clear();
    int c = m.peek();
    if (!isIdentifierStart(c)) return false;
    do {
        if (!grow(c, limit)) return false;
        m.advance();
        c = m.peek();
    } while (isIdentifierChar(c));
    return true;
}

void Lexer::emitToken(uint8_t kind) {
    m.emitToken(kind, text_.data(), text_.size());
}

// Emits neither a kind byte nor a terminator; a caller that needs the 0x00 adds it.
bool Lexer::letters(size_t limit) {
    if (!scanLetters(limit)) return false;
    m.emit(text_.data(), text_.size());
    return true;
}

bool Lexer::identifier(size_t limit) {
    if (!scanLetters(limit)) return false;
    emitToken(god_token::Identifier);
    return true;
}

bool Lexer::number(uint8_t kind) {
    ParseMachine::Mark start = m.mark();
    text_.clear();
    int c = m.peek();
    if (c == '-' || c == '+') {
        text_.push_back(char(c));
        m.advance();
        c = m.peek();
    }
    auto digits = [&] {
        bool any = false;
        for (int d = m.peek(); isDigitChar(d); d = m.peek()) {
            if (!grow(d)) return false;
            m.advance();
            any = true;
        }
        return any;
    };
    if (c == '.') {
        // Needs no limit check, as at most a sign precedes it.
        text_.push_back('.');
        m.advance();
        if (!digits()) return m.fail(start);
    } else if (isDigitChar(c)) {
        digits();
        ParseMachine::Mark point = m.mark();
        if (m.match('.')) {
            // A point must be followed by a digit, else it is not part of
            // the number.
            if (isDigitChar(m.peek())) {
                if (!grow('.')) return false;
                digits();
            } else {
                // Gives the point back: "12.x" emits "12" and leaves ".x" to be read.
                m.fail(point);
            }
        }
    } else {
        return m.fail(start);
    }
    // The digits() results ignored above may hide an over-long text, which must not be emitted cut
    // short.
    if (m.stopped() != ParseMachine::Stop::None) return false;
    emitToken(kind);
    return true;
}

bool Lexer::string() {
    if (m.peek() != '"') return false;
    ParseMachine::Mark start = m.mark();
    m.advance();
    text_.clear();
    for (;;) {
        int c = m.peek();
        if (c == '"') break;
        if (c == '\\') {
            m.advance();
            int d = m.peek();
            // Input that ends after the backslash gives a negative value, which must not index
            // escapes_.
            if (d < 0) return m.fail(start);
            m.advance();
            // A NUL would end the token's text in the middle and leave the
            // rest of the literal to be read as further tokens or opcodes.
            if (escapes_[d] == 0) return m.error();
            if (!grow(escapes_[d])) return false;
            continue;
        }
        if (!(isLetterChar(c) || isDigitChar(c) || isPunctChar(c) || c == ' ')) return m.fail(start);
        if (!grow(c)) return false;
        m.advance();
    }
    m.advance();
    // An empty literal still emits its token, with no text.
    emitToken(god_token::String);
    return true;
}
