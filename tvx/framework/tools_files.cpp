// The file helpers of Tools.
#include <string>

#include "platform/files.h"
#include "platform/folder_listing.h"
#include "tvx/framework/tools.h"

bool Tools::enterDirectoryOf(const char* path, std::string& previous) {
    previous = plat::currentDirectory();
    const std::string full = plat::absolutePath(path ? path : "");
    const std::size_t cut = full.find_last_of("/\\");
    if (cut == std::string::npos) return false;
    const std::string folder = cut == 0 ? full.substr(0, 1) : full.substr(0, cut);
    return plat::setCurrentDirectory(folder.c_str());
}
