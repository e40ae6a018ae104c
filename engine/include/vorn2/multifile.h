#pragma once
// "BIGF" archives by handle. An archive handle is the archive's address;
// entry streams are stream handles (vorn2/streams.h) that belong to the
// archive: close each with MultiFile_CloseFile before opening the next.
#include <stdint.h>

#include "vorn2/api.h"
#include "vorn2/streams.h"

// An archive as the engine hands it out.
typedef struct MultiFileRef MultiFileRef;

// Entry flags of MultiFile_WriteFile: the entry is written as a separate
// file, or an existing separate file is registered under its name.
enum { kMultiFileOutside = 4, kMultiFileRegisterOutside = 8 };

VORN2_API MultiFileRef* new_MultiFile(void);
// Modes are _open flags; exactly read-write (create and truncate aside)
// opens for writing. A failed open leaves the archive unattached.
VORN2_API MultiFileRef* new_MultiFile_GenericIO(GenericIORef* stream, int mode);
VORN2_API MultiFileRef* new_MultiFile_pcchar(const char* path, int mode);
VORN2_API void delete_MultiFile(MultiFileRef* archive);

VORN2_API int32_t MultiFile_NumEntries_const(MultiFileRef* archive);
VORN2_API int32_t MultiFile_FindFile_const(MultiFileRef* archive, const char* name);
VORN2_API bool MultiFile_Open(MultiFileRef* archive, GenericIORef* stream, int mode);
VORN2_API void MultiFile_Close(MultiFileRef* archive);
VORN2_API GenericIORef* MultiFile_ReadFile(MultiFileRef* archive, const char* name);
VORN2_API GenericIORef* MultiFile_WriteFile(MultiFileRef* archive, const char* name, int flags);
VORN2_API void MultiFile_CloseFile(MultiFileRef* archive, GenericIORef* stream);
