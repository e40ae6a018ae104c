#pragma once
// Files by descriptor, opened with the C runtime's `_open` flags that the
// engine uses, and the current directory.
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// The C runtime's open flags as the engine passes them.
enum OpenFlags : int {
    kOpenReadOnly = 0x0000,
    kOpenWriteOnly = 0x0001,
    kOpenReadWrite = 0x0002,
    kOpenAppend = 0x0008,
    kOpenCreate = 0x0100,
    kOpenTruncate = 0x0200,
    kOpenExclusive = 0x0400,
    kOpenText = 0x4000,
    kOpenBinary = 0x8000,
};

// Opens a file by its Windows spelling; `permissions` apply when the file
// is created. Returns a descriptor, or -1 with the error in `lastError()`.
int openFile(const char* name, int flags, int permissions = 0644);
long readFile(int fd, void* buffer, size_t count);
// Reads from `offset` without moving the descriptor's position; -1 (and the
// error) on what cannot be read at an offset, such as a pipe.
long readFileAt(int fd, void* buffer, size_t count, int64_t offset);
long writeFile(int fd, const void* buffer, size_t count);
int64_t seekFile(int fd, int64_t offset, int origin);
int64_t fileSize(int fd);
// Waits until the file's data is on the disk; false on failure.
bool syncFile(int fd);
void closeFile(int fd);
int lastError();

bool fileExists(const char* name);
// True when the name, followed through links, is a regular file inside the
// working folder: not a pipe, a device or a folder, nor reached by a root,
// "..", a pipe name or a link that leads out. For names from outside.
bool isRegularFileInWorkingFolder(const char* name);
bool removeFile(const char* name);
// Creates a folder (owner-only rights); one that exists already counts as made.
bool makeFolder(const char* name);
// The file's last modification in nanoseconds since 1970; false when it
// cannot be read.
bool fileModifiedTime(const char* name, int64_t& nanoseconds);
// Replaces `to` with `from` in one step.
bool renameFile(const char* from, const char* to);

std::string currentDirectory();
bool setCurrentDirectory(const char* path);

}  // namespace plat
