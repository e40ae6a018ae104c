#pragma once
// A memory sink behind the compiler's three output callbacks, for the tests,
// the benchmarks and the fuzz targets. A negative count or a seek outside
// what was written is a fault of the compiler: it ends the process, so that
// a test fails and a fuzzer reports it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn2/parse.h"
#include "vorn2/script.h"

struct MemorySink {
    std::string data;
    int32_t pos = 0;

    static void write(void* c, const void* bytes, int32_t count) {
        auto* s = static_cast<MemorySink*>(c);
        if (count < 0) std::abort();
        if (size_t(s->pos) + size_t(count) > s->data.size()) s->data.resize(size_t(s->pos) + size_t(count));
        if (count > 0) std::memcpy(&s->data[size_t(s->pos)], bytes, size_t(count));
        s->pos += count;
    }
    static int32_t tell(void* c) { return static_cast<MemorySink*>(c)->pos; }
    static void seek(void* c, int32_t position, int) {
        auto* s = static_cast<MemorySink*>(c);
        if (position < 0 || size_t(position) > s->data.size()) std::abort();
        s->pos = position;
    }

    // Compiles `length` bytes of text into the sink (parseBuffer).
    bool compile(const char* text, int32_t length, const char* name, int32_t firstLine, int32_t mode) {
        return parseBuffer(write, tell, seek, this, text, length, name, firstLine, mode);
    }
};

// Cuts compiled output into its function records and hands each to the
// kernel, as the game module does after compiling a script file: how many
// there were, or -1 when the output does not cut into whole records.
inline int loadCompiledFunctions(const std::string& out) {
    int functions = 0;
    size_t pos = 0;
    while (pos + 5 <= out.size() && out[pos] == 'J') {
        uint32_t end = uint32_t(uint8_t(out[pos + 1])) | uint32_t(uint8_t(out[pos + 2])) << 8 |
                       uint32_t(uint8_t(out[pos + 3])) << 16 | uint32_t(uint8_t(out[pos + 4])) << 24;
        if (end <= pos + 5 || end > out.size()) break;
        v_ScriptKernel_newFunction(out.data() + pos + 5, int(end - pos - 5));
        ++functions;
        pos = end;
    }
    return pos == out.size() ? functions : -1;
}
