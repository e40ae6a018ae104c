#include "tvx/framework/string_table.h"

#include <cstring>

#include "tvx/framework/ref_string_ops.h"
#include "vorn2/runtime.h"

namespace {

bool readU32(GenericIORef* stream, uint32_t& value) {
    uint8_t b[4];
    int32_t got = 0;
    if (!GenericOI_read(stream, b, 4, &got) || got != 4) return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

void writeU32(GenericIORef* stream, uint32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    GenericOI_write(stream, b, 4);
}

int64_t bytesLeft(GenericIORef* stream) {
    int64_t left = int64_t(GenericOI_Size(stream)) - GenericOI_Tell(stream);
    return left < 0 ? 0 : left;
}

}  // namespace

int32_t StringTable::findOrAdd(const char* text) {
    if (!text || !*text) return -1;
    size_t n = std::strlen(text);
    for (size_t i = 0; i < strings_.size(); ++i)
        if (size_t(strings_[i].length()) == n && std::memcmp(strings_[i].c_str(), text, n) == 0) return int32_t(i);
    strings_.emplace_back(text);
    return int32_t(strings_.size() - 1);
}

const RefString& StringTable::get(int32_t i) const {
    if (i < 0 || i >= count()) return RefString::empty();
    return strings_[size_t(i)];
}

bool StringTable::read(GenericIORef* stream) {
    clear();
    uint32_t n = 0;
    if (!stream || !readU32(stream, n)) {
        slog("^1STRINGS.BIN: no string count");
        return false;
    }
    // Each string takes at least its 4-byte length: a count beyond that is
    // damage, and nothing is reserved for it.
    int64_t room = bytesLeft(stream) / 4;
    strings_.reserve(size_t(int64_t(n) < room ? int64_t(n) : room));
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t length = 0;
        if (!readU32(stream, length) || int64_t(length) > bytesLeft(stream)) {
            slog("^1STRINGS.BIN: string %u of %u is cut short", i, n);
            return false;
        }
        std::vector<char> bytes(length);
        int32_t got = 0;
        if (length && (!GenericOI_read(stream, bytes.data(), int32_t(length), &got) || got != int32_t(length))) {
            slog("^1STRINGS.BIN: string %u of %u could not be read", i, n);
            return false;
        }
        // An empty vector's data() is null, which strnlen may not take.
        strings_.push_back(length ? refstring::fromBuffer(bytes.data(), int32_t(strnlen(bytes.data(), length)))
                                  : RefString(""));
    }
    return true;
}

void StringTable::write(GenericIORef* stream) const {
    if (!stream) return;
    writeU32(stream, uint32_t(strings_.size()));
    for (const RefString& s : strings_) {
        writeU32(stream, uint32_t(s.length()));
        if (s.length()) GenericOI_write(stream, s.c_str(), s.length());
    }
}
