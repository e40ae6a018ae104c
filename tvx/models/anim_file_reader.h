#pragma once
// Little-endian reads from an animation file that always know how many
// bytes are left, so that no count read from the file is trusted beyond
// them.
#include <cstdint>

#include "engine/runtime/shared/ref_string.h"
#include "vorn2/streams.h"

class AnimFileReader {
public:
    explicit AnimFileReader(GenericIORef* stream);

    bool bytes(void* out, int64_t count);
    bool u32(uint32_t& value);
    bool i32(int32_t& value);
    bool f32(float& value);
    bool f64(double& value);
    bool u8(uint8_t& value);
    bool skip(int64_t count);
    // The string form: a u32 length counting the terminating zero, then
    // the bytes; the text ends at its first zero byte.
    bool string(RefString& out);
    int64_t left() const { return size_ - position_; }
    const char* path() const { return path_; }
    void setPath(const char* path) { path_ = path ? path : ""; }

private:
    GenericIORef* stream_;
    int64_t size_ = 0;
    int64_t position_ = 0;
    const char* path_ = "";
};
