#pragma once
// "BIGF" archives by handle. An archive handle is the archive's address;
// entry streams are stream handles (vorn2/streams.h) that belong to the
// archive: close each with MultiFile_CloseFile before opening the next.
#include <stdint.h>

#include "vorn2/api.h"

// Entry flags of MultiFile_WriteFile: the entry is written as a separate
// file, or an existing separate file is registered under its name.
enum { kMultiFileOutside = 4, kMultiFileRegisterOutside = 8 };

VORN2_API void* new_MultiFile();
// Modes are _open flags; exactly read-write (create and truncate aside)
// opens for writing. A failed open leaves the archive unattached.
VORN2_API void* new_MultiFile_GenericIO(void* stream, int mode);
VORN2_API void* new_MultiFile_pcchar(const char* path, int mode);
VORN2_API void delete_MultiFile(void* archive);

VORN2_API int32_t MultiFile_NumEntries_const(void* archive);
VORN2_API int32_t MultiFile_FindFile_const(void* archive, const char* name);
VORN2_API bool MultiFile_Open(void* archive, void* stream, int mode);
VORN2_API void MultiFile_Close(void* archive);
VORN2_API void* MultiFile_ReadFile(void* archive, const char* name);
VORN2_API void* MultiFile_WriteFile(void* archive, const char* name, int flags);
VORN2_API void MultiFile_CloseFile(void* archive, void* stream);
