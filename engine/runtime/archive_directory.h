#pragma once
// The directory of a "BIGF" archive with its lookup index: the records as
// stored ({offset, size, name}), and an open-addressed table holding the
// latest entry of each comparable part of a name, compared ignoring case.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class ArchiveDirectory {
public:
    // Checks every record of the directory bytes of an archive whose data
    // ends at `start` and indexes them; false, with a log line, when a record
    // is damaged.
    bool read(std::vector<uint8_t> bytes, uint32_t start);
    // Keeps the answer of each lookup by an entry's own name once it has been
    // found, for a directory that is no longer changed.
    void rememberAnswers();

    int32_t count() const { return int32_t(entries_.size()); }
    int32_t offset(int32_t index) const { return entries_[size_t(index)].offset; }
    int32_t size(int32_t index) const { return entries_[size_t(index)].size; }
    const char* name(int32_t index) const {
        return reinterpret_cast<const char*>(bytes_.data() + entries_[size_t(index)].record + 8);
    }
    void setSize(int32_t index, int32_t size);
    // Appends a record of size 0 and indexes it; its index.
    int32_t add(int32_t offset, const char* name);
    // The latest entry whose comparable part begins the name, ignoring case;
    // -1 when none does. `last`, when given, is the entry a lookup by name
    // found before: an archive read front to back asks for the entry after it
    // next, which is tried first. It becomes the entry found.
    int32_t find(const char* name, int32_t* last = nullptr) const {
        if (!name) return -1;
        // Read front to back, most lookups are by the next entry's stored
        // name as it stands: its answer once known, after one compare.
        if (last) {
            const uint32_t next = uint32_t(*last) + 1u;
            if (next < remembered_) {
                const Entry& entry = entries_[next];
                const char* stored = reinterpret_cast<const char*>(bytes_.data() + entry.record + 8);
                if (entry.whole && std::strcmp(name, stored) == 0) {
                    const int32_t answer = answers_[next].load(std::memory_order_relaxed);
                    if (answer != kUnknown) {
                        *last = int32_t(next);
                        return answer;
                    }
                }
            }
        }
        return lookUp(reinterpret_cast<const uint8_t*>(name), std::strlen(name), last);
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    uint32_t start() const { return start_; }

private:
    static constexpr int32_t kUnknown = -2;
    int32_t lookUp(const uint8_t* name, size_t length, int32_t* last) const;
    // Where an entry's comparable part stands, lower-cased, in folded_.
    struct Part {
        uint32_t begin;
        uint32_t length;
    };
    // What a lookup and an open read of an entry, side by side: its record
    // as stored, decoded, and where the record is in bytes_.
    struct Entry {
        int32_t offset;
        int32_t size;
        uint32_t record;
        Part part;
        // The stored name is its comparable part: a name of the same bytes
        // is that part without folding.
        bool whole;
    };
    // The latest entry of one comparable part, with the part itself, so that
    // a lookup reads one slot and the name bytes.
    struct Slot {
        uint32_t hash;
        int32_t entry;  // -1 for an empty slot
        Part part;
    };
    void fold(int32_t entry);
    bool partIs(const Part& part, const uint8_t* name, uint32_t length) const;
    int32_t search(const uint8_t* name, size_t length) const;
    void index(int32_t entry);
    void place(Slot slot);
    void resize(size_t slots);

    std::vector<uint8_t> bytes_;
    uint32_t start_ = 0;
    std::vector<Entry> entries_;
    std::vector<uint8_t> folded_;  // the comparable parts, lower-cased
    std::vector<Slot> slots_;
    size_t used_ = 0;
    // The distinct lengths of the comparable parts, in increasing order.
    std::vector<uint32_t> lengths_;
    // Per entry, the answer to a lookup by its own part once known (-2 until
    // then); several readers may fill it at once, each with the same value.
    std::unique_ptr<std::atomic<int32_t>[]> answers_;
    // How many entries answers_ holds: 0 without it.
    uint32_t remembered_ = 0;
};

// The directory of an archive opened for reading, shared with the earlier
// opens of an archive whose directory holds the same bytes at the same
// place, so that opening a known archive costs no indexing. Null, with a log
// line, when the directory is damaged. The result is never changed.
std::shared_ptr<const ArchiveDirectory> sharedArchiveDirectory(const uint8_t* bytes, size_t size, uint32_t start);
