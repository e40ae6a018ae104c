#pragma once
// A reference-counted copy-on-write string and an indexed table of them,
// both with a stream form: u32 n = length + 1, then n bytes ending in NUL;
// a table is a u32 count, then each string. Compiled into both libraries.
#include <cstdint>

class GenericIO;

struct RefStringRep {
    char* text;  // null for an empty string
    int32_t count;
    int32_t length;
};

class RefString {
public:
    RefString();
    RefString(const RefString& other);
    explicit RefString(RefStringRep* shared);
    // A text buffer of `length` + 1 bytes, NUL at both ends, for the caller
    // to fill.
    explicit RefString(int32_t length);
    // Reads the stream form; a damaged one gives the empty string (see
    // readFrom).
    explicit RefString(GenericIO& stream);
    explicit RefString(const char* text);
    ~RefString();

    RefString& operator=(const RefString& other);
    RefString& operator=(const char* text);
    // Gives this string a record of its own.
    void detach();
    bool operator==(const RefString& other) const;
    bool operator!=(const RefString& other) const { return !(*this == other); }

    // Replaces this string with the stream form read from `stream`. A
    // stored length of 0, one beyond the stream's end, or a text that does
    // not end in NUL is logged and leaves the empty string; false then.
    bool readFrom(GenericIO& stream);
    void write(GenericIO& stream) const;

    // The text, or null for an empty string without one.
    const char* text() const { return rep_->text; }
    const char* c_str() const { return rep_->text ? rep_->text : ""; }
    char* buffer() { return rep_->text; }
    int32_t length() const { return rep_->length; }
    const RefStringRep* rep() const { return rep_; }

    // The library's one shared empty string.
    static const RefString& empty();

private:
    void release();
    RefStringRep* rep_;
};

class RefStringTable {
public:
    RefStringTable() = default;
    ~RefStringTable();
    RefStringTable(const RefStringTable&) = delete;
    RefStringTable& operator=(const RefStringTable&) = delete;

    void clear();
    // -1 for an empty string or one not in the table.
    int32_t find(const RefString& s) const;
    int32_t findOrAdd(const RefString& s);
    // The shared empty string for an index out of range.
    RefString at(int32_t index) const;
    int32_t count() const { return count_; }
    int32_t capacity() const { return capacity_; }

    // Replaces the table with the stream form; a damaged one (a count the
    // stream cannot hold, a damaged string) is logged and leaves the table
    // empty; false then.
    bool read(GenericIO& stream);
    void write(GenericIO& stream) const;

private:
    bool reserve(int32_t capacity);

    RefString** strings_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
};
