#pragma once
// A disk file as a stream, opened with the C runtime's _open flags.
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/runtime/generic_io.h"

class FileIO final : public GenericIO {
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
    int32_t Tell() override { return opened() ? position_ : 0; }
    int Seek(int32_t offset, int origin) override;
    int32_t Size() override { return size_; }
    void Flush() override;
    // Flushes and waits until the data is on the disk; false on failure.
    bool Sync();

    // Whether reads at offsets (takeAt, readAt, seekTo) always reach the
    // place asked for: a file only read, and not a pipe.
    bool readsAtOffsets() const { return fd_ >= 0 && seekable_; }
    // Seek(offset, 0), without a call where the file is there already.
    void seekTo(int32_t offset) {
        if (offset == position_ && fd_ >= 0 && last_ != LastOp::kWrite) {
            endSeen_ = false;
            end_ = 0;
            return;
        }
        Seek(offset, 0);
    }
    // The `size` bytes at `offset` when the file is there and they are all
    // read ahead, straight after a read: the file moves past them and they
    // are handed out where they are held, good until the next call on the
    // file. Null, with nothing done, otherwise.
    const char* takeAt(int32_t offset, int32_t size) {
        const int64_t held = at_ - base_;
        if (offset != position_ || fd_ < 0 || last_ != LastOp::kRead || held < 0 || size <= 0 || filled_ - held < size)
            return nullptr;
        at_ += size;
        position_ += size;
        return buffer_.get() + held;
    }
    // Seek(offset, 0) where the file is elsewhere, then read.
    bool readAt(int32_t offset, void* buffer, int32_t size, int32_t* countRead);

private:
    enum class LastOp { kNone, kRead, kWrite };
    bool opened() const { return stream_ || fd_ >= 0; }
    // The C stream must be positioned between a read and a write.
    void turnTo(LastOp op);
    // A file only read is read through a buffer of its own, at offsets,
    // answering as the C stream of a file opened for writing too does.
    void openForReading(int fd);
    int32_t readAhead(char* to, int32_t size);
    int seekReading(int32_t offset, int origin);

    std::FILE* stream_ = nullptr;
    LastOp last_ = LastOp::kNone;
    bool appending_ = false;
    int end_ = 1;
    int status_ = 0;
    int32_t size_ = 0;
    int32_t position_ = 0;
    // Files only read get a buffer large enough that reading a big archive
    // entry by entry costs few system calls, filled from a small first piece
    // after each seek; written files keep a small one.
    static constexpr size_t kReadBuffer = 64 * 1024, kWriteBuffer = 4096;
    static constexpr size_t kPage = 4096, kFirstReadAhead = 8192;
    std::unique_ptr<char[]> buffer_;

    // A file only read: its descriptor, where the next byte comes from, and
    // the bytes read ahead from `base_` on. A read that met the end of the
    // file finds nothing more until the next seek, as a C stream's does.
    int fd_ = -1;
    bool seekable_ = false;
    bool endSeen_ = false;
    int64_t at_ = 0;
    int64_t base_ = 0;
    int32_t filled_ = 0;
    size_t ahead_ = kFirstReadAhead;  // the last read-ahead's own size
};
