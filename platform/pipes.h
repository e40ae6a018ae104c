#pragma once
// Named pipes "\\.\pipe\NAME" as FIFOs in the private runtime folder.

namespace plat {

// Creates the pipe (owner-only) and waits until a writer connects; returns
// the reading descriptor, or -1.
int createPipeServer(const char* name);

// Connects to a pipe that a reader holds open; -1 when nobody listens.
int openPipeClient(const char* name);

}  // namespace plat

namespace plat {

// Creates the pipe and opens it for reading without waiting for a writer.
int listenPipe(const char* name);

// Waits for data on a listening pipe; 0 once the writers that connected
// have all gone, -1 on error.
long readPipe(int fd, void* buffer, unsigned long count);

}  // namespace plat
