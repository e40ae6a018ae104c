#pragma once
// The backtracking machine under the compiler's grammars.
//
// A production is a function that returns whether it matched. Choices try
// their alternatives in order and keep the first that matches; repetitions
// take as many matches as they can. A production that fails restores the
// mark it took at its start, giving back the characters it read and the
// actions it collected. Actions (output operations) are only collected while
// parsing; they run in source order at a commit point, after which the
// machine cannot go back: restoring a mark taken before the last commit is a
// backtrack across a commit point, which stops the parse with an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SourceReader;

enum class ParseAction : uint8_t {
    Emit,            // the action's bytes
    PushOutput,
    SwapOutput,      // arg: how many buffers below the newest
    PopOutput,
    ReserveJump,
    ResolveJump,
    MarkLoopStart,
    EmitNextOffset,
    CloseLoop,
    ElseJump,
    JumpBaseZero,
    JumpBaseHere,
};

// One collected action; an Emit's bytes are [begin, end) of the bytes
// collected with it.
struct ParseStep {
    ParseAction action;
    int arg;
    size_t begin;
    size_t end;
};

// Runs the actions at commit points.
class ParseActionSink {
public:
    // The actions of one commit point, in order.
    virtual void run(const ParseStep* steps, size_t count, const uint8_t* bytes) = 0;

protected:
    ~ParseActionSink() = default;
};

class ParseMachine {
public:
    // Bounds of one stretch between commit points.
    static constexpr size_t kTextBuffer = 65536;
    static constexpr size_t kMaxPendingActions = 196608;
    // Nesting of recursive productions (objects, statements, expressions).
    static constexpr int kMaxNesting = 200;

    enum class Stop {
        None,
        Backtrack,  // a failure past a commit point
        Error,      // a bound exceeded or the source failed
    };

    struct Mark {
        size_t pos;
        size_t actions;
        size_t bytes;
        uint32_t epoch;
    };

    ParseMachine(SourceReader& source, ParseActionSink& sink);

    // The character at the current position (0..255), or -1 at the end of the
    // source and once the parse has stopped.
    int peek() {
        if (pos_ < taken_) return (unsigned char)text_[pos_];
        if (taken_ < text_.size() && taken_ < kTextBuffer && stop_ == Stop::None)
            return (unsigned char)text_[taken_++];
        return fill();
    }
    void advance() { ++pos_; }
    // Advances over at most `most` characters for which `take` holds and
    // gives the character where it stopped (peeked, -1 at the end): the same
    // characters are taken as by peeking one at a time, but the text read
    // ahead is looked at in place.
    template <typename Take>
    int skipRun(Take take, size_t most = size_t(-1)) {
        const size_t last = most > size_t(-1) - pos_ ? size_t(-1) : pos_ + most;
        for (;;) {
            size_t end = readableEnd();
            if (end > last) end = last;
            const char* text = text_.data();
            while (pos_ < end && take((unsigned char)text[pos_])) ++pos_;
            if (pos_ < end) {
                if (pos_ >= taken_) taken_ = pos_ + 1;
                return (unsigned char)text[pos_];
            }
            if (pos_ > taken_) taken_ = pos_;
            int c = peek();
            if (pos_ == last || !take(c)) return c;
            ++pos_;
        }
    }
    // Skips white space (space, tab, line feed, vertical tab, form feed,
    // carriage return). The grammars ask for it before almost every token,
    // mostly where there is none, so that stays inline.
    void skipSpace() {
        if (pos_ < taken_ && !isSpace((unsigned char)text_[pos_])) return;
        skipRun(isSpace);
    }
    bool match(char c) {
        if (peek() != (unsigned char)c) return false;
        ++pos_;
        return true;
    }
    // All of `literal` or nothing.
    bool matchText(const char* literal) {
        if (peek() != (unsigned char)literal[0]) return false;
        return matchRest(literal);
    }

    // The first character after white space where that has been taken
    // already, else -2.
    int takenAfterSpace() const {
        size_t at = pos_;
        while (at < taken_ && isSpace((unsigned char)text_[at])) ++at;
        return at < taken_ ? (unsigned char)text_[at] : -2;
    }
    // False only where matchText(literal) would fail without committing;
    // reads what it would read and does not move.
    bool mayMatch(const char* literal) {
        if (peek() != (unsigned char)literal[0]) return false;
        return mayMatchRest(literal);
    }

    Mark mark() const { return Mark{pos_, actions_.size(), bytes_.size(), epoch_}; }
    // Gives back everything since the mark; always false, so that a failing
    // production can `return fail(m)`.
    bool fail(const Mark& m) {
        if (stop_ != Stop::None) return false;
        if (m.epoch != epoch_) {
            stop_ = Stop::Backtrack;
            return false;
        }
        pos_ = m.pos;
        if (actions_.size() != m.actions || bytes_.size() != m.bytes) dropSince(m);
        return false;
    }

    void emit(uint8_t byte) {
        if (!actions_.empty() && actions_.back().action == ParseAction::Emit) {
            bytes_.push_back(byte);
            actions_.back().end = bytes_.size();
        } else {
            emit(&byte, 1);
        }
    }
    void emit(const void* bytes, size_t count);
    // `kind`, the text and a NUL.
    void emitToken(uint8_t kind, const char* text, size_t count);
    void action(ParseAction a, int arg = 0) {
        actions_.push_back(ParseStep{a, arg, bytes_.size(), bytes_.size()});
        if (actions_.size() > kMaxPendingActions) error();
    }
    // Runs the pending actions and forgets the text before the position.
    void commit();

    Stop stopped() const { return stop_; }
    // Stops the parse with an error; always false.
    bool error();
    // Drops the pending actions and starts again at the first character
    // after the last commit point (after a backtrack across it).
    void restart();

    // While a probe is open, taking a character that would commit (the text
    // since the last commit point is full) gives -1 instead and blocks the
    // probe. A grammar looks ahead in a probe to leave out alternatives that
    // cannot match; where it is blocked, it tries them all, so that the
    // commit comes where it would have come without the probe.
    class Probe {
    public:
        explicit Probe(ParseMachine& m) : m_(m), outerProbing_(m.probing_), outerBlocked_(m.blocked_) {
            m.probing_ = true;
            m.blocked_ = false;
        }
        ~Probe() {
            m_.probing_ = outerProbing_;
            m_.blocked_ = m_.blocked_ || outerBlocked_;
        }
        Probe(const Probe&) = delete;
        Probe& operator=(const Probe&) = delete;
        bool blocked() const { return m_.blocked_; }

    private:
        ParseMachine& m_;
        bool outerProbing_;
        bool outerBlocked_;
    };
    bool blocked() const { return probing_ && blocked_; }

    // Whether one more level of nesting is allowed.
    bool canNest() const { return depth_ < kMaxNesting; }

    // Counts nesting of a recursive production; too deep is an error.
    class Nest {
    public:
        explicit Nest(ParseMachine& m) : m_(m), ok_(++m.depth_ <= kMaxNesting) {
            if (!ok_) m.error();
        }
        ~Nest() { --m_.depth_; }
        bool ok() const { return ok_; }

    private:
        ParseMachine& m_;
        bool ok_;
    };

private:
    static bool isSpace(int c) { return c == ' ' || (c >= 9 && c <= 13); }
    int fill();
    // The end of the text that peek gives without reading the source or
    // committing.
    size_t readableEnd() const {
        if (stop_ != Stop::None) return taken_;
        size_t ahead = text_.size() < kTextBuffer ? text_.size() : kTextBuffer;
        return ahead > taken_ ? ahead : taken_;
    }
    bool matchRest(const char* literal);
    bool mayMatchRest(const char* literal);
    bool checkActions();
    void dropSince(const Mark& m);

    SourceReader& source_;
    ParseActionSink& sink_;
    // Characters taken since the last commit point: the first taken_ of
    // text_. The rest is read ahead from the source's current line, one
    // stretch at a time, and taken from here as the grammar peeks at them;
    // what a backtrack would drop with the rest of the line goes with it.
    std::string text_;
    size_t taken_ = 0;
    size_t pos_ = 0;
    std::vector<ParseStep> actions_;
    std::vector<uint8_t> bytes_;
    uint32_t epoch_ = 0;
    int depth_ = 0;
    Stop stop_ = Stop::None;
    bool probing_ = false;
    bool blocked_ = false;
};
