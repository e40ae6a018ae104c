// Directories of the archives opened for reading lately. A directory is
// taken again only when its bytes and place are the same, so a rewritten
// archive is never looked up through an old index, whatever its file times.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/runtime/archive_directory.h"

namespace {

constexpr size_t kKept = 8;

struct Kept {
    std::mutex lock;
    std::vector<std::shared_ptr<const ArchiveDirectory>> directories;  // the latest use last
};

Kept& kept() {
    static Kept k;
    return k;
}

bool holds(const ArchiveDirectory& d, const uint8_t* bytes, size_t size, uint32_t start) {
    return d.start() == start && d.bytes().size() == size &&
           (size == 0 || std::memcmp(d.bytes().data(), bytes, size) == 0);
}

}  // namespace

std::shared_ptr<const ArchiveDirectory> sharedArchiveDirectory(const uint8_t* bytes, size_t size, uint32_t start) {
    Kept& k = kept();
    {
        std::lock_guard<std::mutex> hold(k.lock);
        auto& list = k.directories;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (!holds(**it, bytes, size, start)) continue;
            std::rotate(it, it + 1, list.end());
            return list.back();
        }
    }
    // Indexed outside the lock: a damaged directory is logged by every open.
    auto made = std::make_shared<ArchiveDirectory>();
    if (!made->read(std::vector<uint8_t>(bytes, bytes + size), start)) return nullptr;
    made->rememberAnswers();
    std::lock_guard<std::mutex> hold(k.lock);
    auto& list = k.directories;
    if (list.size() == kKept) list.erase(list.begin());
    list.push_back(made);
    return made;
}
