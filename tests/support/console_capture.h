#pragma once
// What the processes of a runtime folder of a test's own write to the debug
// console's pipe, read on a thread of the test while the object lives: for
// a process that has no log file (a background server).
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class ConsoleCapture {
public:
    // Makes the runtime folder (owner-only) and its pipe.
    explicit ConsoleCapture(const std::string& runtimeFolder);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string text();
    void clear();

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string text_;
    std::thread reader_;
};
