#pragma once
// Buffered C streams on descriptors from openFile, and the file attributes
// and access test that file names need.
#include <cstdint>
#include <cstdio>

namespace plat {

// Turns a descriptor into a C stream with a C runtime mode ("r", "w+",
// "a+" ... with "b" or "t"); null on failure.
std::FILE* streamFromDescriptor(int fd, const char* mode);
// The size of the file behind an open stream, -1 on failure.
int64_t streamFileSize(std::FILE* stream);
// Writes what the stream holds and waits until the file's data is on the
// disk; false on failure.
bool syncStream(std::FILE* stream);

// The drive number that a rooted name without a drive letter refers to (1
// is A:). Native paths have one root, which the engine spells C:.
int currentDrive();

}  // namespace plat
