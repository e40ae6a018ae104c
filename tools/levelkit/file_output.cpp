/*
 * Writes a block of bytes to a path, replacing what was there.
 */
#include "tools/levelkit/file_output.h"

#include <cstdio>

namespace levelkit {

bool writeFile(const std::string& path, const void* bytes, size_t size, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot create " + path;
        return false;
    }
    const bool ok = size == 0 || std::fwrite(bytes, 1, size, f) == size;
    // fclose flushes buffered bytes, so a full disk may show only here.
    if (std::fclose(f) != 0 || !ok) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace levelkit
