#pragma once
// Compiles texts into memory for the compiler's tests.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/memory_sink.h"
#include "vorn2/parse.h"

struct CompiledText {
    bool ok = false;
    std::string bytes;
    std::string error;
};

inline CompiledText compileString(const std::string& text, int32_t mode, const char* name = "test",
                                  int32_t firstLine = 0) {
    MemorySink sink;
    CompiledText r;
    r.ok = sink.compile(text.data(), int32_t(text.size()), name, firstLine, mode);
    r.bytes = sink.data;
    r.error = parseGetError();
    return r;
}

// Bytes from hexadecimal pairs separated by blanks: "41 03 4C".
inline std::string hexBytes(const char* hex) {
    std::string out;
    for (const char* p = hex; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(char(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// One token: its kind byte, the text and a NUL.
inline std::string token(int kind, const std::string& text) {
    return std::string(1, char(kind)) + text + std::string(1, '\0');
}
inline std::string num(const std::string& t) { return token(0x01, t); }
inline std::string ident(const std::string& t) { return token(0x02, t); }
inline std::string typeName(const std::string& t) { return token(0x03, t); }
inline std::string str(const std::string& t) { return token(0x04, t); }
inline std::string byte(int b) { return std::string(1, char(b)); }
