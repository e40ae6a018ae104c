#include "tvx/framework/key_value_file.h"

#include <cstring>

#include "engine/runtime/shared/text_compare.h"
#include "tvx/framework/stream_lines.h"
#include "vorn2/runtime.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The next blank-delimited word from `at`; false when none is left.
bool nextWord(const std::string& line, size_t& at, std::string& word) {
    while (at < line.size() && isBlank(line[at])) ++at;
    size_t start = at;
    while (at < line.size() && !isBlank(line[at])) ++at;
    word = line.substr(start, at - start);
    return !word.empty();
}

}  // namespace

bool KeyValueFile::isComment(const std::string& line) {
    size_t at = 0;
    while (at < line.size() && isBlank(line[at])) ++at;
    return line.compare(at, 2, "//") == 0;
}

bool KeyValueFile::parseLine(const std::string& line, std::string& key, std::string& value) {
    key.clear();
    value.clear();
    if (isComment(line)) return false;
    size_t at = 0;
    if (!nextWord(line, at, key)) return false;
    nextWord(line, at, value);
    if (key.size() > kMaxWord) key.resize(kMaxWord);
    if (value.size() > kMaxWord) value.resize(kMaxWord);
    return true;
}

void KeyValueFile::clear() {
    lines_.clear();
    index_.clear();
}

void KeyValueFile::load(GenericIORef* stream) {
    clear();
    std::string line, key, value;
    while (readStreamLine(stream, line)) lines_.push_back(line);
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (!parseLine(lines_[i], key, value)) continue;
        index_.push_back(i);
        size_t at = 0;
        std::string word;
        bool longWord = false;
        for (int k = 0; k < 2 && nextWord(lines_[i], at, word); ++k) longWord |= word.size() > kMaxWord;
        if (longWord) slog("^1Line %zu: a word longer than %zu characters is cut", i + 1, kMaxWord);
    }
}

void KeyValueFile::save(GenericIORef* stream) const {
    if (!stream) return;
    // Every byte of a line, a NUL too, and the line end.
    for (const std::string& line : lines_) {
        GenericOI_write(stream, line.data(), int32_t(line.size()));
        GenericOI_write(stream, "\r\n", 2);
    }
}

size_t KeyValueFile::find(const char* key) const {
    if (!key) return std::string::npos;
    std::string k, v;
    for (size_t i = 0; i < index_.size(); ++i)
        if (parseLine(lines_[index_[i]], k, v) && textCompareNoCase(k.c_str(), key) == 0) return i;
    return std::string::npos;
}

void KeyValueFile::get(const char* key, char* buffer, size_t size) const {
    if (!buffer || size < 1) return;
    buffer[0] = '\0';
    size_t at = find(key);
    if (at == std::string::npos) return;
    std::string k, v;
    parseLine(lines_[index_[at]], k, v);
    size_t n = v.size() < size - 1 ? v.size() : size - 1;
    std::memcpy(buffer, v.data(), n);
    buffer[n] = '\0';
}

RefString KeyValueFile::getString(const char* key) const {
    char value[kMaxWord + 1];
    get(key, value, sizeof value);
    return RefString(value);
}

bool KeyValueFile::set(const char* key, const char* value) {
    if (!key) return false;
    if (!value || !*value) {
        remove(key);
        return true;
    }
    // Only a line that reads back as this key and value is written: a
    // longer word would come back cut, a blank would split it.
    const std::string line = std::string(key) + " " + value;
    std::string readKey, readValue;
    if (std::strlen(key) > kMaxWord || std::strlen(value) > kMaxWord || !parseLine(line, readKey, readValue) ||
        readKey != key || readValue != value) {
        slog("^1Setting \"%.32s\" refused: a key and its value are single words of at most %zu characters", key,
             kMaxWord);
        return false;
    }
    size_t at = find(key);
    if (at != std::string::npos) {
        lines_[index_[at]] = line;
        return true;
    }
    lines_.push_back(line);
    index_.push_back(lines_.size() - 1);
    return true;
}

void KeyValueFile::remove(const char* key) {
    size_t at = find(key);
    if (at == std::string::npos) return;
    size_t line = index_[at];
    lines_.erase(lines_.begin() + long(line));
    index_.erase(index_.begin() + long(at));
    for (size_t& i : index_)
        if (i > line) --i;
}
