/*
 * Resizes open files and maps shared, writable windows of them, turning the system's failure
 * values into false or null.
 */
#include "platform/mapped_files.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

bool setFileSize(int fd, int64_t size) {
    int rc;
    do {
        rc = ::ftruncate(fd, off_t(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

void* mapFileWindow(int fd, int64_t offset, size_t length) {
    void* at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(offset));
    // MAP_FAILED is not null, so it is turned into the null that unmapFileWindow skips.
    return at == MAP_FAILED ? nullptr : at;
}

void unmapFileWindow(void* at, size_t length) {
    if (at) ::munmap(at, length);
}

size_t mappingGranularity() {
    long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? size_t(page) : 4096;
}

}  // namespace plat
