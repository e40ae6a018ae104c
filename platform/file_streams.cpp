#include "platform/file_streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.h"

namespace plat {

std::FILE* streamFromDescriptor(int fd, const char* mode) {
    // The text flag of the Windows runtime has no meaning here.
    std::string native;
    for (const char* p = mode; *p; ++p)
        if (*p != 't') native += *p;
    return ::fdopen(fd, native.c_str());
}

int64_t streamFileSize(std::FILE* stream) {
    struct stat st;
    if (::fstat(::fileno(stream), &st) != 0) return -1;
    return int64_t(st.st_size);
}

bool syncStream(std::FILE* stream) {
    if (!stream || std::fflush(stream) != 0) return false;
    int rc;
    do {
        rc = ::fsync(::fileno(stream));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

int currentDrive() { return 3; }

}  // namespace plat
