#include "engine/runtime/multi_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "engine/runtime/file_io.h"
#include "engine/runtime/windowed_io.h"
#include "engine/runtime/word_hash.h"
#include "vorn2/runtime.h"

namespace {
constexpr uint32_t kMagic = 0x46474942;  // "BIGF"
constexpr int kWriteMode = 2;
constexpr int kOpenedForWriting = 2;
constexpr int kHeaderSize = 8;
constexpr size_t kMaxOutsideName = 255;

// Eight name bytes with A-Z lower-cased, all at once.
inline uint64_t lowerWord(uint64_t x) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    uint64_t low7 = x & ~kHigh;
    uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
    uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * kOnes;
    return x | ((atLeastA & ~pastZ & ~x & kHigh) >> 2);
}

// Up to eight bytes of a name as one word, lower-cased.
inline uint64_t wordAt(const uint8_t* p, uint32_t n) { return lowerWord(nameWord(p, n)); }

// A hash of the lower-cased bytes.
uint32_t hashName(const uint8_t* p, uint32_t n) {
    uint64_t h = hashNameWords(p, n, lowerWord);
    return uint32_t(h ^ (h >> 29));
}

bool sameName(const uint8_t* a, const uint8_t* b, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 8)
        if (wordAt(a + i, n - i) != wordAt(b + i, n - i)) return false;
    return true;
}

// Spreads the hash over the table's low bits.
inline size_t slotOf(uint32_t h, size_t mask) { return size_t((h ^ (h >> 15)) * 0x2C1B3C6Du >> 7) & mask; }

// The file name of an outside entry: the stored name up to its first blank.
std::string outsideName(const char* stored) {
    size_t n = 0;
    while (stored[n] && stored[n] != ' ' && n < kMaxOutsideName) ++n;
    return std::string(stored, n);
}

// An outside entry is a file below the folder where the archive is used: a
// name from an archive must not reach elsewhere.
bool isSafeOutsideName(const std::string& name) {
    if (name.empty() || name[0] == '\\' || name[0] == '/') return false;
    if (name.find(':') != std::string::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}
}  // namespace

MultiFile::MultiFile() : self_(this) {}

MultiFile::~MultiFile() { closeArchive(); }

void MultiFile::reset() {
    directory_.clear();
    records_.clear();
    parts_.clear();
    slots_.clear();
    used_ = 0;
    lengths_.clear();
    current_ = -1;
}

int32_t MultiFile::entryOffset(int32_t index) const {
    return int32_t(loadU32(directory_.data() + records_[size_t(index)]));
}
int32_t MultiFile::entrySize(int32_t index) const {
    return int32_t(loadU32(directory_.data() + records_[size_t(index)] + 4));
}
const char* MultiFile::entryName(int32_t index) const {
    return reinterpret_cast<const char*>(directory_.data() + records_[size_t(index)] + 8);
}
void MultiFile::setEntrySize(int32_t index, int32_t size) {
    storeU32(directory_.data() + records_[size_t(index)] + 4, uint32_t(size));
}

bool MultiFile::open(GenericIO* stream, int mode) {
    mode &= ~0x300;
    if (mode == 1) mode = kWriteMode;
    if (!stream || stream->Status() != 0) return false;
    // Re-attaching finishes the archive attached so far.
    if (stream_ != stream) closeArchive();
    closeEntry(entry_);
    ownsStream_ = ownsStream_ && stream_ == stream;
    reset();
    stream_ = stream;
    stream_->Seek(0, 0);
    uint32_t magic = 0;
    if (readU32(*stream_, magic) && magic == kMagic) {
        if (!readDirectory()) {
            reset();
            detach();
            return false;
        }
    } else if (mode == kWriteMode) {
        writeHeader();
    } else {
        detach();
        return false;
    }
    mode_ = mode;
    entryMode_ = 0;
    return true;
}

bool MultiFile::openFile(const char* path, int mode) {
    FileIO* file = new (std::nothrow) FileIO(path, mode);
    if (!file) return false;
    if (file->Status() != 0 || !open(file, mode)) {
        delete file;
        return false;
    }
    ownsStream_ = true;
    return true;
}

// The directory and every record in it are checked against the stream
// before anything is used: a damaged archive fails to open.
bool MultiFile::readDirectory() {
    const int64_t streamSize = stream_->Size();
    uint32_t trailer = 0, start = 0;
    if (!readU32(*stream_, trailer) || trailer < kHeaderSize || int64_t(trailer) + 4 > streamSize) {
        slog("^1MultiFile: damaged archive: trailer offset %u outside a stream of %lld bytes", trailer,
             static_cast<long long>(streamSize));
        return false;
    }
    stream_->Seek(int32_t(trailer), 0);
    if (!readU32(*stream_, start) || start < kHeaderSize || start > trailer) {
        slog("^1MultiFile: damaged archive: directory offset %u not within 8..%u", start, trailer);
        return false;
    }
    const uint32_t size = trailer - start;
    directory_.resize(size);
    stream_->Seek(int32_t(start), 0);
    int32_t got = 0;
    if (size > 0) stream_->read(directory_.data(), int32_t(size), &got);
    if (uint32_t(got) != size) {
        slog("^1MultiFile: damaged archive: directory of %u bytes cut short", size);
        return false;
    }
    uint32_t pos = 0;
    while (pos < size) {
        const void* nul = size - pos > 8 ? std::memchr(&directory_[pos + 8], 0, size - pos - 8) : nullptr;
        if (!nul) {
            slog("^1MultiFile: damaged archive: directory record at %u has no complete name", pos);
            return false;
        }
        int64_t offset = int32_t(loadU32(&directory_[pos]));
        int64_t length = int32_t(loadU32(&directory_[pos + 4]));
        if (length < 0 || (offset >= 0 && (offset < kHeaderSize || offset + length > start))) {
            slog("^1MultiFile: damaged archive: entry %zu (offset %lld, size %lld) outside the data",
                 records_.size(), static_cast<long long>(offset), static_cast<long long>(length));
            return false;
        }
        records_.push_back(pos);
        pos = uint32_t(static_cast<const uint8_t*>(nul) - directory_.data()) + 1;
    }
    // Sized once for every record, so that building it never rehashes.
    size_t slots = 16;
    while (slots * 2 < records_.size() * 3) slots *= 2;
    resizeIndex(slots);
    parts_.reserve(records_.size());
    for (int32_t i = 0; i < numEntries(); ++i) indexEntry(i);
    return true;
}

// The part of a stored name that lookups compare: after the last backslash
// in front of the first dot (not counting a dot in the first position), up
// to the first blank behind that dot.
MultiFile::Part MultiFile::comparablePart(int32_t index, uint32_t& hash) const {
    const char* stored = entryName(index);
    // One pass: the last backslash before the first dot, then the first
    // blank from the dot on.
    const char* begin = stored;
    const char* p = stored;
    if (*p) ++p;  // a dot in the first position does not count
    if (stored[0] == '\\') begin = stored + 1;
    for (; *p && *p != '.'; ++p)
        if (*p == '\\') begin = p + 1;
    const char* end = *p ? p : begin;  // without a dot the blank is looked for from begin
    while (*end && *end != ' ') ++end;
    hash = hashName(reinterpret_cast<const uint8_t*>(begin), uint32_t(end - begin));
    const char* base = reinterpret_cast<const char*>(directory_.data());
    return {uint32_t(begin - base), uint32_t(end - begin)};
}

bool MultiFile::partIs(int32_t entry, const char* name, uint32_t length) const {
    const Part& part = parts_[size_t(entry)];
    if (part.length != length) return false;
    return sameName(directory_.data() + part.begin, reinterpret_cast<const uint8_t*>(name), length);
}

void MultiFile::resizeIndex(size_t slots) {
    std::vector<Slot> old(slots, Slot{0, -1});
    old.swap(slots_);
    used_ = 0;
    for (const Slot& slot : old)
        if (slot.entry >= 0) placeInIndex(slot);
}

// Places an entry over an earlier one of the same part, or in a free slot.
void MultiFile::placeInIndex(Slot in) {
    const Part& part = parts_[size_t(in.entry)];
    const char* name = reinterpret_cast<const char*>(directory_.data()) + part.begin;
    size_t mask = slots_.size() - 1;
    for (size_t s = slotOf(in.hash, mask);; s = (s + 1) & mask) {
        Slot& slot = slots_[s];
        if (slot.entry < 0) {
            slot = in;
            ++used_;
            return;
        }
        if (slot.hash == in.hash && partIs(slot.entry, name, part.length)) {
            if (in.entry > slot.entry) slot.entry = in.entry;
            return;
        }
    }
}

void MultiFile::indexEntry(int32_t index) {
    uint32_t hash = 0;
    Part part = comparablePart(index, hash);
    if (size_t(index) >= parts_.size()) parts_.resize(size_t(index) + 1);
    parts_[size_t(index)] = part;
    auto at = std::lower_bound(lengths_.begin(), lengths_.end(), part.length);
    if (at == lengths_.end() || *at != part.length) lengths_.insert(at, part.length);
    // At most two thirds full, so that probes stay short.
    if ((used_ + 1) * 3 > slots_.size() * 2) resizeIndex(slots_.empty() ? 16 : slots_.size() * 2);
    placeInIndex({hash, index});
}

// A name matches every entry whose comparable part begins it, ignoring
// case; the latest of them wins. Only prefixes of the lengths stored are
// looked up.
int32_t MultiFile::findEntry(const char* name) {
    current_ = -1;
    if (!name || slots_.empty()) return -1;
    size_t mask = slots_.size() - 1;
    size_t length = std::strlen(name);
    for (uint32_t want : lengths_) {
        if (want > length) break;
        uint32_t h = hashName(reinterpret_cast<const uint8_t*>(name), want);
        for (size_t s = slotOf(h, mask);; s = (s + 1) & mask) {
            const Slot& slot = slots_[s];
            if (slot.entry < 0) break;
            if (slot.hash == h && partIs(slot.entry, name, want)) {
                if (slot.entry > current_) current_ = slot.entry;
                break;
            }
        }
    }
    return current_;
}

GenericIO* MultiFile::openEntry(const char* name) {
    if (!stream_ || !name) return nullptr;
    int32_t index = findEntry(name);
    if (index < 0) return nullptr;
    GenericIO* entry;
    if (entryOffset(index) >= 0) {
        WindowedIO* window = new (std::nothrow) WindowedIO(*stream_, entryOffset(index), entrySize(index));
        if (window) window->Seek(0, 0);
        entry = window;
    } else {
        std::string file = outsideName(entryName(index));
        if (!isSafeOutsideName(file)) {
            slog("^1MultiFile: outside entry \"%s\" is not a file below the archive's folder", file.c_str());
            return nullptr;
        }
        entry = new (std::nothrow) FileIO(file.c_str(), 0);
    }
    if (!entry) return nullptr;
    entry_ = entry;
    entryMode_ = 0;
    return entry;
}

void MultiFile::addEntry(int32_t offset, const char* name) {
    size_t at = directory_.size();
    size_t length = std::strlen(name);
    directory_.resize(at + 8 + length + 1);
    storeU32(&directory_[at], uint32_t(offset));
    storeU32(&directory_[at + 4], 0);
    std::memcpy(&directory_[at + 8], name, length + 1);
    records_.push_back(uint32_t(at));
    current_ = numEntries() - 1;
    indexEntry(current_);
}

GenericIO* MultiFile::writeEntry(const char* name, int flags) {
    if (!stream_ || mode_ != kWriteMode || !name) return nullptr;
    if (flags & (kOutside | kRegisterOutside)) {
        // Only an outside entry is reused: taking over an entry stored in
        // the archive would point its offset at bytes of another size.
        int32_t index = findEntry(name);
        std::string file = outsideName(index >= 0 && entryOffset(index) < 0 ? entryName(index) : name);
        if (!isSafeOutsideName(file)) {
            slog("^1MultiFile: outside entry \"%s\" is not a file below the archive's folder", file.c_str());
            return nullptr;
        }
        FileIO* entry = new (std::nothrow) FileIO(file.c_str(), (flags & kOutside) ? 0x301 : 0);
        if (!entry) return nullptr;
        if (index < 0 || entryOffset(index) >= 0) addEntry(-1, name);
        if (flags & kOutside) {
            entryMode_ = kOpenedForWriting;
        } else {
            setEntrySize(current_, entry->Size());
            entryMode_ = 0;
        }
        entry_ = entry;
        return entry;
    }
    int32_t offset = stream_->Size();
    WindowedIO* window = new (std::nothrow) WindowedIO(*stream_, offset, 0);
    if (!window) return nullptr;
    addEntry(offset, name);
    window->Seek(0, 0);
    entry_ = window;
    entryMode_ = kOpenedForWriting;
    return window;
}

void MultiFile::closeEntry(GenericIO*) {
    if (!entry_) return;
    if (entryMode_ == kOpenedForWriting && current_ >= 0) setEntrySize(current_, entry_->Size());
    delete entry_;
    entry_ = nullptr;
}

int32_t MultiFile::dataEnd() const {
    for (int32_t i = numEntries() - 1; i >= 0; --i)
        if (entryOffset(i) >= 0) return entryOffset(i) + entrySize(i);
    return kHeaderSize;
}

void MultiFile::writeDirectory() {
    int32_t start = dataEnd();
    stream_->Seek(start, 0);
    if (!directory_.empty()) stream_->write(directory_.data(), int32_t(directory_.size()));
    writeU32(*stream_, uint32_t(start));
}

void MultiFile::writeHeader() {
    int32_t back = stream_->Tell();
    stream_->Seek(0, 0);
    writeU32(*stream_, kMagic);
    writeU32(*stream_, uint32_t(dataEnd() + int32_t(directory_.size())));
    stream_->Seek(back, 0);
}

void MultiFile::closeArchive() {
    if (!stream_) return;
    closeEntry(entry_);
    if (mode_ == kWriteMode) {
        writeDirectory();
        writeHeader();
        stream_->Flush();
    }
    detach();
}

void MultiFile::detach() {
    if (ownsStream_) delete stream_;
    stream_ = nullptr;
    ownsStream_ = false;
    mode_ = 0;
}
