#include "engine/runtime/parse_source.h"

#include <memory>

#include "engine/runtime/generic_io.h"

namespace {
std::unique_ptr<ScriptHeaderMap> gHeaders;
}

ScriptHeaderMap* scriptHeaders() { return gHeaders.get(); }

ScriptHeaderMap& createScriptHeaders() {
    if (!gHeaders) gHeaders = std::make_unique<ScriptHeaderMap>();
    return *gHeaders;
}

void clearScriptHeaders() { gHeaders.reset(); }

int LineReader::nextByte() {
    if (blockPos_ < blockUsed_) return block_[blockPos_++];
    if (ended_) return -1;
    int32_t count = 0;
    input_.read(block_, int32_t(sizeof block_), &count);
    if (count <= 0) {
        ended_ = true;
        return -1;
    }
    blockUsed_ = count > int32_t(sizeof block_) ? int32_t(sizeof block_) : count;
    blockPos_ = 0;
    return block_[blockPos_++];
}

bool LineReader::hasMore() {
    return blockPos_ < blockUsed_ || (!ended_ && !input_.Eof());
}

LineReader::Result LineReader::read(char* line, int& length) {
    int c = nextByte();
    if (c < 0) return kEnd;
    int used = 0;
    int count = 0;
    bool cut = false;
    bool tooLong = false;
    for (; c >= 0 && c != '\n'; c = nextByte()) {
        if (c == '\r') continue;
        if (count == kMaxSourceLine) {
            tooLong = true;
            continue;
        }
        ++count;
        if (c == 0) cut = true;
        if (!cut) line[used++] = char(c);
    }
    line[used] = '\0';
    length = used;
    return tooLong ? kTooLong : kLine;
}

SourceReader::SourceReader(GenericIO& input, const ScriptHeaderMap* headers, int32_t& lineCounter)
    : lines_(input), headers_(headers), lineCounter_(lineCounter) {
    identifier_.reserve(kMaxIdentifier);
}

int SourceReader::fail() {
    failed_ = true;
    return -1;
}

void SourceReader::reset() {
    state_ = State::Normal;
    lineLength_ = linePos_ = 0;
    current_ = previous_ = putBack_ = -1;
    replay_ = nullptr;
    identifier_.clear();
}

int SourceReader::take() {
    while (linePos_ >= lineLength_) {
        int length = 0;
        LineReader::Result r = lines_.read(line_, length);
        if (r == LineReader::kEnd) return -1;
        ++lineCounter_;
        if (r == LineReader::kTooLong) return fail();
        if (length == 0) continue;
        line_[length] = '\n';
        line_[length + 1] = '\0';
        lineLength_ = length + 1;
        linePos_ = 0;
        if (state_ == State::LineComment) state_ = State::Normal;
    }
    previous_ = current_;
    current_ = (unsigned char)line_[linePos_++];
    return current_;
}

void SourceReader::replaceIdentifier() {
    auto found = headers_->find(identifier_);
    if (found == headers_->end()) {
        replay_ = identifier_.data();
        replayLength_ = identifier_.size();
        replayPos_ = 0;
        return;
    }
    // A chain without a cycle visits every name at most once.
    const std::string* value = &found->second;
    size_t steps = 0;
    for (auto next = headers_->find(*value); next != headers_->end(); next = headers_->find(*value)) {
        if (++steps >= headers_->size()) {
            fail();
            return;
        }
        value = &next->second;
    }
    replay_ = value->data();
    replayLength_ = value->size();
    replayPos_ = 0;
}

int SourceReader::next() {
    for (;;) {
        if (failed_) return -1;
        if (replay_) {
            if (replayPos_ < replayLength_) return (unsigned char)replay_[replayPos_++];
            replay_ = nullptr;
        }
        int c;
        if (putBack_ >= 0) {
            // The character that ended an identifier, read again as normal.
            c = putBack_;
            putBack_ = -1;
        } else {
            c = take();
            if (c < 0) return -1;
        }
        switch (state_) {
        case State::Normal:
            if (isIdentifierStart(c)) {
                if (!headers_) {
                    state_ = State::Identifier;
                    identifier_.assign(1, char(c));
                    return c;
                }
                identifier_.assign(1, char(c));
                // Every line ends with a line feed, so an identifier never
                // spans lines.
                for (int d = take(); d >= 0; d = take()) {
                    if (!isIdentifierChar(d)) {
                        putBack_ = d;
                        break;
                    }
                    if (identifier_.size() == size_t(kMaxIdentifier)) return fail();
                    identifier_.push_back(char(d));
                }
                replaceIdentifier();
                continue;
            }
            if (c == '"' && previous_ != '\\') {
                state_ = State::String;
                return c;
            }
            if (c == '/') {
                int d = peekLine();
                if (d == '*' || d == '/') {
                    take();
                    state_ = d == '*' ? State::BlockComment : State::LineComment;
                    continue;
                }
            }
            return c;
        case State::Identifier:
            // Without headers the character that ends an identifier passes
            // through unexamined.
            if (isIdentifierChar(c)) {
                if (identifier_.size() == size_t(kMaxIdentifier)) return fail();
                identifier_.push_back(char(c));
                return c;
            }
            state_ = State::Normal;
            return c;
        case State::BlockComment:
            if (c == '*' && peekLine() == '/') {
                take();
                state_ = State::Normal;
            }
            continue;
        case State::LineComment:
            if (c == '\n') state_ = State::Normal;
            continue;
        case State::String:
            if (c == '"' && previous_ != '\\') state_ = State::Normal;
            return c;
        }
    }
}
