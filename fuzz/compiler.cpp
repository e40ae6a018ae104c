// The compiler on arbitrary text in all three languages, with and without a
// header table. A successful compile must give well-formed output: function
// records that chain to the end for scripts, a token stream that the reader
// walks for description and record files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/runtime/shared/god_reader.h"
#include "tests/support/memory_sink.h"
#include "tests/support/script_headers.h"
#include "vorn2/parse.h"

namespace {

// Accepts every child but those whose type name begins with 'X'.
struct Receiver final : v_GODFileObject {
    size_t seen = 0;
    Receiver* child = nullptr;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override {
        seen += std::strlen(name);
        if (kind >= 2 && kind <= 4) seen += std::strlen(value->text);
    }
    void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) override {
        seen += std::strlen(name);
        for (int32_t i = 0; i < count; ++i)
            if (kinds[i] >= 2 && kinds[i] <= 4) seen += std::strlen(values[i].text);
    }
    v_GODFileObject* createChild(const char* type, const char* label) override {
        seen += std::strlen(label);
        return type[0] == 'X' ? nullptr : this;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every parse error is logged; keep the log out of the fuzzer's output.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int mode = data[0] & 3;
    bool headers = data[0] & 4;
    parseClearScriptHeaders();
    if (headers) addTrickyScriptHeaders();
    const char* text = reinterpret_cast<const char*>(data + 1);
    MemorySink sink;
    bool ok = sink.compile(text, int32_t(size - 1), "fuzz", 0, mode);
    if (ok && mode == 2) {
        size_t pos = 0;
        while (pos < sink.data.size()) {
            if (sink.data[pos] != 'J' || pos + 5 > sink.data.size()) std::abort();
            uint32_t end;
            std::memcpy(&end, &sink.data[pos + 1], 4);
            if (end <= pos + 5 || end > sink.data.size()) std::abort();
            pos = end;
        }
    }
    if (ok && mode < 2) {
        Receiver root;
        GodFileReader reader;
        reader.deliver(&root, reinterpret_cast<const uint8_t*>(sink.data.data()), sink.data.size());
    }
    return 0;
}
