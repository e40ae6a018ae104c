/*
 * Splits an address text into seven parts and writes them out again by a pattern. The parts point
 * into a single heap block owned by the object: set decodes the text into it, then cuts it up by
 * writing NULs over the separators. A part that is missing or empty is null, and an object without
 * parts holds no block. Copying duplicates the block and moves the pointers over to it. format
 * walks its pattern, looks parts up by letter and sends them through the escaping functions while
 * escaping is on.
 */
#include "tvx/framework/url.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Any other character counts as 0, so "%G1" decodes to the character with code 1.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

const bool* safeCharacters() {
    static const bool* table = [] {
        static bool safe[256] = {};
        for (int c = 0; c < 256; ++c) safe[c] = std::isalnum(c) != 0;
        // "+" and "%" are absent and so are written as "%2B" and "%25", because set reads the bare
        // characters as a blank and as the start of an escape.
        for (const char* p = "$-_.!*\\/()&@#?:"; *p; ++p) safe[static_cast<unsigned char>(*p)] = true;
        return safe;
    }();
    return table;
}

}  // namespace

URL::URL() : wire_AddressRecord{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr} {}

URL::URL(const char* text) : URL() { set(text); }

// The delegated constructor nulls the members first, since the assignment begins by freeing copy.
URL::URL(const URL& other) : URL() { *this = other; }

URL& URL::operator=(const URL& other) {
    // Without this check, clear() would free the very block that is about to be copied.
    if (this == &other) return *this;
    clear();
    if (!other.copy) return *this;
    copy = static_cast<char*>(std::malloc(other.copySize));
    if (!copy) return *this;
    std::memcpy(copy, other.copy, other.copySize);
    copySize = other.copySize;
    // Keeps each part's offset but applies it to the new block; plain pointer copies would still
    // point into the other object's memory.
    auto moved = [&](const char* p) { return p ? copy + (p - other.copy) : nullptr; };
    scheme = moved(other.scheme);
    user = moved(other.user);
    transport = moved(other.transport);
    address = moved(other.address);
    path = moved(other.path);
    fragment = moved(other.fragment);
    query = moved(other.query);
    return *this;
}

URL::~URL() { clear(); }

void URL::clear() {
    std::free(copy);
    copy = nullptr;
    copySize = 0;
    scheme = user = transport = address = path = fragment = query = nullptr;
}

void URL::set(const char* text) {
    clear();
    if (!text) return;
    std::string decoded;
    for (const char* p = text; *p; ++p) {
        if (*p == '%') {
            // A "%" without two characters after it is dropped alone, and what follows is read as
            // usual: "a%4" becomes "a4".
            if (p[1] && p[2]) {
                decoded += char(hexDigit(p[1]) * 16 + hexDigit(p[2]));
                p += 2;
            }
        } else {
            decoded += *p == '+' ? ' ' : *p;
        }
    }
    if (decoded.empty()) return;
    copySize = uint32_t(decoded.size() + 1);
    copy = static_cast<char*>(std::malloc(copySize));
    if (!copy) {
        copySize = 0;
        return;
    }
    std::memcpy(copy, decoded.c_str(), copySize);

    char* rest = copy;
    // The scheme goes first, because the slashes of "://" would otherwise be taken for the start
    // of the path.
    if (char* s = std::strstr(copy, "://")) {
        *s = '\0';
        scheme = copy;
        rest = s + 3;
    }
    // Cut off before "@" and "::" are looked for, so that either of them inside the path stays
    // there.
    if (char* slash = std::strchr(rest, '/')) {
        *slash = '\0';
        path = slash + 1;
    }
    char* remainder = rest;
    if (char* at = std::strchr(rest, '@')) {
        *at = '\0';
        user = rest;
        remainder = at + 1;
    }
    if (char* colons = std::strstr(remainder, "::")) {
        *colons = '\0';
        transport = remainder;
        address = colons + 2;
    } else {
        address = remainder;
    }
    // "#" and "?" are looked for only behind the first slash; without a path they stay in the
    // address.
    if (path) {
        char* hash = std::strchr(const_cast<char*>(path), '#');
        char* question = std::strchr(const_cast<char*>(path), '?');
        if (hash && question && hash < question) {
            *hash = '\0';
            *question = '\0';
            fragment = hash + 1;
            // Both are split off only in the order "#", then "?". With "p?a#b" the next branch
            // runs instead and the query is "a#b".
            query = question + 1;
        } else if (question) {
            *question = '\0';
            query = question + 1;
        } else if (hash) {
            *hash = '\0';
            fragment = hash + 1;
        }
    }
    const char** parts[] = {&scheme, &user, &transport, &address, &path, &fragment, &query};
    bool any = false;
    for (const char** p : parts) {
        if (*p && !**p) *p = nullptr;
        any |= *p != nullptr;
    }
    // For "://" each part is empty, so the block is freed and empty() holds.
    if (!any) clear();
}

void URL::escapeChar(char ch, char*& out, size_t& room) {
    static const char* const hex = "0123456789ABCDEF";
    unsigned char c = static_cast<unsigned char>(ch);
    if (safeCharacters()[c] || c == ' ') {
        if (room == 0) return;
        *out++ = c == ' ' ? '+' : ch;
        --room;
    } else if (room >= 3) {
        *out++ = '%';
        *out++ = hex[c >> 4];
        *out++ = hex[c & 15];
        room -= 3;
    }
}

void URL::escapeString(const char* text, char*& out, size_t& room, size_t count) {
    if (!text) return;
    for (size_t i = 0; i < count && text[i]; ++i) escapeChar(text[i], out, room);
}

const char* URL::part(char letter) const {
    switch (letter) {
        case 'a': return scheme;
        case 'i': return user;
        case 't': return transport;
        case 'l': return address;
        case 'p': return path;
        case 's': return fragment;
        case 'q': return query;
        default: return nullptr;
    }
}

const char* URL::format(char* buffer, size_t size, const char* pattern) const {
    if (!pattern) pattern = "";
    if (!buffer || size == 0) return pattern;
    char* out = buffer;
    // One byte is held back for the NUL.
    size_t room = size - 1;
    bool escaping = false;
    const char* p = pattern;
    auto emit = [&](const char* text, size_t n) {
        // Applies to literal pattern text as well as to parts and defaults. The length n matters
        // for a default, which ends at "]" inside the pattern and not at a NUL.
        if (escaping)
            escapeString(text, out, room, n);
        else
            for (size_t i = 0; i < n && text[i] && room > 0; ++i, --room) *out++ = text[i];
    };
    while (*p && room > 0) {
        if (*p != '%') {
            emit(p, 1);
            ++p;
            continue;
        }
        const char* d = p + 1;
        if (*d == '+' || *d == '-') {
            escaping = *d == '+';
            p = d + 1;
            continue;
        }
        // For "%[myhost]l" the default starts at "m" with length 6, and d ends up on "l".
        const char* fallback = nullptr;
        size_t fallbackLength = 0;
        if (*d == '[') {
            const char* close = std::strchr(d, ']');
            // An unclosed "[" ends the formatting, and the result then points at its "%".
            if (!close) break;
            fallback = d + 1;
            fallbackLength = size_t(close - fallback);
            d = close + 1;
        }
        if (!*d) break;
        const char* text = part(*d);
        if (text)
            emit(text, std::strlen(text));
        else if (fallback)
            emit(fallback, fallbackLength);
        // Moves past the directive even when the buffer filled in the middle of its text.
        p = d + 1;
    }
    *out = '\0';
    return p;
}
