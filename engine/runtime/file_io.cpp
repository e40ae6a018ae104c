#include "engine/runtime/file_io.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>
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
    if (mode[0] == 'r' && mode[1] != '+') {
        openForReading(fd);
        return;
    }
    stream_ = plat::streamFromDescriptor(fd, mode.c_str());
    if (!stream_) {
        plat::closeFile(fd);
        status_ = kStatusNoStream;
        end_ = 1;
        return;
    }
    buffer_.reset(new (std::nothrow) char[kWriteBuffer]);
    if (int rc = buffer_ ? std::setvbuf(stream_, buffer_.get(), _IOFBF, kWriteBuffer) : ENOMEM; rc != 0) {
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

void FileIO::openForReading(int fd) {
    buffer_.reset(new (std::nothrow) char[kReadBuffer]);
    if (!buffer_) {
        plat::closeFile(fd);
        status_ = ENOMEM;
        end_ = 1;
        return;
    }
    fd_ = fd;
    seekable_ = plat::seekFile(fd, 0, 1) >= 0;
    int64_t size = plat::fileSize(fd);
    size_ = size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : int32_t(size);
}

FileIO::~FileIO() {
    if (stream_) std::fclose(stream_);
    plat::closeFile(fd_);
}

void FileIO::turnTo(LastOp op) {
    if (last_ != op && last_ != LastOp::kNone) {
        if (stream_) {
            std::fseek(stream_, long(position_), SEEK_SET);
        } else {
            at_ = position_;
            endSeen_ = false;
        }
    }
    last_ = op;
}

// Copies from the bytes read ahead, reading the next stretch of the file
// when they run out; a request of a buffer or more goes straight to the
// caller's memory.
int32_t FileIO::readAhead(char* to, int32_t size) {
    int32_t done = 0;
    while (done < size) {
        int64_t held = at_ - base_;
        if (held >= 0 && held < filled_) {
            int32_t n = int32_t(std::min<int64_t>(filled_ - held, size - done));
            std::memcpy(to + done, buffer_.get() + held, size_t(n));
            done += n;
            at_ += n;
            continue;
        }
        if (endSeen_) break;
        size_t want = size_t(size - done);
        char* into = want >= kReadBuffer ? to + done : buffer_.get();
        int64_t from = at_;
        if (into == buffer_.get() && !seekable_) {
            want = kReadBuffer;
        } else if (into == buffer_.get()) {
            // The read-ahead starts where a page of the file does. Reading
            // on from where it ended, it grows fourfold up to the buffer;
            // elsewhere, after a seek, it starts small again, so that
            // entries read here and there do not copy 64 KB each.
            from = at_ & ~int64_t(kPage - 1);
            ahead_ = at_ == base_ + filled_ && filled_ > 0 ? std::min(ahead_ * 4, kReadBuffer) : kFirstReadAhead;
            want = std::min(kReadBuffer, std::max(ahead_, want + size_t(at_ - from)));
        }
        long rc = seekable_ ? plat::readFileAt(fd_, into, want, from) : plat::readFile(fd_, into, want);
        if (rc < 0) break;
        if (into == buffer_.get()) {
            base_ = from;
            filled_ = int32_t(rc);
        } else {
            filled_ = 0;
        }
        // Nothing from at_ on: the file ends there.
        if (rc <= at_ - from) {
            endSeen_ = true;
            break;
        }
        if (into != buffer_.get()) {
            done += int32_t(rc);
            at_ += rc;
        }
    }
    return done;
}

bool FileIO::read(void* buffer, int32_t size, int32_t* countRead) {
    if (const char* held = takeAt(position_, size)) {
        std::memcpy(buffer, held, size_t(size));
        if (countRead) *countRead = size;
        return end_ == 0;
    }
    if (!opened()) return true;
    turnTo(LastOp::kRead);
    int32_t got = 0;
    if (size > 0)
        got = stream_ ? int32_t(std::fread(buffer, 1, size_t(size), stream_)) : readAhead(static_cast<char*>(buffer), size);
    if (got < size) end_ = 1;
    if (countRead) *countRead = got;
    position_ += got;
    return end_ == 0;
}

bool FileIO::readAt(int32_t offset, void* buffer, int32_t size, int32_t* countRead) {
    if (Tell() != offset) Seek(offset, 0);
    return read(buffer, size, countRead);
}

void FileIO::write(const void* buffer, int32_t size) {
    if (!opened() || size <= 0) return;
    turnTo(LastOp::kWrite);
    if (!stream_) {
        status_ = kStatusShortWrite;
        return;
    }
    size_t put = std::fwrite(buffer, 1, size_t(size), stream_);
    if (int32_t(put) < size) status_ = kStatusShortWrite;
    position_ += int32_t(put);
    if (position_ > size_) size_ = position_;
}

int FileIO::Seek(int32_t offset, int origin) {
    if (!opened()) return 0;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    // A seek to where a reading stream already is keeps its buffer: entries
    // of an archive read one after the other cost no system call.
    if (!appending_ && last_ != LastOp::kWrite && origin != 2 &&
        (origin == 0 ? offset : int64_t(position_) + offset) == position_) {
        // The stream's end and error flags are only ever set by a short read.
        if (end_ && stream_) std::clearerr(stream_);
        endSeen_ = false;
        end_ = 0;
        return 0;
    }
    last_ = LastOp::kNone;
    int rc = stream_ ? std::fseek(stream_, long(offset), whence) : seekReading(offset, origin);
    // A refused seek leaves the file where it was, and so the tracked position.
    if (rc == 0) {
        int64_t pos = origin == 0 ? int64_t(offset)
                      : origin == 1 ? int64_t(position_) + offset
                                    : int64_t(size_) + offset;
        position_ = pos < 0 ? 0 : pos > INT32_MAX ? INT32_MAX : int32_t(pos);
    }
    end_ = (stream_ ? std::feof(stream_) : endSeen_) ? 1 : 0;
    return rc;
}

// Moves where the next read starts; a seek before the start is refused, one
// past the end is not, as with any file descriptor.
int FileIO::seekReading(int32_t offset, int origin) {
    if (!seekable_) return plat::seekFile(fd_, offset, origin) < 0 ? -1 : 0;
    int64_t from = origin == 0 ? 0 : origin == 1 ? at_ : plat::fileSize(fd_);
    if (from < 0 || from + offset < 0) return -1;
    at_ = from + offset;
    endSeen_ = false;
    return 0;
}

void FileIO::Flush() {
    if (stream_) std::fflush(stream_);
    // Bytes read ahead are read again, as the file is now.
    filled_ = 0;
}

bool FileIO::Sync() {
    if (fd_ >= 0) return plat::syncFile(fd_);
    return stream_ && plat::syncStream(stream_);
}
