/*
 * Splits an address text into seven optional parts and keeps them as C strings inside one owned
 * buffer. Parsing cuts the raw text at its separators, decodes each piece on its own and hands the
 * pieces to build(), which also serves copying and assembly from given parts. As the part pointers
 * refer to the object's own buffer, a copy has to rebuild them instead of taking them over.
 */
#include "engine/wire/url.h"

#include <cstring>

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool decode(const char* from, const char* to, std::string& out) {
    out.clear();
    for (const char* p = from; p < to; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (to - p < 3) return false;
        int hi = hexValue(p[1]), lo = hexValue(p[2]);
        // A decoded NUL is refused because the parts are C strings and would end early there.
        if (hi < 0 || lo < 0 || (hi | lo) == 0) return false;
        out += char(hi * 16 + lo);
        p += 2;
    }
    return true;
}

// The first occurrence of `token` in [from, to), or null.
const char* findIn(const char* from, const char* to, const char* token) {
    size_t n = std::strlen(token);
    for (const char* p = from; p + n <= to; ++p)
        if (std::memcmp(p, token, n) == 0) return p;
    return nullptr;
}

}  // namespace

void URL::build(const char* const in[7]) {
    size_t offsets[7];
    text_.clear();
    for (int i = 0; i < 7; ++i) {
        // Offsets are noted first and turned into pointers after the loop, since appending can
        // move the buffer. For "a", null, "udp" they are 0, 2, 2.
        offsets[i] = text_.size();
        if (in[i]) {
            text_ += in[i];
            text_ += '\0';
        }
    }
    // Treats the seven pointer members as one array, so their declaration order must match the
    // part indices used here.
    const char** out = parts();
    for (int i = 0; i < 7; ++i) out[i] = in[i] ? text_.data() + offsets[i] : nullptr;
}

void URL::assign(const URL& o) {
    const char* in[7];
    std::string keep = o.text_;  // o may be *this's source of parts
    const char* const* src = &o.scheme;
    // Each pointer becomes an offset into the old text and is applied to the kept copy, because
    // build() clears text_ before it reads its input.
    for (int i = 0; i < 7; ++i) in[i] = src[i] ? keep.data() + (src[i] - o.text_.data()) : nullptr;
    build(in);
}

URL URL::fromParts(const char* scheme, const char* user, const char* transport,
                   const char* address, const char* path, const char* fragment,
                   const char* query) {
    const char* in[7] = {scheme, user, transport, address, path, fragment, query};
    URL url;
    url.build(in);
    return url;
}

URL URL::withoutTransport() const {
    URL copy(*this);
    const char* in[7] = {copy.scheme, copy.user, nullptr,       copy.address,
                         copy.path,   copy.fragment, copy.query};
    URL result;
    result.build(in);
    return result;
}

bool URL::parse(const char* text) {
    *this = URL();
    if (!text) return false;
    const char* p = text;
    const char* end = text + std::strlen(text);
    std::string decoded[7];
    bool present[7] = {};

    // Decoding comes after splitting, so an escaped separator such as %40 in the user part yields
    // '@' without ending that part.
    auto take = [&](int part, const char* from, const char* to) {
        present[part] = true;
        return decode(from, to, decoded[part]);
    };

    // The fragment and the query end the text; the path ends the address.
    const char* hash = std::strchr(p, '#');
    // The fragment is cut off first: in "a?b#c?d" the query is "b" and the fragment "c?d".
    const char* stop = hash ? hash : end;
    if (hash && !take(5, hash + 1, end)) return false;
    const char* question = findIn(p, stop, "?");
    if (question) {
        if (!take(6, question + 1, stop)) return false;
        stop = question;
    }
    if (const char* s = findIn(p, stop, "://")) {
        if (!take(0, p, s)) return false;
        p = s + 3;
    }
    const char* slash = findIn(p, stop, "/");
    const char* authorityEnd = slash ? slash : stop;
    if (slash && !take(4, slash + 1, stop)) return false;
    if (const char* at = findIn(p, authorityEnd, "@")) {
        if (!take(1, p, at)) return false;
        p = at + 1;
    }
    if (const char* colons = findIn(p, authorityEnd, "::")) {
        if (!take(2, p, colons)) return false;
        p = colons + 2;
    }
    // The address is present even when empty, unlike the other parts, which stay null without
    // their separator.
    if (!take(3, p, authorityEnd)) return false;

    const char* in[7];
    for (int i = 0; i < 7; ++i) in[i] = present[i] ? decoded[i].c_str() : nullptr;
    build(in);
    return true;
}
