#pragma once
// A fixed memory block as a stream; writes beyond its end are dropped.
#include "engine/runtime/generic_io.h"

class BufferIO : public GenericIO {
public:
    // A null buffer makes the stream allocate and own a block of `size`.
    BufferIO(void* buffer, int32_t size, bool writable);
    ~BufferIO() override;
    BufferIO(const BufferIO&) = delete;
    BufferIO& operator=(const BufferIO&) = delete;

    bool read(void* buffer, int32_t size, int32_t* countRead) override;
    void write(const void* buffer, int32_t size) override;
    int Eof() override { return cursor_ >= size_; }
    int Status() override { return start_ ? 0 : 9; }
    int32_t Tell() override { return cursor_; }
    int Seek(int32_t offset, int origin) override;
    int32_t Size() override { return size_; }

private:
    bool writable_;
    bool owns_ = false;
    uint8_t* start_;
    int32_t cursor_ = 0;
    int32_t size_;
};
