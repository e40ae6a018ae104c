#pragma once
// Whole level entries read into memory, so that their readers check every
// length against what is there.
#include <cstdint>
#include <vector>

class GenericIO;
class MultiFile;

// Reads the stream from its position to its end. An entry window's Size
// counts to the end of the archive, so the end is found by reading.
void readRest(GenericIO& stream, std::vector<uint8_t>& out);

// An archive entry opened for the length of a scope.
class EntryReader {
public:
    EntryReader(MultiFile& archive, const char* name);
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;
    GenericIO* stream() { return stream_; }
    // The entry's bytes; false when the entry is missing.
    bool readAll(std::vector<uint8_t>& out);

private:
    MultiFile& archive_;
    GenericIO* stream_;
};

float loadF32(const uint8_t* p);
double loadF64(const uint8_t* p);
