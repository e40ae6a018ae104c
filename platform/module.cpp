/*
 * Loads libraries by their Windows names and finds the running program's own path. loadModule
 * rewrites the name with nativeModuleName and tries folders in turn, the first being
 * programFolder, which is cut from programPath.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <strings.h>

#include <climits>
#include <cstring>

namespace plat {

std::string nativeModuleName(const char* name) {
    std::string n = name;
    size_t len = n.size();
    // "bin\TVX.DLL" becomes "bin/TVX.so": the suffix is matched in any case, the rest keeps its
    // spelling.
    if (len >= 4 && strcasecmp(n.c_str() + len - 4, ".dll") == 0) n.replace(len - 4, 4, ".so");
    for (char& c : n)
        if (c == '\\') c = '/';
    return n;
}

namespace {

Module tryLoad(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

}  // namespace

Module loadModule(const char* name) {
    if (!name || !*name) return nullptr;
    std::string file = nativeModuleName(name);
    if (file.find('/') != std::string::npos) return tryLoad(file);
    if (Module m = tryLoad(programFolder() + "/" + file)) return m;
    if (Module m = tryLoad("./" + file)) return m;
    return tryLoad(file);
}

void* findSymbol(Module module, const char* symbol) {
    return module ? ::dlsym(module, symbol) : nullptr;
}

void freeModule(Module module) {
    if (module) ::dlclose(module);
}

const std::string& programPath() {
    static const std::string path = [] {
        char buf[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        // readlink adds no ending zero, so its count gives the length; a failure leaves the path
        // empty, and programFolder then answers ".".
        return std::string(buf, n > 0 ? size_t(n) : 0);
    }();
    return path;
}

std::string programFolder() {
    const std::string& p = programPath();
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

}  // namespace plat
