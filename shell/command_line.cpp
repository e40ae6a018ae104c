#include "shell/command_line.h"

#include <cctype>

namespace {
bool isWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

int splitCommandLine(char* text, char* programPath, char* list[kMaxArguments + 1]) {
    list[0] = programPath;
    int count = 1;
    char* p = text;
    while (*p && isWhite(*p)) ++p;
    while (*p) {
        list[count++] = p;
        while (*p && !isWhite(*p)) ++p;
        if (!*p) break;
        *p++ = '\0';
        if (count == kMaxArguments) break;
        while (*p && isWhite(*p)) ++p;
    }
    list[count] = nullptr;
    return count;
}
