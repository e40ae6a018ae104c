#pragma once
// The "BIGF" archive of named entries: entry bytes back to back from offset
// 8, then a directory of {offset, size, name} records, then a trailer word
// holding the directory's offset; the header's second word points at the
// trailer. Entries are opened as windows onto the archive stream; an entry
// with a negative offset lives outside the archive as a file of its name.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/runtime/generic_io.h"

class MultiFile {
public:
    // Entry flags of writeEntry.
    enum EntryFlags { kOutside = 4, kRegisterOutside = 8 };

    MultiFile();
    ~MultiFile();
    MultiFile(const MultiFile&) = delete;
    MultiFile& operator=(const MultiFile&) = delete;

    // Attaches a stream (not owned) with a mode in _open flags; exactly
    // read-write (create and truncate aside) writes. A stream without the
    // magic is started as a new archive in write mode and refused otherwise.
    bool open(GenericIO* stream, int mode);
    // Opens the file and attaches it, owned; false leaves the object
    // unattached.
    bool openFile(const char* path, int mode);
    // Closes the open entry and, when writing, writes directory and header.
    void closeArchive();

    int32_t numEntries() const { return int32_t(records_.size()); }
    // The latest entry whose name matches, ignoring case, a stored directory
    // part and a remark after a blank; -1 when none does.
    int32_t findEntry(const char* name);
    GenericIO* openEntry(const char* name);
    GenericIO* writeEntry(const char* name, int flags);
    void closeEntry(GenericIO* stream);

    bool attached() const { return stream_ != nullptr; }
    int32_t entryOffset(int32_t index) const;
    int32_t entrySize(int32_t index) const;
    const char* entryName(int32_t index) const;

    static MultiFile* fromHandle(void* handle) { return *static_cast<MultiFile**>(handle); }
    void* handle() { return &self_; }

private:
    bool readDirectory();
    void addEntry(int32_t offset, const char* name);
    void setEntrySize(int32_t index, int32_t size);
    void writeDirectory();
    void writeHeader();
    int32_t dataEnd() const;
    void reset();
    void detach();
    // Where an entry's comparable part stands in directory_.
    struct Part {
        uint32_t begin;
        uint32_t length;
    };
    // The latest entry of one comparable part, and the part's hash.
    struct Slot {
        uint32_t hash;
        int32_t entry;  // -1 for an empty slot
    };
    Part comparablePart(int32_t index, uint32_t& hash) const;
    bool partIs(int32_t entry, const char* name, uint32_t length) const;
    void indexEntry(int32_t index);
    void placeInIndex(Slot slot);
    void resizeIndex(size_t slots);

    MultiFile* self_;
    GenericIO* stream_ = nullptr;
    GenericIO* entry_ = nullptr;
    bool ownsStream_ = false;
    int32_t current_ = -1;
    int mode_ = 0;
    int entryMode_ = 0;
    std::vector<uint8_t> directory_;
    std::vector<uint32_t> records_;  // offsets of the records in directory_
    // Lookups: an open-addressed table holding the latest entry of each
    // comparable part (compared ignoring case), and the distinct lengths of
    // those parts in increasing order.
    std::vector<Part> parts_;
    std::vector<Slot> slots_;
    size_t used_ = 0;
    std::vector<uint32_t> lengths_;
};
