#include "engine/runtime/olf_stream.h"

#include <cstring>

#include "vorn2/runtime.h"

namespace {
constexpr uint32_t kMagic = 0x31464C4F;  // "OLF1"
constexpr int32_t kHeaderSize = 26;
constexpr int16_t kVariable = -1;

// The record types a writer may use, in the order they are searched.
constexpr OlfStream::Type kKnownTypes[] = {
    {6, 19, 4, 4},  {6, 18, 4, 12},        {6, 17, 4, 16}, {6, 16, 4, 4},  {6, 15, 4, 4},
    {5, 14, 4, 4},  {5, 20, 4, 24},        {5, 24, 4, 16}, {5, 26, 4, 96}, {5, 22, 4, 4},
    {4, 11, 4, kVariable}, {4, 9, 4, 4},   {4, 8, 4, 8},   {4, 20, 4, 16}, {4, 21, 4, 4},
    {4, 22, 4, 4},  {4, 23, 4, kVariable}, {4, 10, 4, 4},  {4, 27, 4, 4},  {4, 28, 4, 4},
    {3, 5, 4, 8},   {3, 6, 4, 8},          {3, 7, 4, 8},   {2, 10, 4, 4},  {2, 6, 4, 4},
    {2, 5, 4, 4},   {1, 13, 4, 4},         {1, 1, 4, 4},   {1, 2, 4, 4},   {1, 4, 4, 4},
    {1, 3, 4, 4},
};
}  // namespace

OlfStream::~OlfStream() { close(); }

bool OlfStream::open(GenericIO* stream, int mode) {
    if (stream_ || !stream) return false;
    mode_ = mode;
    if (mode != kWrite) {
        stream_ = stream;
        if (!readHeader()) {
            detach();
            return false;
        }
        return true;
    }
    stream_ = stream;
    stream_->Seek(0, 0);
    writeU32(*stream_, kMagic);
    const uint8_t marks[4] = {1, kHeaderSize, 1, 1};
    stream_->write(marks, 4);
    writeU16(*stream_, uint16_t(types_.size()));
    writeU32(*stream_, 0);
    writeU32(*stream_, 0);
    writeU32(*stream_, kHeaderSize);
    writeU32(*stream_, 0);
    records_ = 0;
    return true;
}

// Every count and offset of the header is checked against the stream, so
// that a damaged file fails here rather than in the middle of its records.
bool OlfStream::readHeader() {
    stream_->Seek(0, 0);
    uint32_t magic = 0, tableOffset = 0, count = 0, first = 0, end = 0;
    uint16_t typeCount = 0;
    uint8_t marks[4];
    int32_t got = 0;
    if (!readU32(*stream_, magic) || magic != kMagic) return false;
    stream_->read(marks, 4, &got);
    if (got != 4 || !readU16(*stream_, typeCount) || !readU32(*stream_, tableOffset) ||
        !readU32(*stream_, count) || !readU32(*stream_, first) || !readU32(*stream_, end)) {
        slog("^1OlfStream: link file header cut short");
        return false;
    }
    const int64_t size = stream_->Size();
    if (int64_t(tableOffset) + 8 * int64_t(typeCount) > size || first > size || first < kHeaderSize) {
        slog("^1OlfStream: damaged link file: type table at %u (%u types) or records at %u outside %lld bytes",
             tableOffset, typeCount, first, static_cast<long long>(size));
        return false;
    }
    // Every record takes at least its type byte.
    if (int64_t(count) > size - first) {
        slog("^1OlfStream: damaged link file: %u records in %lld bytes", count,
             static_cast<long long>(size - first));
        return false;
    }
    types_.clear();
    types_.reserve(typeCount);
    stream_->Seek(int32_t(tableOffset), 0);
    for (uint16_t i = 0; i < typeCount; ++i) {
        uint8_t e[8];
        got = 0;
        stream_->read(e, 8, &got);
        if (got != 8) {
            slog("^1OlfStream: type table cut short");
            return false;
        }
        types_.push_back({loadU16(e), loadU16(e + 2), int16_t(loadU16(e + 4)), int16_t(loadU16(e + 6))});
    }
    records_ = count;
    stream_->Seek(int32_t(first), 0);
    return true;
}

bool OlfStream::readRecord() {
    if (!stream_ || mode_ == kWrite || records_ == 0) return false;
    --records_;
    uint8_t t = 0;
    if (!readU8(*stream_, t) || t >= types_.size()) {
        slog("^1OlfStream: damaged link file: record of type %u among %zu types", t, types_.size());
        records_ = 0;
        return false;
    }
    const Type& type = types_[t];
    current_ = t;
    objectKind_ = type.objectKind;
    linkKind_ = type.linkKind;
    fixedSize_ = type.fixedSize;
    int32_t extra = type.extra;
    if (extra < 0) {
        uint16_t n = 0;
        if (!readU16(*stream_, n)) {
            slog("^1OlfStream: damaged link file: record length cut short");
            records_ = 0;
            return false;
        }
        extra = int16_t(n);
    }
    const int64_t body = int64_t(type.fixedSize) + extra;
    const int64_t left = int64_t(stream_->Size()) - stream_->Tell();
    if (extra < 0 || body < 4 || body > left) {
        slog("^1OlfStream: damaged link file: record body of %lld bytes (%lld left)", static_cast<long long>(body),
             static_cast<long long>(left));
        records_ = 0;
        return false;
    }
    buffer_.resize(size_t(body));
    int32_t got = 0;
    stream_->read(buffer_.data(), int32_t(body), &got);
    if (got != body) {
        slog("^1OlfStream: damaged link file: record cut short");
        records_ = 0;
        return false;
    }
    sourceIndex_ = loadU32(buffer_.data());
    return true;
}

bool OlfStream::selectType(int32_t objectKind, int32_t linkKind) {
    objectKind_ = objectKind;
    linkKind_ = linkKind;
    auto is = [&](const Type& t) { return t.objectKind == objectKind && t.linkKind == linkKind; };
    if (current_ >= 0 && is(types_[size_t(current_)])) return true;
    current_ = -1;
    for (size_t i = 0; i < types_.size(); ++i)
        if (is(types_[i])) {
            current_ = int32_t(i);
            break;
        }
    if (current_ < 0) {
        for (const Type& t : kKnownTypes)
            if (is(t)) {
                if (types_.size() == types_.capacity())
                    types_.reserve(types_.capacity() * 2 > 16 ? types_.capacity() * 2 : 16);
                types_.push_back(t);
                current_ = int32_t(types_.size() - 1);
                break;
            }
    }
    if (current_ < 0) return false;
    fixedSize_ = types_[size_t(current_)].fixedSize;
    return true;
}

void OlfStream::setSourceIndex(uint32_t index) {
    sourceIndex_ = index;
    if (buffer_.size() < 4) buffer_.resize(4);
    storeU32(buffer_.data(), index);
}

void OlfStream::setData(const void* bytes, int32_t size) {
    if (size < 0) size = 0;
    buffer_.resize(4 + size_t(size));
    storeU32(buffer_.data(), sourceIndex_);
    if (size > 0) std::memcpy(buffer_.data() + 4, bytes, size_t(size));
}

bool OlfStream::writeRecord() {
    if (!stream_ || mode_ != kWrite || current_ < 0) return false;
    const Type& type = types_[size_t(current_)];
    if (buffer_.size() < 4) setData(nullptr, 0);
    const size_t data = buffer_.size() - 4;
    // A record a reader would take apart differently is not written.
    if (type.extra >= 0 ? data != size_t(type.fixedSize - 4 + type.extra) : data > INT16_MAX) {
        slog("^1OlfStream: %zu bytes of link data do not fit type (%d, %d)", data, type.objectKind, type.linkKind);
        return false;
    }
    writeU8(*stream_, uint8_t(current_));
    if (type.extra < 0) writeU16(*stream_, uint16_t(data));
    stream_->write(buffer_.data(), int32_t(buffer_.size()));
    ++records_;
    return true;
}

bool OlfStream::close() {
    if (!stream_) return false;
    if (mode_ == kWrite) {
        const int32_t tableOffset = stream_->Tell();
        for (const Type& t : types_) {
            writeU16(*stream_, t.objectKind);
            writeU16(*stream_, t.linkKind);
            writeU16(*stream_, uint16_t(t.fixedSize));
            writeU16(*stream_, uint16_t(t.extra));
        }
        const int32_t end = stream_->Tell();
        stream_->Seek(8, 0);
        writeU16(*stream_, uint16_t(types_.size()));
        writeU32(*stream_, uint32_t(tableOffset));
        writeU32(*stream_, records_);
        stream_->Seek(22, 0);
        writeU32(*stream_, uint32_t(end));
        stream_->Seek(end, 0);
    } else {
        uint32_t end = 0;
        stream_->Seek(22, 0);
        if (readU32(*stream_, end)) stream_->Seek(int32_t(end > INT32_MAX ? INT32_MAX : end), 0);
    }
    detach();
    return true;
}

void OlfStream::detach() {
    stream_ = nullptr;
    records_ = 0;
    current_ = -1;
    types_.clear();
}
