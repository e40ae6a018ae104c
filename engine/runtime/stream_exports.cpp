// The stream exports: each converts its handle back to the stream.
#include <new>

#include "engine/runtime/array_io.h"
#include "engine/runtime/file_io.h"
#include "vorn2/streams.h"

namespace {
GenericIO* io(void* handle) { return GenericIO::fromHandle(handle); }
ArrayIO* array(void* handle) { return static_cast<ArrayIO*>(io(handle)); }
}  // namespace

void* new_FileIO(const char* path, int flags) {
    FileIO* f = new (std::nothrow) FileIO(path, flags);
    return f ? f->handle() : nullptr;
}

void* new_ArrayIO(bool writable, int32_t capacity) {
    ArrayIO* a = new (std::nothrow) ArrayIO(writable, capacity);
    return a ? a->handle() : nullptr;
}

void delete_GenericIO(void* stream) {
    if (stream) delete io(stream);
}

bool GenericOI_read(void* stream, void* buffer, int32_t size, int32_t* countRead) {
    return io(stream)->read(buffer, size, countRead);
}
void GenericOI_write(void* stream, const void* buffer, int32_t size) { io(stream)->write(buffer, size); }
int GenericOI_Eof(void* stream) { return io(stream)->Eof(); }
int GenericOI_Status(void* stream) { return io(stream)->Status(); }
int32_t GenericOI_Tell(void* stream) { return io(stream)->Tell(); }
int GenericOI_Seek(void* stream, int32_t offset, int origin) { return io(stream)->Seek(offset, origin); }
int32_t GenericOI_Size(void* stream) { return io(stream)->Size(); }
void GenericOI_Flush(void* stream) { io(stream)->Flush(); }
int GenericOI_Getc(void* stream) { return io(stream)->getc(); }
char* GenericOI_Gets(void* stream, char* buffer, int size) { return io(stream)->gets(buffer, size); }
int GenericOI_Puts(void* stream, const char* text) { return io(stream)->puts(text); }
int GenericOI_Putc(void* stream, int character) { return io(stream)->putc(character); }

uint8_t* ArrayIO_buffer(void* stream) { return array(stream)->buffer(); }
void ArrayIO_truncate(void* stream, int32_t n) { array(stream)->truncate(n); }
