#pragma once
// A disk file as a stream, opened with the C runtime's _open flags.
#include <cstdio>
#include <memory>

#include "engine/runtime/generic_io.h"

class FileIO : public GenericIO {
public:
    // A failed open still makes a usable object: Status() holds the error,
    // Eof() is set, reads give nothing and writes do nothing.
    FileIO(const char* path, int flags);
    ~FileIO() override;
    FileIO(const FileIO&) = delete;
    FileIO& operator=(const FileIO&) = delete;

    bool read(void* buffer, int32_t size, int32_t* countRead) override;
    void write(const void* buffer, int32_t size) override;
    int Eof() override { return end_; }
    int Status() override { return status_; }
    int32_t Tell() override { return stream_ ? position_ : 0; }
    int Seek(int32_t offset, int origin) override;
    int32_t Size() override { return size_; }
    void Flush() override;
    // Flushes and waits until the data is on the disk; false on failure.
    bool Sync();

private:
    enum class LastOp { kNone, kRead, kWrite };
    // The C stream must be positioned between a read and a write.
    void turnTo(LastOp op);

    std::FILE* stream_ = nullptr;
    LastOp last_ = LastOp::kNone;
    bool appending_ = false;
    int end_ = 1;
    int status_ = 0;
    int32_t size_ = 0;
    int32_t position_ = 0;
    // Files only read get a buffer large enough that reading a big archive
    // entry by entry costs few system calls; written files keep a small one.
    static constexpr size_t kReadBuffer = 64 * 1024, kWriteBuffer = 4096;
    std::unique_ptr<char[]> buffer_;
};
