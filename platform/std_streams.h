#pragma once
// Redirection of the process's standard output and error, which is where
// the engine's log goes.

namespace plat {

// Remembers where standard output and error write now.
void saveStandardStreams();
// Points both at the descriptor (which stays the caller's); a negative one
// discards everything written.
void redirectStandardStreams(int fd);
// Points both back at what `saveStandardStreams` remembered.
void restoreStandardStreams();

// Writes to standard output at once, after what the C streams hold for it;
// false when not all of it went, for example into a full pipe that does not
// wait for its reader.
bool writeStandardOutput(const char* data, unsigned long count);

// Takes what standard input holds now, at most `size` bytes, without
// waiting: the count, 0 when nothing is there, -1 once it has ended or
// cannot be read (a terminal the process is in the background of).
long readStandardInput(char* buffer, unsigned long size);

// Writing to a pipe whose reader went away fails instead of ending the
// process.
void ignoreBrokenPipes();

}  // namespace plat
