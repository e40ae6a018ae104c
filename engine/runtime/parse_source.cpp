/*
 * Turns raw script input into the characters the parser sees: comments removed, blank lines
 * skipped and, when a header map is given, identifiers replaced by their values. LineReader cuts
 * the input blocks into lines, and SourceReader runs a small state machine over them. next() gives
 * one character and loads new lines; takeRun() gives as much as it can of the line already loaded.
 * Both share the state, the line position and the last two characters, so they can be called in
 * turn and must treat each character alike.
 */
#include "engine/runtime/parse_source.h"

#include <cstring>
#include <memory>

#include "engine/runtime/generic_io.h"

namespace {
// Null until createScriptHeaders() is called, which keeps a map that already exists. A
// SourceReader works through a plain pointer and replays text straight from the map's values, so a
// map given to a reader has to outlive its use there.
std::unique_ptr<ScriptHeaderMap> gHeaders;

// Characters the normal state passes as they are (all but the starts of
// identifiers, strings and comments, and the NUL after a line), and those
// that go on an identifier.
struct CharClasses {
    bool plain[256] = {};
    bool identifier[256] = {};
    constexpr CharClasses() {
        // Starting at 1 leaves NUL out of both tables, so a scan along a line stops at its
        // terminator without a length check.
        for (int c = 1; c < 256; ++c) {
            bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            identifier[c] = letter || (c >= '0' && c <= '9');
            plain[c] = !letter && c != '"' && c != '/';
        }
    }
};
constexpr CharClasses kCharClasses;
}  // namespace

ScriptHeaderMap* scriptHeaders() { return gHeaders.get(); }

ScriptHeaderMap& createScriptHeaders() {
    if (!gHeaders) gHeaders = std::make_unique<ScriptHeaderMap>();
    return *gHeaders;
}

void clearScriptHeaders() { gHeaders.reset(); }

// The first byte of the new block is consumed by the return, which is why read() steps blockPos_
// back after a refill. Once the input gives nothing, ended_ keeps it from being asked again.
int LineReader::refill() {
    if (ended_) return -1;
    int32_t count = 0;
    input_.read(block_, int32_t(sizeof block_), &count);
    if (count <= 0) {
        ended_ = true;
        return -1;
    }
    blockUsed_ = count > int32_t(sizeof block_) ? int32_t(sizeof block_) : count;
    blockPos_ = 0;
    // Checked once for the whole block, so read() can copy lines out of it without looking for
    // bytes to drop.
    blockPlain_ = !std::memchr(block_, '\r', size_t(blockUsed_)) && !std::memchr(block_, 0, size_t(blockUsed_));
    return block_[blockPos_++];
}

bool LineReader::hasMore() {
    return blockPos_ < blockUsed_ || (!ended_ && !input_.Eof());
}

// Gives one line without its line feed. A last line that lacks the feed still counts as a line;
// kEnd comes only when not one byte is left.
LineReader::Result LineReader::read(char* line, int& length) {
    int c = nextByte();
    if (c < 0) return kEnd;
    --blockPos_;  // the line's bytes are taken from the block below
    if (blockPlain_) {
        // The common case: the whole line in this block, short enough.
        const unsigned char* from = block_ + blockPos_;
        const void* feed = std::memchr(from, '\n', size_t(blockUsed_ - blockPos_));
        int stretch = feed ? int(static_cast<const unsigned char*>(feed) - from) : 0;
        if (feed && stretch <= kMaxSourceLine) {
            std::memcpy(line, from, size_t(stretch));
            line[stretch] = '\0';
            length = stretch;
            blockPos_ += stretch + 1;
            return kLine;
        }
    }
    int used = 0;
    int count = 0;
    bool cut = false;
    bool tooLong = false;
    for (;;) {
        if (blockPos_ == blockUsed_) {
            if (refill() < 0) break;
            --blockPos_;
        }
        // The stretch of this block up to the line feed, copied at once when
        // it holds no carriage return or NUL and fits.
        const unsigned char* from = block_ + blockPos_;
        int avail = blockUsed_ - blockPos_;
        const void* feed = std::memchr(from, '\n', size_t(avail));
        int stretch = feed ? int(static_cast<const unsigned char*>(feed) - from) : avail;
        if (!cut && !tooLong && count + stretch <= kMaxSourceLine && !std::memchr(from, '\r', size_t(stretch)) &&
            !std::memchr(from, 0, size_t(stretch))) {
            std::memcpy(line + used, from, size_t(stretch));
            used += stretch;
            count += stretch;
        } else {
            for (int i = 0; i < stretch; ++i) {
                unsigned char b = from[i];
                if (b == '\r') continue;
                if (count == kMaxSourceLine) {
                    // The rest of an overlong line is still consumed up to its feed, so the
                    // following read starts on a fresh line.
                    tooLong = true;
                    continue;
                }
                ++count;
                // A NUL ends the text, but what follows still counts toward the limit: the bytes
                // a, b, NUL, c, d give "ab" with a count of 5.
                if (b == 0) cut = true;
                if (!cut) line[used++] = char(b);
            }
        }
        blockPos_ += stretch;
        if (feed) {
            ++blockPos_;
            break;
        }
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

// Drops what is left of the current line; reading goes on with the next one. failed_ and the line
// counter are left alone, so a reader that has failed stays failed.
void SourceReader::reset() {
    state_ = State::Normal;
    lineLength_ = linePos_ = 0;
    current_ = previous_ = putBack_ = -1;
    replay_ = nullptr;
    identifier_.clear();
    identifierLength_ = 0;
}

// Empty lines raise the counter but give no character: the lines "a", "", "b" come out as "a\nb\n"
// with the counter up by 3. The line feed is put back here because read() strips it, and the NUL
// behind it stops the scans in takeRun(). An overlong line sets failed_, which tells it from a
// plain end of input.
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

// Sets up the text that next() replays in place of the identifier: the name itself when it is not
// in the map, else its value. A value is followed further only if the whole of it is another name,
// so with A giving B and B giving 7, A becomes 7. Replayed text is not scanned again for names,
// quotes or comments.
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
        // With A giving B and B giving A, the second step reaches the map's size of 2 and the
        // reader fails instead of looping forever.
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

// It does not load a line: next() does that by taking the line's first character, and a later call
// here takes the rest. False means nothing was appended, though a comment may have been passed
// over; the caller then goes on with next().
bool SourceReader::takeRun(std::string& out) {
    if (linePos_ >= lineLength_ || replay_ || putBack_ >= 0 || failed_) return false;
    // The state machine of next(), over the rest of the line at once. What
    // it gives are the line's characters outside comments, so those are
    // appended a stretch at a time; the characters taken last follow from
    // where the run ends.
    const int start = linePos_;
    const std::size_t before = out.size();
    int pos = linePos_;
    int from = pos;  // start of the stretch not yet appended
    State state = state_;
    // The character taken before the one at `at`.
    auto previousOf = [&](int at) { return at > start ? (unsigned char)line_[at - 1] : current_; };
    while (pos < lineLength_) {
        if (state == State::Normal) {
            // The NUL after the line ends the stretch at the latest.
            while (kCharClasses.plain[(unsigned char)line_[pos]]) ++pos;
            if (pos >= lineLength_) break;
        } else if (state == State::Identifier) {
            int run = 0;
            while (kCharClasses.identifier[(unsigned char)line_[pos + run]]) ++run;
            const int room = kMaxIdentifier - int(identifierLength_);
            // Stops just before the first character beyond the limit, with the length at its
            // maximum, so that next() fails on exactly that character after the earlier ones were
            // given.
            if (run > room) {
                pos += room;
                identifierLength_ = std::size_t(kMaxIdentifier);
                goto done;
            }
            identifierLength_ += std::size_t(run);
            pos += run;
            if (pos >= lineLength_) break;
        }
        int c = (unsigned char)line_[pos];
        switch (state) {
        case State::Normal:
            if (isIdentifierStart(c)) {
                // A name that may be replaced has to be collected whole, which is left to next().
                if (headers_) goto done;
                state = State::Identifier;
                identifierLength_ = 1;
            } else if (c == '"' && previousOf(pos) != '\\') {
                state = State::String;
            } else if (c == '/' && pos + 1 < lineLength_ && (line_[pos + 1] == '*' || line_[pos + 1] == '/')) {
                out.append(line_ + from, std::size_t(pos - from));
                state = line_[pos + 1] == '*' ? State::BlockComment : State::LineComment;
                pos += 2;
                continue;
            }
            break;
        case State::Identifier:
            if (isIdentifierChar(c)) {
                if (identifierLength_ == std::size_t(kMaxIdentifier)) goto done;
                ++identifierLength_;
            } else {
                state = State::Normal;
            }
            break;
        case State::BlockComment:
            ++pos;
            if (c == '*' && pos < lineLength_ && line_[pos] == '/') {
                ++pos;
                state = State::Normal;
                from = pos;
            }
            continue;
        case State::LineComment:
            ++pos;
            // The line feed goes with the comment, as in next(): the line "a // b" followed by "c"
            // comes out as "a c\n".
            if (c == '\n') {
                state = State::Normal;
                from = pos;
            }
            continue;
        case State::String:
            if (c == '"' && previousOf(pos) != '\\') state = State::Normal;
            break;
        }
        ++pos;
    }
done:
    // Inside a comment nothing is waiting, since the text before it was appended where the comment
    // began.
    if (state != State::BlockComment && state != State::LineComment) out.append(line_ + from, std::size_t(pos - from));
    // Leaves the last two characters as take() would have, one by one, because the test for a
    // backslash before a quote may look back across the end of the run. An empty run changes
    // neither.
    if (pos - start >= 2) {
        previous_ = (unsigned char)line_[pos - 2];
        current_ = (unsigned char)line_[pos - 1];
    } else if (pos - start == 1) {
        previous_ = current_;
        current_ = (unsigned char)line_[pos - 1];
    }
    linePos_ = pos;
    state_ = state;
    return out.size() != before;
}

// Sources are tried in a fixed order: replayed text first, then the character that ended the
// identifier, then the line. For "N+1" with N giving 12, the replay yields "12", the put back '+'
// follows, and the 1 comes from the line. A string or block comment that is still open at the end
// of a line carries on into the next, as state_ is kept.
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
                    identifierLength_ = 1;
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
                    // An identifier of exactly kMaxIdentifier characters passes; one more fails
                    // before any of it is given out. Without headers, the characters up to the
                    // limit have already been returned by then.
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
                    // Takes the second character of the opening, so the comment state starts
                    // behind it, as in takeRun().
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
                if (identifierLength_ == size_t(kMaxIdentifier)) return fail();
                ++identifierLength_;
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
            // Only an unescaped quote closes the string; comment openings and names inside it pass
            // as plain text.
            if (c == '"' && previous_ != '\\') state_ = State::Normal;
            return c;
        }
    }
}
