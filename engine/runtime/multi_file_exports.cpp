// The archive exports; an archive's handle is its own address.
#include <new>

#include "engine/runtime/multi_file.h"
#include "vorn2/multifile.h"

namespace {
MultiFile* archive(MultiFileRef* handle) { return MultiFile::fromHandle(handle); }
GenericIO* stream(GenericIORef* handle) { return handle ? GenericIO::fromHandle(handle) : nullptr; }
GenericIORef* handleOf(GenericIO* io) { return io ? io->streamRef() : nullptr; }
MultiFileRef* refOf(MultiFile* m) { return static_cast<MultiFileRef*>(m->handle()); }
}  // namespace

MultiFileRef* new_MultiFile() {
    MultiFile* m = new (std::nothrow) MultiFile;
    return m ? refOf(m) : nullptr;
}

MultiFileRef* new_MultiFile_GenericIO(GenericIORef* io, int mode) {
    MultiFile* m = new (std::nothrow) MultiFile;
    if (!m) return nullptr;
    m->open(stream(io), mode);
    return refOf(m);
}

MultiFileRef* new_MultiFile_pcchar(const char* path, int mode) {
    MultiFile* m = new (std::nothrow) MultiFile;
    if (!m) return nullptr;
    m->openFile(path, mode);
    return refOf(m);
}

void delete_MultiFile(MultiFileRef* handle) {
    if (handle) delete archive(handle);
}

int32_t MultiFile_NumEntries_const(MultiFileRef* handle) { return archive(handle)->numEntries(); }
int32_t MultiFile_FindFile_const(MultiFileRef* handle, const char* name) { return archive(handle)->findEntry(name); }
bool MultiFile_Open(MultiFileRef* handle, GenericIORef* io, int mode) { return archive(handle)->open(stream(io), mode); }
void MultiFile_Close(MultiFileRef* handle) { archive(handle)->closeArchive(); }
GenericIORef* MultiFile_ReadFile(MultiFileRef* handle, const char* name) { return handleOf(archive(handle)->openEntry(name)); }
GenericIORef* MultiFile_WriteFile(MultiFileRef* handle, const char* name, int flags) {
    return handleOf(archive(handle)->writeEntry(name, flags));
}
void MultiFile_CloseFile(MultiFileRef* handle, GenericIORef* io) { archive(handle)->closeEntry(stream(io)); }
