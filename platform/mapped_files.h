#pragma once
// Windows of a file mapped into memory for writing: bytes stored there are
// the file's own (the system's copy of it), whatever becomes of the process.
#include <cstddef>
#include <cstdint>

namespace plat {

// Sets the size of a file opened for writing; false for what has no size
// to set, such as a device or a pipe.
bool setFileSize(int fd, int64_t size);
// Maps `length` bytes of a file opened for reading and writing from
// `offset`, a multiple of mappingGranularity(); null when the file cannot be
// mapped. The bytes must lie within the file's size.
void* mapFileWindow(int fd, int64_t offset, size_t length);
void unmapFileWindow(void* at, size_t length);
size_t mappingGranularity();

}  // namespace plat
