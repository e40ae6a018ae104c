#include "engine/runtime/windowed_io.h"

#include <algorithm>
#include <cstring>

void WindowedIO::followInner() {
    position_ = inner_.Tell() - start_;
    if (position_ < 0) position_ = 0;
}

// The entries of an archive share its stream: another window may have moved
// it since this one's last step.
void WindowedIO::takeInner() {
    const int64_t here = int64_t(start_) + position_;
    if (inner_.Tell() != here) inner_.Seek(int32_t(std::min<int64_t>(here, INT32_MAX)), 0);
}

bool WindowedIO::read(void* buffer, int32_t size, int32_t* countRead) {
    const int32_t want = std::min(size, end_ - start_ - position_);
    if (file_ && want > 0) {
        // Mostly one copy from the bytes the file read ahead, made last so
        // that little has to be kept across it.
        if (const char* held = file_->takeAt(start_ + position_, want)) {
            position_ += want;
            if (countRead) *countRead = want;
            const bool whole = want == size && file_->Eof() == 0;
            std::memcpy(buffer, held, size_t(want));
            return whole;
        }
    }
    return readThrough(buffer, size, countRead);
}

bool WindowedIO::readThrough(void* buffer, int32_t size, int32_t* countRead) {
    const int32_t left = end_ - start_ - position_;
    if (size <= 0 || left <= 0) {
        if (size > 0 && countRead) *countRead = 0;
        return size == 0;
    }
    const int32_t want = std::min(size, left);
    int32_t got = 0;
    bool ok;
    if (file_) {
        // Where the read ends is where the file is now.
        ok = file_->readAt(start_ + position_, buffer, want, &got);
        position_ += got;
    } else {
        takeInner();
        ok = inner_.read(buffer, want, &got);
        followInner();
    }
    if (countRead) *countRead = got;
    return ok && got == size;
}

void WindowedIO::write(const void* buffer, int32_t size) {
    if (size <= 0) return;
    takeInner();
    if (end_ == inner_.Size()) {
        inner_.write(buffer, size);
        end_ = inner_.Size();
    } else {
        int32_t left = end_ - start_ - position_;
        if (left > 0) inner_.write(buffer, std::min(size, left));
    }
    followInner();
}

int WindowedIO::Eof() {
    if (position_ >= end_ - start_) return 1;
    // The stream's end flag is this window's only while the stream is here.
    return inner_.Tell() == int64_t(start_) + position_ ? inner_.Eof() : 0;
}

int WindowedIO::Seek(int32_t offset, int origin) {
    constexpr int kBadOrigin = 22;
    switch (origin) {
        case 0: inner_.Seek(int32_t(std::clamp<int64_t>(int64_t(start_) + offset, 0, INT32_MAX)), 0); break;
        case 1:
            takeInner();
            inner_.Seek(offset, 1);
            break;
        case 2: inner_.Seek(int32_t(std::clamp<int64_t>(int64_t(end_) + offset, 0, INT32_MAX)), 0); break;
        default: return kBadOrigin;
    }
    // A seek back past the window's start stops at the start, so that reads
    // never show bytes in front of the window.
    int32_t at = inner_.Tell();
    if (at < start_) {
        inner_.Seek(start_, 0);
        at = inner_.Tell();
    }
    position_ = at < start_ ? 0 : at - start_;
    return 0;
}
