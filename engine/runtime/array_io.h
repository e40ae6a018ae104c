#pragma once
// A growable memory buffer as a stream: compiled description files and
// scripts, and files built in memory.
#include "engine/runtime/generic_io.h"

class ArrayIO : public GenericIO {
public:
    ArrayIO() : ArrayIO(true, 64) {}
    ArrayIO(bool writable, int32_t capacity);
    // The copy is writable; assignment keeps this stream's flag.
    ArrayIO(const ArrayIO& other);
    ArrayIO& operator=(const ArrayIO& other);
    ~ArrayIO() override;

    bool read(void* buffer, int32_t size, int32_t* countRead) override;
    // Grows the buffer to the next power of two that holds the write.
    void write(const void* buffer, int32_t size) override;
    int Eof() override { return position_ >= used_; }
    int Status() override { return 0; }
    int32_t Tell() override { return position_; }
    int Seek(int32_t offset, int origin) override;
    int32_t Size() override { return used_; }

    // Valid until a write grows the buffer.
    uint8_t* buffer() { return data_; }
    int32_t capacity() const { return capacity_; }
    // Shortens the used size to n (a negative n counts as 0).
    void truncate(int32_t n);

private:
    void assign(const ArrayIO& other);
    bool reserve(int64_t needed);

    bool writable_;
    int32_t position_ = 0;
    int32_t used_ = 0;
    int32_t capacity_ = 0;
    uint8_t* data_ = nullptr;
};
