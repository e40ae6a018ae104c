#include "tests/layering/layering_rules.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Headers of the operating system, SDL and the window systems. The OpenGL
// API headers (GL/gl.h, GL/glext.h) stay allowed for the render back end's
// function table.
bool isSystemHeader(const std::string& h) {
    static const char* const exact[] = {
        "unistd.h",   "fcntl.h", "dirent.h",    "dlfcn.h",    "pthread.h",  "poll.h",
        "netdb.h",    "termios.h", "strings.h", "sched.h",    "semaphore.h", "spawn.h",
        "pwd.h",      "grp.h",   "syslog.h",    "execinfo.h", "ucontext.h", "ifaddrs.h",
    };
    static const char* const prefixes[] = {"sys/", "netinet/", "arpa/",  "linux/", "asm/",    "SDL",
                                           "X11/", "EGL/",     "GL/glx", "xcb/",   "wayland"};
    for (const char* e : exact)
        if (h == e) return true;
    for (const char* p : prefixes)
        if (h.rfind(p, 0) == 0) return true;
    return false;
}

// Of the engine, a game module includes only the public headers ("vorn2/")
// and the shared folders compiled into both libraries.
bool engineInternal(const std::string& h) {
    static const std::regex shared("engine/[a-z0-9_]+/shared/.*");
    return h.rfind("engine/", 0) == 0 && !std::regex_match(h, shared);
}

enum class Part { kSkipped, kPlatform, kEngine, kGameModule };

// Build folders, hidden folders, benchmarks and fuzz targets.
bool outsideTheSystem(const fs::path& relative) {
    std::string first = relative.begin()->string();
    return first.rfind("build", 0) == 0 || first[0] == '.' || first == "bench" || first == "fuzz";
}

// Test code may use the host directly to build its fixtures; the small game
// modules under tests/modules are game modules.
Part partOf(const fs::path& relative) {
    std::string first = relative.begin()->string();
    if (outsideTheSystem(relative)) return Part::kSkipped;
    if (relative.string().rfind("tests/modules/", 0) == 0 || first == "tvx") return Part::kGameModule;
    for (const fs::path& part : relative)
        if (part == "tests") return Part::kSkipped;
    if (first == "platform") return Part::kPlatform;
    return Part::kEngine;
}

bool isSource(const fs::path& p) {
    static const char* const exts[] = {".c", ".cc", ".cpp", ".h", ".hpp"};
    std::string e = p.extension().string();
    return std::any_of(std::begin(exts), std::end(exts), [&](const char* x) { return e == x; });
}

void checkFile(const fs::path& file, const fs::path& relative, Part part,
               std::vector<std::string>& faults) {
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"].*)");
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (!std::regex_match(line, m, include)) continue;
        std::string header = m[2];
        const char* why = nullptr;
        if (isSystemHeader(header))
            why = "system header outside platform/";
        else if (part == Part::kGameModule && m[1] == "\"" && engineInternal(header))
            why = "engine internal in a game module";
        if (why)
            faults.push_back(relative.string() + ":" + std::to_string(number) + ": " + header + " " +
                             why);
    }
}

}  // namespace

std::vector<std::string> layeringFaults(const fs::path& root) {
    std::vector<std::string> faults;
    auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
    for (; it != fs::recursive_directory_iterator(); ++it) {
        fs::path relative = fs::relative(it->path(), root);
        Part part = partOf(relative);
        if (it->is_directory()) {
            if (outsideTheSystem(relative)) it.disable_recursion_pending();
            continue;
        }
        if (part == Part::kSkipped || part == Part::kPlatform || !it->is_regular_file() ||
            !isSource(it->path()))
            continue;
        checkFile(it->path(), relative, part, faults);
    }
    std::sort(faults.begin(), faults.end());
    return faults;
}
