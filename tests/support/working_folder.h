#pragma once
// A folder as the working folder for a while: for code that opens its files
// by names relative to it, and for children, which start in their parent's.
#include <string>

#include "platform/files.h"
#include "platform/process.h"

// The folder is the working folder while this lives.
struct InFolder {
    explicit InFolder(const std::string& path) : saved(plat::currentDirectory()) {
        plat::setCurrentDirectory(path.c_str());
    }
    ~InFolder() { plat::setCurrentDirectory(saved.c_str()); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    std::string saved;
};

// Starts the command line in the folder; true when it started.
inline bool startIn(const std::string& folder, const std::string& commandLine, plat::Process& child) {
    InFolder in(folder);
    return plat::startProcess(commandLine.c_str(), child) == 0;
}
