#pragma once
// Streams by handle: files and memory buffers for the game module. A handle
// is the address of the stream's root part; whoever creates a stream deletes
// it with delete_GenericIO.
#include <stdint.h>

#include "vorn2/api.h"

// A stream as the engine hands it out; never dereferenced by the caller.
typedef struct GenericIORef GenericIORef;

// Opens a file with the C runtime's _open flags (0x0001 write-only, 0x0002
// read-write, 0x0008 append, 0x0100 create, 0x0200 truncate, 0x4000 text,
// 0x8000 binary). A failed open still gives a handle: test GenericOI_Status.
VORN2_API GenericIORef* new_FileIO(const char* path, int flags);
VORN2_API GenericIORef* new_ArrayIO(bool writable, int32_t capacity);
VORN2_API void delete_GenericIO(GenericIORef* stream);

VORN2_API bool GenericOI_read(GenericIORef* stream, void* buffer, int32_t size, int32_t* countRead);
VORN2_API void GenericOI_write(GenericIORef* stream, const void* buffer, int32_t size);
VORN2_API int GenericOI_Eof(GenericIORef* stream);
VORN2_API int GenericOI_Status(GenericIORef* stream);
VORN2_API int32_t GenericOI_Tell(GenericIORef* stream);
VORN2_API int GenericOI_Seek(GenericIORef* stream, int32_t offset, int origin);
VORN2_API int32_t GenericOI_Size(GenericIORef* stream);
VORN2_API void GenericOI_Flush(GenericIORef* stream);
// A byte as 0..255, -1 at the end.
VORN2_API int GenericOI_Getc(GenericIORef* stream);
VORN2_API char* GenericOI_Gets(GenericIORef* stream, char* buffer, int size);
VORN2_API int GenericOI_Puts(GenericIORef* stream, const char* text);
VORN2_API int GenericOI_Putc(GenericIORef* stream, int character);

// The memory stream's bytes, valid until a write grows it.
VORN2_API uint8_t* ArrayIO_buffer(GenericIORef* stream);
VORN2_API void ArrayIO_truncate(GenericIORef* stream, int32_t n);
