#include "engine/runtime/shared/ref_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/runtime/generic_io.h"
#include "vorn2/runtime.h"

namespace {
RefStringRep gEmptyRep = {nullptr, 0, 0};

RefStringRep* newRep(const char* text) {
    RefStringRep* rep = new RefStringRep{nullptr, 1, 0};
    if (text) {
        size_t n = std::strlen(text);
        rep->text = new char[n + 1];
        std::memcpy(rep->text, text, n + 1);
        rep->length = int32_t(n);
    }
    return rep;
}

int64_t remaining(GenericIO& stream) {
    int64_t left = int64_t(stream.Size()) - stream.Tell();
    return left < 0 ? 0 : left;
}
}  // namespace

// Made on first use, so that strings of other files' static initialisation
// may share it.
const RefString& RefString::empty() {
    static const RefString shared(&gEmptyRep);
    return shared;
}

RefString::RefString() : rep_(new RefStringRep{nullptr, 1, 0}) {}

RefString::RefString(const RefString& other) : rep_(other.rep_) { ++rep_->count; }

RefString::RefString(RefStringRep* shared) : rep_(shared) { ++rep_->count; }

RefString::RefString(int32_t length) : rep_(new RefStringRep{nullptr, 1, length < 0 ? 0 : length}) {
    rep_->text = new char[size_t(rep_->length) + 1];
    rep_->text[0] = '\0';
    rep_->text[rep_->length] = '\0';
}

RefString::RefString(GenericIO& stream) : RefString() { readFrom(stream); }

RefString::RefString(const char* text) : rep_(newRep(text)) {}

RefString::~RefString() { release(); }

void RefString::release() {
    if (--rep_->count == 0 && rep_ != &gEmptyRep) {
        delete[] rep_->text;
        delete rep_;
    }
}

RefString& RefString::operator=(const RefString& other) {
    if (rep_ == other.rep_) return *this;
    release();
    rep_ = other.rep_;
    ++rep_->count;
    return *this;
}

RefString& RefString::operator=(const char* text) {
    if (rep_->count == 1 && rep_ != &gEmptyRep) {
        if (text == rep_->text) return *this;
        // Copy before freeing: the text may lie inside the old one.
        RefStringRep* fresh = newRep(text);
        delete[] rep_->text;
        rep_->text = fresh->text;
        rep_->length = fresh->length;
        delete fresh;
        return *this;
    }
    RefStringRep* fresh = newRep(text);
    release();
    rep_ = fresh;
    return *this;
}

void RefString::detach() {
    if (rep_->count == 1 && rep_ != &gEmptyRep) return;
    RefStringRep* fresh = newRep(rep_->text);
    release();
    rep_ = fresh;
}

bool RefString::operator==(const RefString& other) const {
    if (rep_ == other.rep_) return true;
    if (rep_->length != other.rep_->length) return false;
    if (!rep_->text || !other.rep_->text) return true;
    return std::strcmp(rep_->text, other.rep_->text) == 0;
}

bool RefString::readFrom(GenericIO& stream) {
    *this = empty();
    uint32_t n = 0;
    if (!readU32(stream, n)) {
        slog("^1string cut short before its length");
        return false;
    }
    if (n == 0 || int64_t(n) > remaining(stream)) {
        slog("^1string of stored length %u does not fit its stream", n);
        return false;
    }
    RefString read(int32_t(n - 1));
    int32_t got = 0;
    stream.read(read.rep_->text, int32_t(n), &got);
    if (uint32_t(got) != n || read.rep_->text[n - 1] != '\0') {
        slog("^1string of stored length %u is damaged", n);
        return false;
    }
    *this = read;
    return true;
}

void RefString::write(GenericIO& stream) const {
    writeU32(stream, uint32_t(rep_->length) + 1);
    if (rep_->text)
        stream.write(rep_->text, rep_->length + 1);
    else
        stream.write("", 1);
}

RefStringTable::~RefStringTable() {
    clear();
    std::free(strings_);
}

void RefStringTable::clear() {
    while (count_ > 0) delete strings_[--count_];
}

bool RefStringTable::reserve(int32_t capacity) {
    if (capacity <= capacity_) return true;
    void* grown = std::realloc(strings_, sizeof(RefString*) * size_t(capacity));
    if (!grown) {
        slog("^1out of memory growing a string table to %d entries", capacity);
        return false;
    }
    strings_ = static_cast<RefString**>(grown);
    capacity_ = capacity;
    return true;
}

int32_t RefStringTable::find(const RefString& s) const {
    if (s.length() == 0) return -1;
    for (int32_t i = 0; i < count_; ++i)
        if (*strings_[i] == s) return i;
    return -1;
}

int32_t RefStringTable::findOrAdd(const RefString& s) {
    if (s.length() == 0) return -1;
    int32_t index = find(s);
    if (index >= 0) return index;
    if (count_ == capacity_ && !reserve(capacity_ * 2 > 16 ? capacity_ * 2 : 16)) return -1;
    strings_[count_] = new RefString(s);
    return count_++;
}

RefString RefStringTable::at(int32_t index) const {
    if (index < 0 || index >= count_) return RefString::empty();
    return *strings_[index];
}

bool RefStringTable::read(GenericIO& stream) {
    clear();
    uint32_t n = 0;
    if (!readU32(stream, n)) {
        slog("^1string table cut short before its count");
        return false;
    }
    // Every stored string takes at least five bytes.
    if (int64_t(n) * 5 > remaining(stream)) {
        slog("^1string table of %u strings does not fit its stream", n);
        return false;
    }
    if (int32_t(n) > capacity_ && !reserve(int32_t(n))) return false;
    for (uint32_t i = 0; i < n; ++i) {
        RefString* s = new RefString;
        if (!s->readFrom(stream)) {
            delete s;
            clear();
            slog("^1string table damaged at string %u of %u", i, n);
            return false;
        }
        strings_[count_++] = s;
    }
    return true;
}

void RefStringTable::write(GenericIO& stream) const {
    writeU32(stream, uint32_t(count_));
    for (int32_t i = 0; i < count_; ++i) strings_[i]->write(stream);
}
