#pragma once
// Where compiled bytes go: the caller's three callbacks, or the newest of a
// stack of memory buffers that let a grammar emit a construct's parts in an
// order other than the source order; and the jump fix-ups of scripts.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/runtime/parse_machine.h"
#include "vorn2/parse.h"

class ArrayIO;

class CompileOutput final : public ParseActionSink {
public:
    static constexpr int kMaxFixups = 64;

    CompileOutput(ParseWriteFn write, ParseTellFn tell, ParseSeekFn seek, void* context);
    ~CompileOutput();
    CompileOutput(const CompileOutput&) = delete;
    CompileOutput& operator=(const CompileOutput&) = delete;

    void run(ParseAction action, int arg, const uint8_t* bytes, size_t count) override;

    void write(const void* bytes, int32_t count);
    void emitWord(uint32_t w);
    int32_t tell();
    void seek(int32_t position);
    void pushOutput();
    void swapOutput(int n);
    void popOutput();
    // Discards every buffer still on the stack.
    void discardBuffers();

private:
    void push(int32_t position);
    int32_t pop();
    void patch(int32_t at);

    ParseWriteFn write_;
    ParseTellFn tell_;
    ParseSeekFn seek_;
    void* context_;
    // Buffers that have been popped, kept for the next push: a script pushes
    // and pops a few for every statement.
    void recycle(std::unique_ptr<ArrayIO> buffer);
    static constexpr size_t kMaxSpare = 32;
    static constexpr int32_t kMaxSpareCapacity = 65536;

    std::vector<std::unique_ptr<ArrayIO>> stack_;
    std::vector<std::unique_ptr<ArrayIO>> spare_;
    int32_t fixups_[kMaxFixups];
    int fixupCount_ = 0;
    int32_t jumpBase_ = 0;
};
