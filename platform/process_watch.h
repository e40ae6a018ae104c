#pragma once
// A watch on another process (the one that started this one), that tells
// when it has ended and cannot be fooled by a new process that later gets
// the same id: it holds a process descriptor where the kernel has them,
// else it compares the process's start time at every look.
#include <cstdint>

namespace plat {

// The id of the process that started this one (1 or a reaper's once that
// one has ended).
unsigned parentProcessId();

class ProcessWatch {
public:
    ProcessWatch() = default;
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    // Starts watching the process; false when none of that id runs now.
    bool watch(unsigned pid);
    // True once the watched process has ended (or when nothing is watched).
    bool ended();
    void close();

    bool watching() const { return pid_ != 0; }

private:
    unsigned pid_ = 0;
    int descriptor_ = -1;
    uint64_t startTime_ = 0;
};

}  // namespace plat
