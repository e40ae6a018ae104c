#pragma once
// A parsed network address, "scheme://user@transport::address/path#fragment?query",
// as the game hands it to the replicated world (which reads the seven parts
// of its address record), and its formatting back into text.
#include <cstddef>
#include <cstdint>

#include "vorn2/wire_world.h"

struct URL : wire_AddressRecord {
    // The decoded copy of the whole text that the parts point into (the
    // separators replaced by NULs), and its size with the NUL.
    char* copy = nullptr;
    uint32_t copySize = 0;

    URL();
    explicit URL(const char* text);
    URL(const URL& other);
    URL& operator=(const URL& other);
    ~URL();

    // Replaces the contents with the parse of the text: "%XX" and "+"
    // decoded first, then split. Any text gives some address, maybe empty.
    void set(const char* text);
    bool empty() const { return copy == nullptr; }

    // Writes the address as the pattern says: "%a" scheme, "%i" user, "%t"
    // transport, "%l" address, "%p" path, "%s" fragment, "%q" query, each
    // with an optional default ("%[myhost]l"); "%+" and "%-" turn escaping
    // on and off. The buffer always ends in a NUL; the result is where the
    // pattern stopped (its end unless the buffer filled).
    const char* format(char* buffer, size_t size, const char* pattern) const;

    // Writes one character escaped: safe characters as they are, a blank as
    // "+", any other as "%XX" (dropped when fewer than 3 bytes remain).
    static void escapeChar(char ch, char*& out, size_t& room);
    // At most count characters of the text, escaped.
    static void escapeString(const char* text, char*& out, size_t& room, size_t count);

private:
    void clear();
    // The part a directive letter names; null for none or another letter.
    const char* part(char letter) const;
};
