#pragma once
// A built file written whole to its path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace levelkit {

// False, with "cannot create PATH" or "cannot write PATH" in `error`, when
// the file cannot be made or not all of it reaches the disk.
bool writeFile(const std::string& path, const void* bytes, size_t size, std::string& error);

inline bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    return writeFile(path, bytes.data(), bytes.size(), error);
}

}  // namespace levelkit
