#pragma once
// A byte range of another stream, as archives hand out their entries. Each
// window keeps its own position and moves the inner stream back to it when
// another window of the same stream moved it; it must not outlive the inner
// stream.
#include <algorithm>
#include <cstdint>

#include "engine/runtime/file_io.h"
#include "engine/runtime/generic_io.h"

class WindowedIO final : public GenericIO {
public:
    // `file`, when given, is `inner` itself, a file whose reads at offsets
    // always reach the place asked for: it is called directly.
    WindowedIO(GenericIO& inner, int32_t start, int32_t length, FileIO* file = nullptr)
        : inner_(inner),
          file_(file),
          start_(start),
          end_(int32_t(std::min<int64_t>(int64_t(start) + length, INT32_MAX))) {}
    // Seek(0, 0).
    void rewind() {
        if (!file_) {
            Seek(0, 0);
            return;
        }
        // Such a file always gets to the start asked for.
        file_->seekTo(start_);
        position_ = 0;
    }

    bool read(void* buffer, int32_t size, int32_t* countRead) override;
    // A window that ends where its stream ends grows as it is written.
    void write(const void* buffer, int32_t size) override;
    int Eof() override;
    int Status() override { return inner_.Status(); }
    int32_t Tell() override { return position_; }
    int Seek(int32_t offset, int origin) override;
    int32_t Size() override { return inner_.Size() - start_; }

private:
    // read() wherever the bytes are not all read ahead by the file.
    [[gnu::noinline]] bool readThrough(void* buffer, int32_t size, int32_t* countRead);
    void followInner();
    void takeInner();

    GenericIO& inner_;
    FileIO* file_;
    int32_t start_;
    int32_t end_;
    int32_t position_ = 0;
};
