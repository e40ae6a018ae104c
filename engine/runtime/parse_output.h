#pragma once
// Where compiled bytes go: the caller's three callbacks, or the newest of a
// stack of memory buffers that let a grammar emit a construct's parts in an
// order other than the source order; and the jump fix-ups of scripts.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/runtime/parse_machine.h"
#include "vorn2/parse.h"

class CompileOutput final : public ParseActionSink {
public:
    static constexpr int kMaxFixups = 64;

    CompileOutput(ParseWriteFn write, ParseTellFn tell, ParseSeekFn seek, void* context);

    void run(const ParseStep* steps, size_t count, const uint8_t* bytes) override;

    void write(const void* bytes, int32_t count);
    void emitWord(uint32_t w);
    int32_t tell();
    void seek(int32_t position);
    void pushOutput();
    void swapOutput(int n);
    void popOutput();

private:
    // Bytes in memory and a write position. A seek may go past the end; a
    // write there leaves zeros in the gap. The store is kept from one use
    // to the next.
    struct Buffer {
        std::vector<uint8_t> store;
        int32_t used = 0;
        int32_t position = 0;
        void write(const uint8_t* from, int32_t count) {
            int64_t end = int64_t(position) + count;
            if (end > int64_t(store.size()) && !grow(end)) return;
            uint8_t* to = store.data();
            if (position > used) std::memset(to + used, 0, size_t(position - used));
            std::memcpy(to + position, from, size_t(count));
            position = int32_t(end);
            if (position > used) used = position;
        }
        bool grow(int64_t end);
        void clear() { used = position = 0; }
    };

    void step(ParseAction action, int arg, const uint8_t* bytes, size_t count);
    // Hands the caller what is waiting for it.
    void flush();
    void push(int32_t position);
    int32_t pop();
    void patch(int32_t at);

    ParseWriteFn write_;
    ParseTellFn tell_;
    ParseSeekFn seek_;
    void* context_;
    // The first depth_ buffers are the stack; those after it are kept for
    // the next push: a script pushes and pops a few for every statement.
    std::vector<Buffer> buffers_;
    size_t depth_ = 0;
    // Bytes for the caller, handed over in one write before the caller's
    // position is asked for or moved, and at the end of every commit.
    Buffer pending_;
    int32_t fixups_[kMaxFixups];
    int fixupCount_ = 0;
    int32_t jumpBase_ = 0;
};
