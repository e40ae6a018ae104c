#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/paths.h"

namespace plat {
namespace {
thread_local int gLastError = 0;

// A write past the process's file-size limit fails, as it does on Windows,
// instead of ending the process (SIGXFSZ) in the middle of a save: the
// writer sees the failed write, reports it and keeps the earlier file.
struct FileSizeLimitFailsTheWrite {
    FileSizeLimitFailsTheWrite() { std::signal(SIGXFSZ, SIG_IGN); }
} gFileSizeLimitFailsTheWrite;
}  // namespace

int openFile(const char* name, int flags, int permissions) {
    int native = O_CLOEXEC;
    if (flags & kOpenReadWrite)
        native |= O_RDWR;
    else if (flags & kOpenWriteOnly)
        native |= O_WRONLY;
    else
        native |= O_RDONLY;
    if (flags & kOpenAppend) native |= O_APPEND;
    if (flags & kOpenCreate) native |= O_CREAT;
    if (flags & kOpenTruncate) native |= O_TRUNC;
    if (flags & kOpenExclusive) native |= O_EXCL;
    std::string path = nativePath(name);
    int fd;
    do {
        fd = ::open(path.c_str(), native, permissions);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        gLastError = errno;
    else if (flags & kOpenCreate)
        forgetFolderNames();
    return fd;
}

long readFile(int fd, void* buffer, size_t count) {
    long rc;
    do {
        rc = ::read(fd, buffer, count);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) gLastError = errno;
    return rc;
}

long readFileAt(int fd, void* buffer, size_t count, int64_t offset) {
    long rc;
    do {
        rc = ::pread(fd, buffer, count, off_t(offset));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) gLastError = errno;
    return rc;
}

long writeFile(int fd, const void* buffer, size_t count) {
    const char* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        long rc = ::write(fd, p + done, count - done);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) {
            gLastError = rc < 0 ? errno : EIO;
            return done ? long(done) : -1;
        }
        done += size_t(rc);
    }
    return long(done);
}

int64_t seekFile(int fd, int64_t offset, int origin) {
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t r = ::lseek(fd, off_t(offset), whence);
    if (r < 0) gLastError = errno;
    return int64_t(r);
}

int64_t fileSize(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        gLastError = errno;
        return -1;
    }
    return int64_t(st.st_size);
}

bool syncFile(int fd) {
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) gLastError = errno;
    return rc == 0;
}

void closeFile(int fd) {
    if (fd >= 0) ::close(fd);
}

int lastError() { return gLastError; }

bool fileExists(const char* name) {
    struct stat st;
    return name && ::stat(nativePath(name).c_str(), &st) == 0;
}

bool isRegularFileInWorkingFolder(const char* name) {
    if (!name || !*name) return false;
    char file[PATH_MAX], folder[PATH_MAX];
    if (!::realpath(nativePath(name).c_str(), file) || !::realpath(".", folder)) return false;
    struct stat st;
    if (::stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const size_t n = std::strlen(folder);
    if (n == 1) return file[0] == '/';  // the working folder is the root
    return std::strncmp(file, folder, n) == 0 && file[n] == '/';
}

bool removeFile(const char* name) {
    if (!name) return false;
    const bool removed = ::unlink(nativePath(name).c_str()) == 0;
    forgetFolderNames();
    return removed;
}

bool fileModifiedTime(const char* name, int64_t& nanoseconds) {
    struct stat st;
    if (!name || ::stat(nativePath(name).c_str(), &st) != 0 || ::access(nativePath(name).c_str(), R_OK) != 0)
        return false;
    nanoseconds = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool makeFolder(const char* name) {
    if (!name || !*name) return false;
    std::string path = nativePath(name);
    const bool made = ::mkdir(path.c_str(), 0700) == 0;
    forgetFolderNames();
    if (made) return true;
    struct stat st;
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool renameFile(const char* from, const char* to) {
    if (!from || !to) return false;
    const bool renamed = std::rename(nativePath(from).c_str(), nativePath(to).c_str()) == 0;
    forgetFolderNames();
    return renamed;
}

std::string currentDirectory() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

bool setCurrentDirectory(const char* path) {
    return path && ::chdir(nativePath(path).c_str()) == 0;
}

}  // namespace plat
