#include "platform/disk_space.h"

#include <sys/statvfs.h>

namespace plat {

bool diskSpace(DiskSpace& out) {
    out = DiskSpace{};
    struct statvfs st;
    if (::statvfs(".", &st) != 0) return false;
    constexpr uint64_t kSector = 512;
    uint64_t cluster = st.f_frsize ? st.f_frsize : st.f_bsize;
    auto cap = [](uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); };
    out.bytesPerSector = uint32_t(kSector);
    out.sectorsPerCluster = cap(cluster >= kSector ? cluster / kSector : 1);
    out.freeClusters = cap(st.f_bavail);
    out.totalClusters = cap(st.f_blocks);
    return true;
}

}  // namespace plat
