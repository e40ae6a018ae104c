#include "tvx/rules/messages/message_texts.h"

#include <cctype>

#include "tvx/rules/messages/message_classes.h"

std::string cutText(const char* text) {
    std::string out(text ? text : "");
    if (out.size() > kMessageTextLimit) out.resize(kMessageTextLimit);
    return out;
}

std::string chatLine(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p && out.size() < kMessageTextLimit; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7F) out += char(c);
    }
    return out;
}

std::string withoutColourCodes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '^' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string fillTexts(const char* format, std::initializer_list<std::string> arguments) {
    std::string out;
    auto next = arguments.begin();
    for (const char* p = format ? format : ""; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else if (p[0] == '%' && p[1] == 's') {
            if (next != arguments.end()) out += *next++;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}
