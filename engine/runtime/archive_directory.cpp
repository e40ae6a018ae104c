#include "engine/runtime/archive_directory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/runtime/generic_io.h"
#include "engine/runtime/word_hash.h"
#include "vorn2/runtime.h"

namespace {
constexpr int64_t kHeaderSize = 8;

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

// Whether a name's first n bytes, lower-cased, are the lower-cased bytes
// `folded`.
inline bool sameFolded(const uint8_t* folded, const uint8_t* name, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 8)
        if (nameWord(folded + i, n - i) != wordAt(name + i, n - i)) return false;
    return true;
}

// Whether n bytes are the same, a word at a time; up to 16 bytes, the first
// and the last word, which may overlap.
inline bool sameBytes(const uint8_t* a, const uint8_t* b, uint32_t n) {
    if (n < 8) return nameWord(a, n) == nameWord(b, n);
    uint32_t i = 0;
    for (; i + 16 < n; i += 8)
        if (nameWord(a + i, 8) != nameWord(b + i, 8)) return false;
    return ((nameWord(a + i, 8) ^ nameWord(b + i, 8)) | (nameWord(a + n - 8, 8) ^ nameWord(b + n - 8, 8))) == 0;
}

inline uint8_t lowerByte(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + ('a' - 'A')) : c; }

// Spreads the hash over the table's low bits.
inline size_t slotOf(uint32_t h, size_t mask) { return size_t((h ^ (h >> 15)) * 0x2C1B3C6Du >> 7) & mask; }
}  // namespace

void ArchiveDirectory::setSize(int32_t index, int32_t size) {
    Entry& entry = entries_[size_t(index)];
    entry.size = size;
    storeU32(bytes_.data() + entry.record + 4, uint32_t(size));
}

bool ArchiveDirectory::read(std::vector<uint8_t> bytes, uint32_t start) {
    bytes_ = std::move(bytes);
    start_ = start;
    const size_t size = bytes_.size();
    size_t pos = 0;
    while (pos < size) {
        const void* nul = size - pos > 8 ? std::memchr(&bytes_[pos + 8], 0, size - pos - 8) : nullptr;
        if (!nul) {
            slog("^1MultiFile: damaged archive: directory record at %u has no complete name", unsigned(pos));
            return false;
        }
        int64_t offset = int32_t(loadU32(&bytes_[pos]));
        int64_t length = int32_t(loadU32(&bytes_[pos + 4]));
        if (length < 0 || (offset >= 0 && (offset < kHeaderSize || offset + length > start))) {
            slog("^1MultiFile: damaged archive: entry %zu (offset %lld, size %lld) outside the data", entries_.size(),
                 static_cast<long long>(offset), static_cast<long long>(length));
            return false;
        }
        entries_.push_back({int32_t(offset), int32_t(length), uint32_t(pos), {0, 0}, false});
        pos = size_t(static_cast<const uint8_t*>(nul) - bytes_.data()) + 1;
    }
    folded_.reserve(size);
    // Sized once for every record, so that building it never rehashes.
    size_t slots = 16;
    while (slots * 2 < entries_.size() * 3) slots *= 2;
    resize(slots);
    for (int32_t i = 0; i < count(); ++i) index(i);
    return true;
}

int32_t ArchiveDirectory::add(int32_t offset, const char* name) {
    size_t at = bytes_.size();
    size_t length = std::strlen(name);
    bytes_.resize(at + 8 + length + 1);
    storeU32(&bytes_[at], uint32_t(offset));
    storeU32(&bytes_[at + 4], 0);
    std::memcpy(&bytes_[at + 8], name, length + 1);
    entries_.push_back({offset, 0, uint32_t(at), {0, 0}, false});
    answers_.reset();
    remembered_ = 0;
    index(count() - 1);
    return count() - 1;
}

void ArchiveDirectory::rememberAnswers() {
    answers_.reset(new (std::nothrow) std::atomic<int32_t>[size_t(count())]);
    remembered_ = 0;
    if (!answers_) return;  // lookups then search every time
    for (int32_t i = 0; i < count(); ++i) answers_[size_t(i)].store(kUnknown, std::memory_order_relaxed);
    remembered_ = uint32_t(count());
}

// Appends the part of a stored name that lookups compare, lower-cased, to
// folded_: after the last backslash in front of the first dot (not counting a
// dot in the first position), up to the first blank behind that dot.
void ArchiveDirectory::fold(int32_t entry) {
    const char* stored = name(entry);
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
    entries_[size_t(entry)].part = {uint32_t(folded_.size()), uint32_t(end - begin)};
    entries_[size_t(entry)].whole = begin == stored && *end == 0;
    for (const char* c = begin; c < end; ++c) folded_.push_back(lowerByte(uint8_t(*c)));
}

inline bool ArchiveDirectory::partIs(const Part& part, const uint8_t* name, uint32_t length) const {
    return part.length == length && sameFolded(folded_.data() + part.begin, name, length);
}

void ArchiveDirectory::resize(size_t slots) {
    std::vector<Slot> old(slots, Slot{0, -1, {0, 0}});
    old.swap(slots_);
    used_ = 0;
    for (const Slot& slot : old)
        if (slot.entry >= 0) place(slot);
}

// Places an entry over an earlier one of the same part, or in a free slot.
void ArchiveDirectory::place(Slot in) {
    const uint8_t* name = folded_.data() + in.part.begin;
    size_t mask = slots_.size() - 1;
    for (size_t s = slotOf(in.hash, mask);; s = (s + 1) & mask) {
        Slot& slot = slots_[s];
        if (slot.entry < 0) {
            slot = in;
            ++used_;
            return;
        }
        if (slot.hash == in.hash && partIs(slot.part, name, in.part.length)) {
            if (in.entry > slot.entry) slot = in;
            return;
        }
    }
}

void ArchiveDirectory::index(int32_t entry) {
    fold(entry);
    const Part part = entries_[size_t(entry)].part;
    const uint32_t hash = hashName(folded_.data() + part.begin, part.length);
    auto at = std::lower_bound(lengths_.begin(), lengths_.end(), part.length);
    if (at == lengths_.end() || *at != part.length) lengths_.insert(at, part.length);
    // At most two thirds full, so that probes stay short.
    if ((used_ + 1) * 3 > slots_.size() * 2) resize(slots_.empty() ? 16 : slots_.size() * 2);
    place({hash, entry, part});
}

// A name matches every entry whose comparable part begins it, ignoring
// case; the latest of them wins. Only prefixes of the lengths stored are
// looked up.
int32_t ArchiveDirectory::search(const uint8_t* name, size_t length) const {
    int32_t found = -1;
    size_t mask = slots_.size() - 1;
    for (uint32_t want : lengths_) {
        if (want > length) break;
        uint32_t h = hashName(name, want);
        for (size_t s = slotOf(h, mask);; s = (s + 1) & mask) {
            const Slot& slot = slots_[s];
            if (slot.entry < 0) break;
            if (slot.hash == h && partIs(slot.part, name, want)) {
                if (slot.entry > found) found = slot.entry;
                break;
            }
        }
    }
    return found;
}

int32_t ArchiveDirectory::lookUp(const uint8_t* bytes, size_t length, int32_t* last) const {
    if (slots_.empty()) return -1;
    if (answers_ && last && *last >= -1 && *last + 1 < count()) {
        // A name that is the next entry's part exactly has that part's answer.
        const int32_t next = *last + 1;
        const Entry& entry = entries_[size_t(next)];
        const Part& part = entry.part;
        if (length == part.length &&
            ((entry.whole && sameBytes(bytes_.data() + entry.record + 8, bytes, part.length)) ||
             sameFolded(folded_.data() + part.begin, bytes, part.length))) {
            std::atomic<int32_t>& kept = answers_[size_t(next)];
            int32_t answer = kept.load(std::memory_order_relaxed);
            if (answer == kUnknown) {
                answer = search(bytes, part.length);
                kept.store(answer, std::memory_order_relaxed);
            }
            *last = next;
            return answer;
        }
    }
    int32_t found = search(bytes, length);
    if (last) *last = found;
    return found;
}
