/*
 * Cuts a line at its first `#`, splits the rest at blanks and hands the words out through one
 * cursor, at_. The readers return false at the end of the line or on a word of the wrong form,
 * which lets callers chain them and report one message.
 */
#pragma once
// One line of a readable description split into words, read word by word.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace levelkit {

class Line {
public:
    explicit Line(const std::string& text) {
        std::istringstream in(text.substr(0, text.find('#')));
        std::string word;
        while (in >> word) words_.push_back(word);
    }
    bool done() const { return at_ >= words_.size(); }
    bool empty() const { return words_.empty(); }
    // Needs done() to be false, as the index is not checked.
    const std::string& peek() const { return words_[at_]; }
    bool word(std::string& out) {
        if (done()) return false;
        out = words_[at_++];
        return true;
    }
    // A name: one word, or words in double quotes ("Bip01 Head"), joined by
    // single spaces.
    bool name(std::string& out) {
        if (done()) return false;
        if (words_[at_][0] != '"') return word(out);
        std::string joined = words_[at_++].substr(1);
        // `"Bip01 Head"` arrives as two words, so words are taken until one ends in a quote.
        while (joined.empty() || joined.back() != '"') {
            if (done()) return false;
            joined += (joined.empty() ? "" : " ") + words_[at_++];
        }
        joined.pop_back();
        out = joined;
        return true;
    }
    bool take(const char* w) {
        if (done() || words_[at_] != w) return false;
        ++at_;
        return true;
    }
    bool integer(int64_t& out) {
        if (done()) return false;
        const char* s = words_[at_].c_str();
        char* end = nullptr;
        // strtoll reports overflow only through errno, so it is cleared first; base 0 reads 0x10
        // as 16 and 010 as 8.
        errno = 0;
        const long long v = std::strtoll(s, &end, 0);
        if (errno || end == s || *end) return false;
        out = v;
        ++at_;
        return true;
    }
    bool number(double& out) {
        if (done()) return false;
        const char* s = words_[at_].c_str();
        char* end = nullptr;
        out = std::strtod(s, &end);
        if (end == s || *end) return false;
        ++at_;
        return true;
    }
    template <typename T>
    bool intIn(T& out, int64_t low, int64_t high) {
        int64_t v;
        // A number out of range is already consumed, and out keeps its old value.
        if (!integer(v) || v < low || v > high) return false;
        out = T(v);
        return true;
    }
    bool floats(float* out, int count) {
        for (int i = 0; i < count; ++i) {
            double v;
            if (!number(v)) return false;
            out[i] = float(v);
        }
        return true;
    }

private:
    std::vector<std::string> words_;
    size_t at_ = 0;
};

}  // namespace levelkit
