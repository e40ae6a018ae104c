#pragma once
// The "BIGF" archive of named entries: entry bytes back to back from offset
// 8, then a directory of {offset, size, name} records, then a trailer word
// holding the directory's offset; the header's second word points at the
// trailer. Entries are opened as windows onto the archive stream; an entry
// with a negative offset lives outside the archive as a file of its name.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/runtime/archive_directory.h"
#include "engine/runtime/file_io.h"
#include "engine/runtime/generic_io.h"
#include "engine/runtime/windowed_io.h"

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

    int32_t numEntries() const { return directory_->count(); }
    // The latest entry whose name matches, ignoring case, a stored directory
    // part and a remark after a blank; -1 when none does.
    int32_t findEntry(const char* name) { return current_ = directory_->find(name, &lastFound_); }
    GenericIO* openEntry(const char* name);
    GenericIO* writeEntry(const char* name, int flags);
    void closeEntry(GenericIO* stream);

    bool attached() const { return stream_ != nullptr; }
    int32_t entryOffset(int32_t index) const { return directory_->offset(index); }
    int32_t entrySize(int32_t index) const { return directory_->size(index); }
    const char* entryName(int32_t index) const { return directory_->name(index); }

    static MultiFile* fromHandle(void* handle) { return *static_cast<MultiFile**>(handle); }
    void* handle() { return &self_; }

private:
    bool readDirectory(bool forWriting);
    void addEntry(int32_t offset, const char* name);
    void writeDirectory();
    void writeHeader();
    int32_t dataEnd() const;
    void reset();
    void detach();
    // An entry handed out: listed, or the embedded window.
    void opened(GenericIO* entry, int32_t written);
    // openEntry of an entry outside the archive, or while the embedded
    // window is taken.
    [[gnu::noinline]] GenericIO* openOther(int32_t index);
    // closeEntry of any entry but the embedded window, read.
    [[gnu::noinline]] void closeOther(GenericIO* entry);
    WindowedIO* newWindow(int32_t start, int32_t length);
    // Every entry still open, the one opened last first.
    void closeEntries();

    MultiFile* self_;
    GenericIO* stream_ = nullptr;
    GenericIO* entry_ = nullptr;  // the entry opened last
    // Every entry handed out and not closed but the embedded window, with the
    // directory record whose size an entry being written sets when it is
    // closed (-1: none).
    struct OpenEntry {
        GenericIO* stream;
        int32_t written;
    };
    std::vector<OpenEntry> open_;
    // The window of an entry in the archive: entries are opened one at a
    // time, so opening one costs no allocation and no list entry; its record
    // is `windowWritten_`, as in OpenEntry.
    std::optional<WindowedIO> window_;
    int32_t windowWritten_ = -1;
    bool ownsStream_ = false;
    // The stream, when it is a file read at offsets: windows call it directly.
    FileIO* file_ = nullptr;
    int32_t current_ = -1;
    // The entry the last lookup found: read front to back, an archive is
    // asked for the one after it next.
    int32_t lastFound_ = -1;
    int mode_ = 0;
    // What lookups read: shared with other opens of the same archive when
    // reading, else this archive's own, which `writable_` then points at.
    std::shared_ptr<const ArchiveDirectory> directory_;
    ArchiveDirectory* writable_ = nullptr;
};
