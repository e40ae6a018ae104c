#pragma once
// Streams by handle: files and memory buffers for the game module. A handle
// is the address of the stream's root part; whoever creates a stream deletes
// it with delete_GenericIO.
#include <stdint.h>

#include "vorn2/api.h"

// Opens a file with the C runtime's _open flags (0x0001 write-only, 0x0002
// read-write, 0x0008 append, 0x0100 create, 0x0200 truncate, 0x4000 text,
// 0x8000 binary). A failed open still gives a handle: test GenericOI_Status.
VORN2_API void* new_FileIO(const char* path, int flags);
VORN2_API void* new_ArrayIO(bool writable, int32_t capacity);
VORN2_API void delete_GenericIO(void* stream);

VORN2_API bool GenericOI_read(void* stream, void* buffer, int32_t size, int32_t* countRead);
VORN2_API void GenericOI_write(void* stream, const void* buffer, int32_t size);
VORN2_API int GenericOI_Eof(void* stream);
VORN2_API int GenericOI_Status(void* stream);
VORN2_API int32_t GenericOI_Tell(void* stream);
VORN2_API int GenericOI_Seek(void* stream, int32_t offset, int origin);
VORN2_API int32_t GenericOI_Size(void* stream);
VORN2_API void GenericOI_Flush(void* stream);
// A byte as 0..255, -1 at the end.
VORN2_API int GenericOI_Getc(void* stream);
VORN2_API char* GenericOI_Gets(void* stream, char* buffer, int size);
VORN2_API int GenericOI_Puts(void* stream, const char* text);
VORN2_API int GenericOI_Putc(void* stream, int character);

// The memory stream's bytes, valid until a write grows it.
VORN2_API uint8_t* ArrayIO_buffer(void* stream);
VORN2_API void ArrayIO_truncate(void* stream, int32_t n);
