#pragma once
// Named pipes "\\.\pipe\NAME" as FIFOs in the private runtime folder.

namespace plat {

// Creates the pipe (owner-only) and waits until a writer connects; returns
// the reading descriptor, or -1.
int createPipeServer(const char* name);

// Connects to a pipe that a reader holds open; -1 when nobody listens.
// With `waitWhenFull` false a write to a full pipe fails at once instead of
// waiting for the reader.
int openPipeClient(const char* name, bool waitWhenFull = true);

}  // namespace plat

namespace plat {

// Creates the pipe and opens it for reading without waiting for a writer.
int listenPipe(const char* name);

// What readPipe returns when nothing came within its time.
constexpr long kPipeTimedOut = -2;

// Waits for data on a listening pipe, at most `timeoutMs` milliseconds
// (negative: without end); 0 once the writers that connected have all
// gone, kPipeTimedOut, or -1 on error.
long readPipe(int fd, void* buffer, unsigned long count, int timeoutMs = -1);

}  // namespace plat
