/*
 * Copies what arrives on a named pipe into a string. One background thread reads, while text and
 * clear take the same mutex, so a caller may look or reset while it runs. The destructor joins the
 * thread before it closes the descriptor.
 */
#include "tests/support/console_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

ConsoleCapture::ConsoleCapture(const std::string& runtimeFolder) {
    ::mkdir(runtimeFolder.c_str(), 0700);
    ::mkdir((runtimeFolder + "/vorn2").c_str(), 0700);
    const std::string path = runtimeFolder + "/vorn2/pipe.DEBUG_CONSOLE";
    ::mkfifo(path.c_str(), 0600);
    // Without O_NONBLOCK this open would wait until some process opens the pipe for writing.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    reader_ = std::thread([this] {
        char buffer[4096];
        while (!stop_ && fd_ >= 0) {
            // The 20 ms limit lets the loop notice stop_ while nothing arrives.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // Between two writers the pipe reads as ended: wait for the next.
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            std::lock_guard<std::mutex> hold(mutex_);
            text_.append(buffer, size_t(n));
        }
    });
}

ConsoleCapture::~ConsoleCapture() {
    stop_ = true;
    reader_.join();
    if (fd_ >= 0) ::close(fd_);
}

std::string ConsoleCapture::text() {
    std::lock_guard<std::mutex> hold(mutex_);
    return text_;
}

void ConsoleCapture::clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    text_.clear();
}
