#pragma once
// One-way byte channels between a process and the children it starts or
// copies (anonymous pipes). Both ends are closed in programs a child starts,
// unless named in startProcess's inherited list.
#include <cstddef>

namespace plat {

struct Channel {
    int readEnd = -1;
    int writeEnd = -1;
};

// False, with both ends left at -1, when no channel can be made.
bool openChannel(Channel& channel);

// Closes an end and sets it to -1; an end at -1 is left alone.
void closeChannelEnd(int& end);

// Writes every byte, resuming after an interrupting signal; false when the
// reader is gone or the write fails.
bool writeChannel(int end, const void* data, size_t size);

// Reads what is there, up to `size` bytes, waiting for at least one and
// resuming after an interrupting signal: the count read, 0 once every writer
// has gone, -1 on error.
long readChannel(int end, void* buffer, size_t size);

// A write to a channel whose reader is gone fails instead of ending the
// process.
void ignoreBrokenChannels();

}  // namespace plat
