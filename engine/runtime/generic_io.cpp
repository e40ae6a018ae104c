#include "engine/runtime/generic_io.h"

#include <cstring>

#include "vorn2/runtime.h"

GenericIO::~GenericIO() = default;

void GenericIO::Flush() {}

int GenericIO::getc() {
    if (Eof()) return -1;
    unsigned char byte = 0;
    int32_t count = 0;
    if (!read(&byte, 1, &count) || count != 1) return -1;
    return byte;
}

char* GenericIO::gets(char* buffer, int size) {
    if (size < 1) return buffer;
    int used = 0;
    for (;;) {
        int c = getc();
        if (c < 0 || c == '\n') break;
        if (c == '\r') continue;
        if (used + 1 >= size) {
            // No room left: the character belongs to the next line read,
            // unless there was room for none, when it is dropped so that
            // every call advances.
            if (used > 0) Seek(-1, 1);
            break;
        }
        buffer[used++] = char(c);
    }
    buffer[used] = '\0';
    return buffer;
}

int GenericIO::puts(const char* text) {
    write(text, int32_t(std::strlen(text)));
    write("\r\n", 2);
    return 1;
}

int GenericIO::putc(int character) {
    unsigned char byte = static_cast<unsigned char>(character);
    write(&byte, 1);
    return 1;
}

GenericIO& GenericIO::copyFrom(GenericIO& source) {
    char block[2048];
    for (;;) {
        int32_t count = 0;
        source.read(block, sizeof block, &count);
        if (count <= 0) break;
        write(block, count);
    }
    return *this;
}

bool readSizedRecord(void* record, GenericIO& stream) {
    uint8_t* bytes = static_cast<uint8_t*>(record);
    uint32_t capacity;
    std::memcpy(&capacity, bytes + 4, sizeof capacity);
    uint32_t tag = 0, length = 0;
    if (!readU32(stream, tag) || !readU32(stream, length)) return false;
    if (length > capacity || length < 8) {
        if (length < 8) slog("^1sized record of %u bytes is shorter than its header", length);
        stream.Seek(-8, 1);
        return false;
    }
    int32_t want = int32_t(length - 8), got = 0;
    if (want == 0) return true;
    stream.read(bytes + 8, want, &got);
    if (got != want) {
        slog("^1sized record of %u bytes is cut short by the end of its stream", length);
        return false;
    }
    return true;
}
