/*
 * Builds the path of the texture cache folder, creates it outer folder first, and keeps it in
 * gFolder for textureCacheFolder, which gives an empty string until createTextureCacheFolder has
 * succeeded.
 */
#include "engine/render/texture_cache_folder.h"

#include <string>

#include "engine/runtime/game_path.h"
#include "platform/files.h"

namespace rcore {
namespace {
std::string gFolder;
}

bool createTextureCacheFolder() {
    const char* base = gamePath();
    std::string folder = base && *base ? base : plat::currentDirectory();
    for (char& c : folder)
        if (c == '/') c = '\\';
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    folder += "cache";
    bool made = folder.size() < kMaxGamePath && plat::makeFolder(folder.c_str());
    folder += "\\textures";
    made = made && folder.size() < kMaxGamePath && plat::makeFolder(folder.c_str());
    gFolder = made ? folder : std::string();
    return made;
}

// The pointer is good only until createTextureCacheFolder runs again.
const char* textureCacheFolder() { return gFolder.c_str(); }

}  // namespace rcore
