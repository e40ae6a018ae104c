#include "engine/runtime/parameters.h"

#include <cctype>
#include <cstring>

#include "engine/runtime/shared/text_compare.h"

std::string buildParameterString(int argc, char** argv, int first) {
    bool hasGame = false;
    for (int i = first; i < argc - 1; ++i)
        if (textCompareNoCase(argv[i], "--game") == 0) hasGame = true;
    std::string s = hasGame ? "" : "--game tvx ";
    bool appended = false;
    for (int i = first; i < argc; ++i) {
        s += argv[i];
        s += ' ';
        appended = true;
    }
    if (appended) s.pop_back();
    return s;
}

bool findGameName(const std::string& parameters, std::string& name) {
    std::string lower = parameters;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    size_t at = lower.find("--game ");
    if (at == std::string::npos) return false;
    size_t p = at + 7;
    while (p < lower.size() && lower[p] == ' ') ++p;
    size_t end = lower.find(' ', p);
    name = lower.substr(p, end == std::string::npos ? std::string::npos : end - p);
    return true;
}

bool isPlainGameName(const std::string& name) {
    if (name.empty() || name.size() > kMaxGameName) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

std::string parametersForLog(const char* parameters) {
    std::string out;
    bool maskNext = false;
    const char* p = parameters;
    while (*p) {
        if (*p == ' ') {
            out += *p++;
            continue;
        }
        const char* end = std::strchr(p, ' ');
        if (!end) end = p + std::strlen(p);
        std::string word(p, end);
        if (maskNext) {
            out += "********";
            maskNext = false;
        } else {
            out += word;
            std::string lower = word;
            for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            maskNext = lower == "--password";
        }
        p = end;
    }
    return out;
}
