#pragma once
// A text of "key value" lines ("//" starts a comment line) that keeps every
// line as it was: only lines that set() touches are rewritten, to the key,
// one blank and the value. The game's "GAME.CFG" is one. Keys match
// ignoring case; the first line of a key wins.
#include <cstddef>
#include <string>
#include <vector>

#include "engine/runtime/shared/ref_string.h"
#include "vorn2/streams.h"

class KeyValueFile {
public:
    static constexpr size_t kMaxWord = 255;  // keys and values

    // Replaces the contents with the stream's lines.
    void load(GenericIORef* stream);
    // Writes every line, each ended by CR LF.
    void save(GenericIORef* stream) const;
    void clear();

    // The value of the key cut to size - 1 characters ("" when absent).
    void get(const char* key, char* buffer, size_t size) const;
    RefString getString(const char* key) const;
    // Rewrites the key's first line, or appends one; a null or empty value
    // removes the key's first line. False, with a log line and nothing
    // changed, for a key or value the line would not give back whole: not
    // a single word of at most kMaxWord characters, or a key that makes
    // the line a comment.
    bool set(const char* key, const char* value);
    void remove(const char* key);

    size_t lineCount() const { return lines_.size(); }
    const std::string& line(size_t i) const { return lines_[i]; }
    size_t entryCount() const { return index_.size(); }

    // Whether the line is a comment: "//" after leading blanks.
    static bool isComment(const std::string& line);
    // The line's key and value words (each cut to kMaxWord characters);
    // false for a comment or a line without a key.
    static bool parseLine(const std::string& line, std::string& key, std::string& value);

private:
    // The position in the index of the key's first entry, or npos.
    size_t find(const char* key) const;

    std::vector<std::string> lines_;
    std::vector<size_t> index_;  // lines that hold an entry, in file order
};
