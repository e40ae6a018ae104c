#pragma once
// The compiler's character source: source lines, comments, string literals
// and the replacement of identifiers by "#define" headers, one character at a
// time.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class GenericIO;

// Name -> value texts from "#define" lines and symbol translations. Absent
// (null) until the first header operation, and again after clearing: an
// absent table and an empty one read identifiers differently.
using ScriptHeaderMap = std::map<std::string, std::string, std::less<>>;
ScriptHeaderMap* scriptHeaders();
ScriptHeaderMap& createScriptHeaders();
void clearScriptHeaders();

// Character classes of the grammars: ASCII only, a byte above 127 is none.
inline bool isLetterChar(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isDigitChar(int c) { return c >= '0' && c <= '9'; }
inline bool isIdentifierStart(int c) { return isLetterChar(c) || c == '_'; }
inline bool isIdentifierChar(int c) { return isIdentifierStart(c) || isDigitChar(c); }
inline bool isPunctChar(int c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}
inline bool isSpaceChar(int c) { return c == ' ' || (c >= 9 && c <= 13); }

// Longest source line (without its line feed) and longest identifier.
constexpr int kMaxSourceLine = 511;
constexpr int kMaxIdentifier = 255;

// Splits a stream into lines: a line feed ends a line and is dropped, carriage
// returns are dropped, and a NUL ends the line's text (the rest of that line
// is skipped), as a C line buffer would hold it.
class LineReader {
public:
    enum Result { kLine, kEnd, kTooLong };
    explicit LineReader(GenericIO& input) : input_(input) {}
    // Reads the next line into `line` (kMaxSourceLine + 1 bytes at least, NUL
    // added); `length` gets its text length. A line longer than kMaxSourceLine
    // is consumed whole and reported as kTooLong. kEnd when no byte is left.
    Result read(char* line, int& length);
    // True while bytes remain in the stream or in this reader's block.
    bool hasMore();

private:
    int nextByte() { return blockPos_ < blockUsed_ ? block_[blockPos_++] : refill(); }
    int refill();

    GenericIO& input_;
    unsigned char block_[4096];
    int32_t blockUsed_ = 0;
    int32_t blockPos_ = 0;
    bool blockPlain_ = false;  // no carriage return or NUL in the block
    bool ended_ = false;
};

class SourceReader {
public:
    // `lineCounter` is raised by one for every line read. `headers` may be
    // null (no header table).
    SourceReader(GenericIO& input, const ScriptHeaderMap* headers, int32_t& lineCounter);

    // The next character (0..255), or -1 at the end of the source and after
    // an error (a line longer than kMaxSourceLine, an identifier longer than
    // kMaxIdentifier, a cycle of definitions).
    int next();
    // Appends what next() would give, one character at a time, up to the
    // end of the current line or a character that needs the header table
    // or ends in an error; false when it gives nothing. The line counter
    // does not move.
    bool takeRun(std::string& out);
    bool failed() const { return failed_; }
    // True while the stream has characters left.
    bool streamHasMore() { return lines_.hasMore(); }
    // Back to the normal state; the rest of the current line and any replay
    // are dropped.
    void reset();

private:
    enum class State { Normal, Identifier, BlockComment, LineComment, String };
    int take();
    int peekLine() const { return linePos_ < lineLength_ ? (unsigned char)line_[linePos_] : -1; }
    void replaceIdentifier();
    int fail();

    LineReader lines_;
    const ScriptHeaderMap* headers_;
    int32_t& lineCounter_;
    State state_ = State::Normal;
    char line_[kMaxSourceLine + 2];
    int lineLength_ = 0;
    int linePos_ = 0;
    int current_ = -1;
    int previous_ = -1;
    int putBack_ = -1;
    std::string identifier_;     // the identifier read for the header table
    std::size_t identifierLength_ = 0;  // of the identifier passed through without one
    // Replayed text: the identifier itself or a header value.
    const char* replay_ = nullptr;
    size_t replayLength_ = 0;
    size_t replayPos_ = 0;
    bool failed_ = false;
};

