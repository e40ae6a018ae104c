#pragma once
// Lexical productions shared by the three languages: white space, letters,
// identifiers, numbers and string literals, each emitting its token.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/runtime/parse_machine.h"

// Token texts hold at most 511 characters; names (type, property, call and
// record names) at most 255, as the description reader's buffers do.
constexpr size_t kMaxTokenText = 511;
constexpr size_t kMaxNameText = 255;

// Token kinds of the description and record stream.
namespace god_token {
constexpr uint8_t Number = 0x01;
constexpr uint8_t Identifier = 0x02;
constexpr uint8_t TypeName = 0x03;
constexpr uint8_t String = 0x04;
constexpr uint8_t Property = 0x40;
constexpr uint8_t ObjectStart = 0x41;
constexpr uint8_t ObjectEnd = 0x42;
constexpr uint8_t ListStart = 0x43;
constexpr uint8_t ListEnd = 0x45;
}  // namespace god_token

// A token's text: at most kMaxTokenText characters, which grow() checks
// before it adds one; a character beyond the room is dropped.
class TokenText {
public:
    void clear() { size_ = 0; }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    const char* data() const { return text_; }
    void push_back(char c) {
        if (size_ < sizeof text_) text_[size_++] = c;
    }
    bool startsWith(std::string_view prefix) const { return std::string_view(text_, size_).starts_with(prefix); }
    bool operator==(std::string_view word) const { return std::string_view(text_, size_) == word; }
    std::string str() const { return std::string(text_, size_); }

private:
    char text_[kMaxTokenText];
    size_t size_ = 0;
};

class Lexer {
public:
    Lexer(ParseMachine& machine, const uint8_t* escapes) : m(machine), escapes_(escapes) {}

    // ws*: zero or more of space, tab, line feed, vertical tab, form feed,
    // carriage return. Always matches.
    void ws() { m.skipSpace(); }
    // ws+
    bool wsPlus();
    // A letter or '_', then letters, digits and '_'; emits the characters.
    bool letters(size_t limit = kMaxTokenText);
    // 0x02, the letters, 0x00.
    bool identifier(size_t limit = kMaxTokenText);
    // [sign] (. digits | digits [. digits]): `kind`, the text as written, 0x00.
    bool number(uint8_t kind = god_token::Number);
    // A double-quoted literal: 0x04, the text with escapes resolved, 0x00.
    bool string();

    ParseMachine& m;

protected:
    // Scans letters into text_ without emitting.
    bool scanLetters(size_t limit);
    // Appends to text_; a text beyond `limit` stops the parse with an error.
    bool grow(int c, size_t limit = kMaxTokenText);
    void emitToken(uint8_t kind);

    const uint8_t* escapes_;
    TokenText text_;
};

// The start productions of the three modes; `escapes` maps the character
// after a backslash in a string literal to the byte it stands for.
bool parseDescriptionFile(ParseMachine& m, const uint8_t* escapes);
bool parseRecordFile(ParseMachine& m, const uint8_t* escapes);
bool parseScript(ParseMachine& m, const uint8_t* escapes);
