#pragma once
// The engine's log pointed at a scratch file for one test. Setting a log
// file takes the standard streams too, so they are given back when the test
// ends: the test binary's own output goes on where it was.
#include <fstream>
#include <sstream>
#include <string>

#include "platform/std_streams.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/runtime.h"

class LogFile {
public:
    explicit LogFile(const char* folder) : folder_(folder), path_(folder_.file("log.txt")) {
        plat::saveStandardStreams();
        vorn_set_log_file(path_.c_str());
    }
    ~LogFile() { plat::restoreStandardStreams(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    std::string text() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int count(const std::string& needle) const {
        const std::string t = text();
        int n = 0;
        for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
        return n;
    }

private:
    ScratchFolder folder_;
    std::string path_;
};
