// The archive exports; an archive's handle is its own address.
#include <new>

#include "engine/runtime/multi_file.h"
#include "vorn2/multifile.h"

namespace {
MultiFile* archive(void* handle) { return MultiFile::fromHandle(handle); }
GenericIO* stream(void* handle) { return handle ? GenericIO::fromHandle(handle) : nullptr; }
void* handleOf(GenericIO* io) { return io ? io->handle() : nullptr; }
}  // namespace

void* new_MultiFile() {
    MultiFile* m = new (std::nothrow) MultiFile;
    return m ? m->handle() : nullptr;
}

void* new_MultiFile_GenericIO(void* io, int mode) {
    MultiFile* m = new (std::nothrow) MultiFile;
    if (!m) return nullptr;
    m->open(stream(io), mode);
    return m->handle();
}

void* new_MultiFile_pcchar(const char* path, int mode) {
    MultiFile* m = new (std::nothrow) MultiFile;
    if (!m) return nullptr;
    m->openFile(path, mode);
    return m->handle();
}

void delete_MultiFile(void* handle) {
    if (handle) delete archive(handle);
}

int32_t MultiFile_NumEntries_const(void* handle) { return archive(handle)->numEntries(); }
int32_t MultiFile_FindFile_const(void* handle, const char* name) { return archive(handle)->findEntry(name); }
bool MultiFile_Open(void* handle, void* io, int mode) { return archive(handle)->open(stream(io), mode); }
void MultiFile_Close(void* handle) { archive(handle)->closeArchive(); }
void* MultiFile_ReadFile(void* handle, const char* name) { return handleOf(archive(handle)->openEntry(name)); }
void* MultiFile_WriteFile(void* handle, const char* name, int flags) {
    return handleOf(archive(handle)->writeEntry(name, flags));
}
void MultiFile_CloseFile(void* handle, void* io) { archive(handle)->closeEntry(stream(io)); }
