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

// Writing to a pipe whose reader went away fails instead of ending the
// process.
void ignoreBrokenPipes();

}  // namespace plat
