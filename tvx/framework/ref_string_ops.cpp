/*
 * Builds, cuts, edits and compares shared strings. Operations that change a string assemble the
 * whole result in a separate buffer or record and assign it to the target last, so the old text
 * stays readable until then. Formatting passes through one bounded buffer, and most results are
 * made by fromBuffer. Positions are clamped before counts, because the room left for a count
 * depends on the position.
 */
#include "tvx/framework/ref_string_ops.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/runtime/shared/text_compare.h"
#include "platform/program_version.h"
#include "vorn2/runtime.h"

namespace refstring {
namespace {

int32_t clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

// Formats into the buffer; the characters kept.
int32_t formatInto(std::vector<char>& buffer, const char* format, va_list args) {
    buffer.assign(size_t(kFormatBuffer), '\0');
    // vsnprintf returns the length the whole text would have had, not the length written, so a
    // result of kFormatBuffer or more means a cut: 16384 characters leave 16383 and the NUL.
    int n = std::vsnprintf(buffer.data(), buffer.size(), format ? format : "", args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    if (n >= kFormatBuffer) {
        slog("^1Formatted text of %d characters cut to %d", n, kFormatBuffer - 1);
        return kFormatBuffer - 1;
    }
    return n;
}

}  // namespace

RefString fromBuffer(const char* buffer, int32_t n) {
    // A null buffer or a negative count gives the empty string.
    n = buffer ? (n < 0 ? 0 : n) : 0;
    RefString s(n);
    if (n > 0) std::memcpy(s.buffer(), buffer, size_t(n));
    return s;
}

RefString fromResource(uint32_t id) {
    std::vector<char> buffer(kFormatBuffer);
    size_t n = plat::loadStringResource(id, buffer.data(), buffer.size());
    return fromBuffer(buffer.data(), int32_t(n));
}

int32_t format(RefString& s, const char* format, ...) {
    std::vector<char> buffer;
    va_list args;
    va_start(args, format);
    int32_t n = formatInto(buffer, format, args);
    va_end(args);
    // The arguments are fully formatted before s changes, so they may point into the text of s
    // itself.
    s = fromBuffer(buffer.data(), n);
    return n;
}

int32_t appendFormat(RefString& s, const char* format, ...) {
    std::vector<char> buffer;
    va_list args;
    va_start(args, format);
    int32_t n = formatInto(buffer, format, args);
    va_end(args);
    s += fromBuffer(buffer.data(), n);
    return n;
}

int32_t copyTo(const RefString& s, char* buffer, int32_t size) {
    if (!buffer || size < 1) return 0;
    // One byte is held back for the NUL: "hello" into a size of 4 gives "hel" and returns 3.
    int32_t n = s.length() < size - 1 ? s.length() : size - 1;
    if (n > 0) std::memcpy(buffer, s.c_str(), size_t(n));
    buffer[n] = '\0';
    return n;
}

RefString substr(const RefString& s, int32_t pos, int32_t count) {
    pos = clamp(pos, 0, s.length());
    // With length 5, pos 3 and count 10, only 2 characters remain to be taken.
    count = clamp(count, 0, s.length() - pos);
    return fromBuffer(s.c_str() + pos, count);
}

void erase(RefString& s, int32_t pos, int32_t count) {
    pos = clamp(pos, 0, s.length());
    count = clamp(count, 0, s.length() - pos);
    if (count == 0) return;
    RefString out(s.length() - count);
    std::memcpy(out.buffer(), s.c_str(), size_t(pos));
    // The tail starts after the removed range: erasing 2 at 1 from "abcde" joins "a" and "de".
    std::memcpy(out.buffer() + pos, s.c_str() + pos + count, size_t(s.length() - pos - count));
    s = out;
}

void insert(RefString& s, int32_t pos, int32_t count, char ch) {
    pos = clamp(pos, 0, s.length());
    if (count <= 0) return;
    RefString out(s.length() + count);
    std::memcpy(out.buffer(), s.c_str(), size_t(pos));
    std::memset(out.buffer() + pos, ch, size_t(count));
    // At pos equal to the length nothing is left to move, and the new characters end the text.
    std::memcpy(out.buffer() + pos + count, s.c_str() + pos, size_t(s.length() - pos));
    s = out;
}

int compare(const RefString& s, const char* text) {
    int c = std::strcmp(s.c_str(), text ? text : "");
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int compareNoCase(const RefString& s, const char* text) { return textCompareNoCase(s.c_str(), text ? text : ""); }

}  // namespace refstring

RefString& operator+=(RefString& s, const RefString& other) {
    // Both texts are copied before s is assigned, so s += s doubles the text.
    RefString joined(s.length() + other.length());
    if (s.length()) std::memcpy(joined.buffer(), s.c_str(), size_t(s.length()));
    if (other.length()) std::memcpy(joined.buffer() + s.length(), other.c_str(), size_t(other.length()));
    s = joined;
    return s;
}
