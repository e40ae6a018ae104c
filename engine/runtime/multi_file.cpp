#include "engine/runtime/multi_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "engine/runtime/file_io.h"
#include "engine/runtime/windowed_io.h"
#include "vorn2/runtime.h"

namespace {
constexpr uint32_t kMagic = 0x46474942;  // "BIGF"
constexpr int kWriteMode = 2;
constexpr int kHeaderSize = 8;
constexpr size_t kMaxOutsideName = 255;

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

MultiFile::MultiFile() : self_(this) { reset(); }

MultiFile::~MultiFile() { closeArchive(); }

void MultiFile::reset() {
    auto own = std::make_shared<ArchiveDirectory>();
    writable_ = own.get();
    directory_ = std::move(own);
    current_ = -1;
    lastFound_ = -1;
}

bool MultiFile::open(GenericIO* stream, int mode) {
    mode &= ~0x300;
    if (mode == 1) mode = kWriteMode;
    if (!stream || stream->Status() != 0) return false;
    // Re-attaching finishes the archive attached so far.
    if (stream_ != stream) closeArchive();
    closeEntries();
    ownsStream_ = ownsStream_ && stream_ == stream;
    reset();
    stream_ = stream;
    stream_->Seek(0, 0);
    uint32_t magic = 0;
    if (readU32(*stream_, magic) && magic == kMagic) {
        if (!readDirectory(mode == kWriteMode)) {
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
    if (file->readsAtOffsets()) file_ = file;
    return true;
}

// The directory and every record in it are checked against the stream
// before anything is used: a damaged archive fails to open.
bool MultiFile::readDirectory(bool forWriting) {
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
    // Read into memory left as it is: a known directory is only compared.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    stream_->Seek(int32_t(start), 0);
    int32_t got = 0;
    if (size > 0) stream_->read(bytes.get(), int32_t(size), &got);
    if (uint32_t(got) != size) {
        slog("^1MultiFile: damaged archive: directory of %u bytes cut short", size);
        return false;
    }
    // A directory that grows with new entries is this archive's own.
    if (forWriting) return writable_->read(std::vector<uint8_t>(bytes.get(), bytes.get() + size), start);
    directory_ = sharedArchiveDirectory(bytes.get(), size, start);
    writable_ = nullptr;
    return directory_ != nullptr;
}

// The embedded window while it is free; an entry opened while another is
// still open gets one of its own.
inline WindowedIO* MultiFile::newWindow(int32_t start, int32_t length) {
    if (!window_) return &window_.emplace(*stream_, start, length, file_);
    return new (std::nothrow) WindowedIO(*stream_, start, length, file_);
}

void MultiFile::opened(GenericIO* entry, int32_t written) {
    if (window_ && entry == &*window_)
        windowWritten_ = written;
    else
        open_.push_back({entry, written});
    entry_ = entry;
}

GenericIO* MultiFile::openEntry(const char* name) {
    if (!stream_ || !name) return nullptr;
    const int32_t index = findEntry(name);
    if (index < 0) return nullptr;
    // Mostly an entry in the archive, opened while no other is.
    const int32_t offset = entryOffset(index);
    if (offset < 0 || window_) return openOther(index);
    WindowedIO& window = window_.emplace(*stream_, offset, entrySize(index), file_);
    window.rewind();
    windowWritten_ = -1;
    entry_ = &window;
    return &window;
}

GenericIO* MultiFile::openOther(int32_t index) {
    GenericIO* entry;
    if (entryOffset(index) >= 0) {
        WindowedIO* window = newWindow(entryOffset(index), entrySize(index));
        if (window) window->rewind();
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
    opened(entry, -1);
    return entry;
}

void MultiFile::addEntry(int32_t offset, const char* name) { current_ = writable_->add(offset, name); }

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
        if (!(flags & kOutside)) writable_->setSize(current_, entry->Size());
        opened(entry, (flags & kOutside) ? current_ : -1);
        return entry;
    }
    int32_t offset = stream_->Size();
    WindowedIO* window = newWindow(offset, 0);
    if (!window) return nullptr;
    addEntry(offset, name);
    window->Seek(0, 0);
    opened(window, current_);
    return window;
}

// Closes the entry named (null: the one opened last); an entry closed
// already, or not this archive's, is left alone.
void MultiFile::closeEntry(GenericIO* stream) {
    GenericIO* entry = stream ? stream : entry_;
    // Mostly the embedded window, read.
    if (window_ && entry == &*window_ && windowWritten_ < 0) {
        if (entry == entry_) entry_ = nullptr;
        window_.reset();
        return;
    }
    closeOther(entry);
}

void MultiFile::closeOther(GenericIO* entry) {
    if (!entry) return;
    if (window_ && entry == &*window_) {
        if (windowWritten_ >= 0) writable_->setSize(windowWritten_, entry->Size());
        if (entry == entry_) entry_ = nullptr;
        window_.reset();
        return;
    }
    // Mostly the one opened last.
    auto at = !open_.empty() && open_.back().stream == entry
                  ? open_.end() - 1
                  : std::find_if(open_.begin(), open_.end(), [entry](const OpenEntry& e) { return e.stream == entry; });
    if (at == open_.end()) return;
    const int32_t written = at->written;
    open_.erase(at);
    // Its own record, whatever was looked up or opened since.
    if (written >= 0) writable_->setSize(written, entry->Size());
    if (entry == entry_) entry_ = nullptr;
    delete entry;
}

void MultiFile::closeEntries() {
    closeEntry(entry_);
    while (!open_.empty()) closeEntry(open_.back().stream);
    if (window_) closeEntry(&*window_);
}

int32_t MultiFile::dataEnd() const {
    for (int32_t i = numEntries() - 1; i >= 0; --i)
        if (entryOffset(i) >= 0) return entryOffset(i) + entrySize(i);
    return kHeaderSize;
}

void MultiFile::writeDirectory() {
    int32_t start = dataEnd();
    stream_->Seek(start, 0);
    const std::vector<uint8_t>& bytes = directory_->bytes();
    if (!bytes.empty()) stream_->write(bytes.data(), int32_t(bytes.size()));
    writeU32(*stream_, uint32_t(start));
}

void MultiFile::writeHeader() {
    int32_t back = stream_->Tell();
    stream_->Seek(0, 0);
    writeU32(*stream_, kMagic);
    writeU32(*stream_, uint32_t(dataEnd() + int32_t(directory_->bytes().size())));
    stream_->Seek(back, 0);
}

void MultiFile::closeArchive() {
    if (!stream_) return;
    closeEntries();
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
    file_ = nullptr;
    ownsStream_ = false;
    mode_ = 0;
}
