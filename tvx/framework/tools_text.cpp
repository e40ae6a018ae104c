// The text helpers of Tools.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "tvx/framework/tools.h"

namespace {

// A float's whole part as a number, held inside 64 bits (NaN gives 0).
long long wholePart(double v) {
    if (!(v == v)) return 0;
    // Below 2^63 (about 9.22e18), so a clamped value can be cast; the largest 64-bit integer
    // itself would round up to 2^63 as a double and no longer fit.
    constexpr double kLimit = 9.0e18;
    return static_cast<long long>(std::trunc(v < -kLimit ? -kLimit : v > kLimit ? kLimit : v));
}

// Adds to what text already holds: "p=" with 1, 2, 3 and "," becomes "p=1,2,3". A null separator
// puts nothing between the numbers. The returned pointer comes from text itself, so it must not be
// used once text is changed or gone.
const char* appendJoined(const long long* values, int count, const char* separator, RefString& text) {
    std::string s = text.c_str();
    for (int i = 0; i < count; ++i) {
        if (i > 0 && separator) s += separator;
        s += std::to_string(values[i]);
    }
    text = s.c_str();
    return text.c_str();
}

// Tabs are not in the set, so trim leaves them in place.
bool isTrimmed(char c) { return c == ' ' || c == '\r' || c == '\n'; }

}  // namespace

const char* Tools::vectorToString(const vec3& v, const char* separator, RefString& text) {
    const long long values[3] = {wholePart(v.x), wholePart(v.y), wholePart(v.z)};
    return appendJoined(values, 3, separator, text);
}

const char* Tools::vector4ToString(const float* v, const char* separator, RefString& text) {
    const long long values[4] = {wholePart(v[0]), wholePart(v[1]), wholePart(v[2]), wholePart(v[3])};
    return appendJoined(values, 4, separator, text);
}

const char* Tools::intVectorToString(const vec3i& v, const char* separator, RefString& text) {
    const long long values[3] = {v.x, v.y, v.z};
    return appendJoined(values, 3, separator, text);
}

const char* Tools::intVector4ToString(const std::int32_t* v, const char* separator, RefString& text) {
    const long long values[4] = {v[0], v[1], v[2], v[3]};
    return appendJoined(values, 4, separator, text);
}

void Tools::toLower(char* s) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 may
    // be; hence the cast.
    for (; s && *s; ++s) *s = char(std::tolower(static_cast<unsigned char>(*s)));
}

void Tools::trim(char* s) {
    if (!s) return;
    std::size_t n = std::strlen(s);
    while (n > 0 && isTrimmed(s[n - 1])) s[--n] = '\0';
    std::size_t start = 0;
    while (start < n && isTrimmed(s[start])) ++start;
    // The two ranges overlap, so memcpy would not do. The extra byte is the terminator: for "
    // ab", start is 2 and n is 4, and three bytes move. A text of blanks only has n = 0 by now and
    // moves just its NUL.
    std::memmove(s, s + start, n - start + 1);
}

bool Tools::isNumber(const char* text) {
    if (!text || !*text) return false;
    const std::size_t n = std::strlen(text);
    bool point = false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') continue;
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        // A sign counts only in front and only with something after it: "-5" passes, "-" and "5-"
        // do not. Exponents such as "1e5" fail as well.
        if (i == 0 && n > 1 && (c == '+' || c == '-')) continue;
        return false;
    }
    return true;
}

void Tools::splitQuoted(const char* text, char separator, std::vector<std::string>& list) {
    if (!text) return;
    auto add = [&](std::string piece) {
        trim(piece.data());
        // trim shortens the characters but not the string's own size, so the size is brought back
        // to the new terminator.
        piece.resize(std::strlen(piece.c_str()));
        list.push_back(piece);
    };
    std::string piece;
    bool quoted = false;
    for (const char* p = text; *p; ++p) {
        // The quote only switches the state and is still copied below: a,"b,c",d split at commas
        // gives a, "b,c" with its quotes, and d.
        if (*p == '"') quoted = !quoted;
        if (*p == separator && !quoted) {
            add(piece);
            piece.clear();
        } else {
            piece += *p;
        }
    }
    // Empty pieces between separators are kept, but not one after the last separator: "a,,b,"
    // gives "a", "" and "b".
    if (!piece.empty()) add(piece);
}

void Tools::getTextParam(char* out, std::size_t size, const char* text, const char* key) {
    if (size == 0) return;
    // Set first, so that each later return without a value leaves an empty string.
    out[0] = '\0';
    if (!text || !key) return;
    const char* at = std::strstr(text, key);
    if (!at) return;
    const char* eq = std::strchr(at + std::strlen(key), '=');
    if (!eq) return;
    const char* v = eq + 1;
    while (*v && std::isspace(static_cast<unsigned char>(*v))) ++v;
    std::size_t n = 0;
    while (v[n] && v[n] != ';') ++n;
    if (n == 0) return;
    // The value, ";" and the terminator; a value that does not fit is cut.
    if (size < 3) return;
    // With size = 8 at most six characters of the value are kept, followed by ";" and the NUL.
    if (n > size - 2) n = size - 2;
    std::memcpy(out, v, n);
    out[n] = ';';
    out[n + 1] = '\0';
}
