#pragma once
// What a test module writes of what it goes through: a line at a time to
// its trace file, flushed at once, so that a test reading the file while
// the module runs finds whole lines. The file is the one openTrace names
// (a module's --trace), else "trace.txt" in the working folder from the
// first line on; once closed, nothing more is written.
#include <cstdio>
#include <string>

namespace module_trace {
inline FILE* file = nullptr;
inline bool closed = false;
}  // namespace module_trace

inline void closeTrace() {
    if (module_trace::file) std::fclose(module_trace::file);
    module_trace::file = nullptr;
    module_trace::closed = true;
}

inline void openTrace(const std::string& path) {
    closeTrace();
    module_trace::file = std::fopen(path.c_str(), "w");
    module_trace::closed = false;
}

inline void trace(const std::string& line) {
    if (!module_trace::file && !module_trace::closed) module_trace::file = std::fopen("trace.txt", "w");
    if (!module_trace::file) return;
    std::fprintf(module_trace::file, "%s\n", line.c_str());
    std::fflush(module_trace::file);
}
