/*
 * Decodes little-endian numbers and strings from a stream while position_ counts the bytes used
 * up. The wider number readers build on u32, which fetches through bytes, where a request is held
 * against left() before the stream is touched. A failure comes back as false.
 */
#include "tvx/models/anim_file_reader.h"

#include <cstring>
#include <vector>

#include "tvx/framework/ref_string_ops.h"

AnimFileReader::AnimFileReader(GenericIORef* stream) : stream_(stream) {
    if (stream_) {
        size_ = GenericOI_Size(stream_);
        position_ = GenericOI_Tell(stream_);
        // Keeps left() from going negative when the stream stands past its reported size.
        if (position_ > size_) position_ = size_;
    }
}

bool AnimFileReader::bytes(void* out, int64_t count) {
    if (!stream_ || count < 0 || count > left()) return false;
    int32_t got = 0;
    if (count && (!GenericOI_read(stream_, out, int32_t(count), &got) || got != count)) return false;
    position_ += count;
    return true;
}

bool AnimFileReader::u32(uint32_t& value) {
    uint8_t b[4];
    if (!bytes(b, 4)) return false;
    // Shifts make the result independent of the host's byte order: the bytes 01 02 00 00 give 513.
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool AnimFileReader::i32(int32_t& value) {
    uint32_t u;
    if (!u32(u)) return false;
    value = int32_t(u);
    return true;
}

bool AnimFileReader::f32(float& value) {
    uint32_t u;
    if (!u32(u)) return false;
    std::memcpy(&value, &u, 4);
    return true;
}

bool AnimFileReader::f64(double& value) {
    uint32_t lo, hi;
    if (!u32(lo) || !u32(hi)) return false;
    const uint64_t bits = uint64_t(hi) << 32 | lo;
    std::memcpy(&value, &bits, 8);
    return true;
}

bool AnimFileReader::u8(uint8_t& value) { return bytes(&value, 1); }

bool AnimFileReader::skip(int64_t count) {
    if (!stream_ || count < 0 || count > left()) return false;
    GenericOI_Seek(stream_, int32_t(position_ + count), 0);
    position_ += count;
    return true;
}

bool AnimFileReader::string(RefString& out) {
    uint32_t length;
    // Checked before the buffer is allocated, so a damaged length cannot ask for more memory than
    // there are bytes left.
    if (!u32(length) || int64_t(length) > left()) return false;
    if (length == 0) {
        out = RefString("");
        return true;
    }
    std::vector<char> text(length);
    if (!bytes(text.data(), length)) return false;
    // Without a zero byte in the buffer, strnlen stops at length.
    out = refstring::fromBuffer(text.data(), int32_t(strnlen(text.data(), length)));
    return true;
}
