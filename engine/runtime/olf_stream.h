#pragma once
// "OLF1" link files: small typed records that link a source object, by
// index, to link data. The file carries its own table of record types, so a
// reader needs no built-in knowledge of them; a writer takes its types from
// the known list.
#include <cstdint>
#include <vector>

#include "engine/runtime/generic_io.h"

class OlfStream {
public:
    enum Mode { kRead = 0, kWrite = 1 };

    struct Type {
        uint16_t objectKind;
        uint16_t linkKind;
        int16_t fixedSize;  // body bytes always present, the source index first
        int16_t extra;      // further body bytes; negative: stored per record
    };

    OlfStream() = default;
    ~OlfStream();
    OlfStream(const OlfStream&) = delete;
    OlfStream& operator=(const OlfStream&) = delete;

    // The stream is not owned. Mode 1 writes a new file; any other mode
    // reads one. Fails while a stream is attached.
    bool open(GenericIO* stream, int mode);
    // Finishes a written file, or leaves a read one's stream at its end.
    bool close();

    // False at the end of the records, or for a damaged record (logged).
    bool readRecord();
    int32_t objectKind() const { return objectKind_; }
    int32_t linkKind() const { return linkKind_; }
    uint32_t sourceIndex() const { return sourceIndex_; }
    // The whole body of the record read: the source index, then link data.
    const uint8_t* record() const { return buffer_.data(); }
    int32_t recordSize() const { return int32_t(buffer_.size()); }

    bool selectType(int32_t objectKind, int32_t linkKind);
    void setSourceIndex(uint32_t index);
    // The link data of the record to write, without the source index.
    void setData(const void* bytes, int32_t size);
    bool writeRecord();

    int32_t currentType() const { return current_; }
    const std::vector<Type>& types() const { return types_; }

private:
    bool readHeader();
    void detach();

    int mode_ = kRead;
    GenericIO* stream_ = nullptr;
    uint32_t records_ = 0;
    int32_t objectKind_ = 0;
    int32_t linkKind_ = 0;
    int32_t current_ = -1;
    uint32_t sourceIndex_ = 0;
    std::vector<uint8_t> buffer_;
    int32_t fixedSize_ = 0;
    std::vector<Type> types_;
};
