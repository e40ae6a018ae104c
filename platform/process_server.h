#pragma once
// A program started as a server of this one: its arguments as an array (no
// text is ever split, so no argument can become another), the folder it
// starts in, a readiness byte it writes on a channel it inherits once it
// serves, a quit request as SIGTERM that its frame loop takes as its own
// quit, and a lock file in the runtime folder that tells whether a live
// server of this user runs.
#include <string>
#include <vector>

#include "platform/process.h"

namespace plat {

// Starts arguments[0] (a path, or a name sought in the program's folder,
// then along PATH) with the rest as its arguments, in `folder` (empty: the
// current one). With `readyEnd` given, the child inherits a channel whose
// read end is stored there, and the child's signalReady writes its byte.
// Returns 0 on success, else an error number.
int startProgram(const std::vector<std::string>& arguments, const std::string& folder, Process& process,
                 int* readyEnd = nullptr);

// The parent's wait for the readiness byte: true once it came; false when
// the child ended or closed the channel first, or after `timeoutMs`. The
// read end is closed either way.
bool waitReady(int& readyEnd, int timeoutMs);

// The child's: tells a parent that started it with a readiness channel that
// it now serves (once; nothing when it was not started so).
void signalReady();

// The quit request: SIGTERM sets a flag that quitSignalled reads, in place
// of ending the process at once.
void watchQuitSignal();
bool quitSignalled();

// Asks the process to quit (SIGTERM) and waits for it up to `graceMs`
// milliseconds, then ends it for good; its exit code as waitProcess gives
// it, or -1 when there was none to stop.
int stopProcess(Process& process, int graceMs);

// A lock file "NAME.lock" in the runtime folder, owner-only, holding the
// holder's process id, locked (flock) while the holder lives: the kernel
// lets go of a crashed holder's lock, so a stale file is never taken for a
// running server.
class ProcessLock {
public:
    ProcessLock() = default;
    ~ProcessLock() { release(); }
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // False when another process holds it or the file cannot be made.
    bool acquire(const char* name);
    void release();
    bool held() const { return descriptor_ >= 0; }

    // Whether a live process (this one included) holds the lock of this
    // name; its id in `pid` when it does.
    static bool isHeld(const char* name, unsigned* pid = nullptr);

private:
    int descriptor_ = -1;
};

}  // namespace plat
