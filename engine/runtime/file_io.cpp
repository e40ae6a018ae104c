#include "engine/runtime/file_io.h"

#include <cerrno>
#include <climits>
#include <new>
#include <string>

#include "platform/file_streams.h"
#include "platform/files.h"

namespace {
constexpr int kStatusShortWrite = 13;
constexpr int kStatusBadMode = 22;
constexpr int kStatusNoStream = 24;
}  // namespace

FileIO::FileIO(const char* path, int flags) {
    std::string mode;
    if ((flags & 0xFF) == 0)
        mode = "r";
    else if (flags & plat::kOpenAppend)
        mode = (flags & plat::kOpenReadWrite) ? "a+" : "a";
    else if (flags & plat::kOpenWriteOnly)
        mode = (flags & (plat::kOpenCreate | plat::kOpenTruncate)) ? "w+" : "w";
    else if (flags & plat::kOpenReadWrite)
        mode = "r+";
    else {
        status_ = kStatusBadMode;
        return;
    }
    appending_ = mode[0] == 'a';
    if (!(flags & plat::kOpenText)) flags |= plat::kOpenBinary;
    // A "w+" stream both reads and writes, so its descriptor must too.
    int openFlags = flags;
    if (mode == "w+" || mode == "a+") openFlags = (flags & ~plat::kOpenWriteOnly) | plat::kOpenReadWrite;
    int fd = plat::openFile(path, openFlags, 0600);
    mode += (flags & plat::kOpenBinary) ? "b" : "t";
    end_ = 0;
    if (fd < 0) {
        status_ = plat::lastError();
        if (status_ == 0) status_ = ENOENT;
        end_ = 1;
        return;
    }
    stream_ = plat::streamFromDescriptor(fd, mode.c_str());
    if (!stream_) {
        plat::closeFile(fd);
        status_ = kStatusNoStream;
        end_ = 1;
        return;
    }
    size_t bufferSize = mode[0] == 'r' && mode[1] != '+' ? kReadBuffer : kWriteBuffer;
    buffer_.reset(new (std::nothrow) char[bufferSize]);
    if (int rc = buffer_ ? std::setvbuf(stream_, buffer_.get(), _IOFBF, bufferSize) : ENOMEM; rc != 0) {
        std::fclose(stream_);
        stream_ = nullptr;
        status_ = rc;
        end_ = 1;
        return;
    }
    std::fflush(stream_);
    int64_t size = plat::streamFileSize(stream_);
    size_ = size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : int32_t(size);
}

FileIO::~FileIO() {
    if (stream_) std::fclose(stream_);
}

void FileIO::turnTo(LastOp op) {
    if (last_ != op && last_ != LastOp::kNone) std::fseek(stream_, long(position_), SEEK_SET);
    last_ = op;
}

bool FileIO::read(void* buffer, int32_t size, int32_t* countRead) {
    if (!stream_) return true;
    turnTo(LastOp::kRead);
    size_t got = size > 0 ? std::fread(buffer, 1, size_t(size), stream_) : 0;
    if (int32_t(got) < size) end_ = 1;
    if (countRead) *countRead = int32_t(got);
    position_ += int32_t(got);
    return end_ == 0;
}

void FileIO::write(const void* buffer, int32_t size) {
    if (!stream_ || size <= 0) return;
    turnTo(LastOp::kWrite);
    size_t put = std::fwrite(buffer, 1, size_t(size), stream_);
    if (int32_t(put) < size) status_ = kStatusShortWrite;
    position_ += int32_t(put);
    if (position_ > size_) size_ = position_;
}

int FileIO::Seek(int32_t offset, int origin) {
    if (!stream_) return 0;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    // A seek to where a reading stream already is keeps its buffer: entries
    // of an archive read one after the other cost no system call.
    if (!appending_ && last_ != LastOp::kWrite && origin != 2 &&
        (origin == 0 ? offset : int64_t(position_) + offset) == position_) {
        // The stream's end and error flags are only ever set by a short read.
        if (end_) std::clearerr(stream_);
        end_ = 0;
        return 0;
    }
    last_ = LastOp::kNone;
    int rc = std::fseek(stream_, long(offset), whence);
    // A refused seek leaves the file where it was, and so the tracked position.
    if (rc == 0) {
        int64_t pos = origin == 0 ? int64_t(offset)
                      : origin == 1 ? int64_t(position_) + offset
                                    : int64_t(size_) + offset;
        position_ = pos < 0 ? 0 : pos > INT32_MAX ? INT32_MAX : int32_t(pos);
    }
    end_ = std::feof(stream_) ? 1 : 0;
    return rc;
}

void FileIO::Flush() {
    if (stream_) std::fflush(stream_);
}

bool FileIO::Sync() { return stream_ && plat::syncStream(stream_); }
