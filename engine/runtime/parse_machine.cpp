/*
 * Feeds characters to the grammars and collects their output until it can be run for good. fill()
 * tops up the text when a peek runs out, preferring a run of the source's line to a single
 * character. Positions, steps and bytes all count from the last commit point, so going back to a
 * mark is mostly truncation. commit() hands the steps to the sink, drops the parsed text and
 * raises the epoch, which invalidates older marks.
 */
#include "engine/runtime/parse_machine.h"

#include "engine/runtime/parse_source.h"

ParseMachine::ParseMachine(SourceReader& source, ParseActionSink& sink) : source_(source), sink_(sink) {
    text_.reserve(1024);
}

int ParseMachine::fill() {
    if (stop_ != Stop::None) return -1;
    // The text since the last commit point is bounded: commit here and go on.
    if (taken_ >= kTextBuffer) {
        // A commit would run actions in the middle of a look-ahead, so an open probe is blocked
        // instead.
        if (probing_) {
            blocked_ = true;
            return -1;
        }
        commit();
    }
    if (taken_ == text_.size() && !source_.takeRun(text_)) {
        int c = source_.next();
        if (c < 0) {
            if (source_.failed()) error();
            return -1;
        }
        text_.push_back(char(c));
    }
    return (unsigned char)text_[taken_++];
}

bool ParseMachine::matchRest(const char* literal) {
    Mark m = mark();
    for (const char* p = literal; *p; ++p) {
        if (peek() != (unsigned char)*p) return fail(m);
        ++pos_;
    }
    return true;
}

bool ParseMachine::mayMatchRest(const char* literal) {
    const size_t at = pos_;
    Probe probe(*this);
    bool matched = true;
    for (const char* p = literal; *p; ++p, ++pos_) {
        if (peek() != (unsigned char)*p) {
            matched = false;
            break;
        }
    }
    // The position can be set back directly: a probe does not commit, so the text has not shifted.
    // A blocked probe could not tell, which counts as a possible match.
    pos_ = at;
    return matched || probe.blocked();
}

void ParseMachine::dropSince(const Mark& m) {
    actions_.resize(m.actions);
    bytes_.resize(m.bytes);
    // An Emit that was open at the mark may have grown since: with 3 bytes at the mark and a step
    // now [0, 7), its end returns to 3.
    if (!actions_.empty() && actions_.back().end > m.bytes) actions_.back().end = m.bytes;
}

bool ParseMachine::checkActions() {
    if (actions_.size() > kMaxPendingActions) return error();
    return true;
}

void ParseMachine::emit(const void* bytes, size_t count) {
    if (count == 0) return;
    if (actions_.empty() || actions_.back().action != ParseAction::Emit) {
        actions_.push_back(ParseStep{ParseAction::Emit, 0, bytes_.size(), bytes_.size()});
        if (!checkActions()) return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), p, p + count);
    actions_.back().end = bytes_.size();
}

void ParseMachine::emitToken(uint8_t kind, const char* text, size_t count) {
    if (actions_.empty() || actions_.back().action != ParseAction::Emit) {
        actions_.push_back(ParseStep{ParseAction::Emit, 0, bytes_.size(), bytes_.size()});
        if (!checkActions()) return;
    }
    bytes_.push_back(kind);
    bytes_.insert(bytes_.end(), text, text + count);
    bytes_.push_back(0);
    actions_.back().end = bytes_.size();
}

void ParseMachine::commit() {
    if (stop_ != Stop::None) return;
    sink_.run(actions_.data(), actions_.size(), bytes_.data());
    actions_.clear();
    bytes_.clear();
    text_.erase(0, pos_);
    taken_ -= pos_;
    pos_ = 0;
    ++epoch_;
}

bool ParseMachine::error() {
    // The first reason to stop is kept, so a Backtrack does not turn into an Error.
    if (stop_ == Stop::None) stop_ = Stop::Error;
    return false;
}

void ParseMachine::restart() {
    actions_.clear();
    bytes_.clear();
    // The source drops the rest of its line: so does what was read ahead.
    text_.resize(taken_);
    pos_ = 0;
    stop_ = Stop::None;
    ++epoch_;
}
