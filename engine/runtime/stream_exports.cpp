// The stream exports: each converts its handle back to the stream.
#include <new>

#include "engine/runtime/array_io.h"
#include "engine/runtime/file_io.h"
#include "vorn2/streams.h"

namespace {
GenericIO* io(GenericIORef* handle) { return GenericIO::fromHandle(handle); }
// The cast is unchecked, so the handle must be one that new_ArrayIO returned; a file stream's
// handle would be treated as the wrong class.
ArrayIO* array(GenericIORef* handle) { return static_cast<ArrayIO*>(io(handle)); }
}  // namespace

GenericIORef* new_FileIO(const char* path, int flags) {
    // The nothrow form turns a failed allocation into a null handle for the caller. A handle that
    // is not null shows only that the object exists, since nothing here checks whether the path
    // could be opened. The caller owns it until delete_GenericIO.
    FileIO* f = new (std::nothrow) FileIO(path, flags);
    return f ? f->streamRef() : nullptr;
}

GenericIORef* new_ArrayIO(bool writable, int32_t capacity) {
    ArrayIO* a = new (std::nothrow) ArrayIO(writable, capacity);
    return a ? a->streamRef() : nullptr;
}

void delete_GenericIO(GenericIORef* stream) {
    // Null is accepted here, so a failed creation can be passed on to deletion. The handle must
    // not be used afterwards.
    if (stream) delete io(stream);
}

bool GenericOI_read(GenericIORef* stream, void* buffer, int32_t size, int32_t* countRead) {
    return io(stream)->read(buffer, size, countRead);
}
void GenericOI_write(GenericIORef* stream, const void* buffer, int32_t size) { io(stream)->write(buffer, size); }
int GenericOI_Eof(GenericIORef* stream) { return io(stream)->Eof(); }
int GenericOI_Status(GenericIORef* stream) { return io(stream)->Status(); }
int32_t GenericOI_Tell(GenericIORef* stream) { return io(stream)->Tell(); }
int GenericOI_Seek(GenericIORef* stream, int32_t offset, int origin) { return io(stream)->Seek(offset, origin); }
int32_t GenericOI_Size(GenericIORef* stream) { return io(stream)->Size(); }
void GenericOI_Flush(GenericIORef* stream) { io(stream)->Flush(); }
int GenericOI_Getc(GenericIORef* stream) { return io(stream)->getc(); }
char* GenericOI_Gets(GenericIORef* stream, char* buffer, int size) { return io(stream)->gets(buffer, size); }
int GenericOI_Puts(GenericIORef* stream, const char* text) { return io(stream)->puts(text); }
int GenericOI_Putc(GenericIORef* stream, int character) { return io(stream)->putc(character); }

// This and the truncation below go through the unchecked cast, so they take array stream handles
// only.
uint8_t* ArrayIO_buffer(GenericIORef* stream) { return array(stream)->buffer(); }
void ArrayIO_truncate(GenericIORef* stream, int32_t n) { array(stream)->truncate(n); }
