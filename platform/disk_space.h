#pragma once
// The free-space figures of the drive holding the current folder, in the
// shape of the Windows query: cluster size in sectors, sector size, free
// and total clusters. Figures above 32 bits are capped.
#include <cstdint>

namespace plat {

struct DiskSpace {
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerSector = 0;
    uint32_t freeClusters = 0;
    uint32_t totalClusters = 0;
};

bool diskSpace(DiskSpace& out);

}  // namespace plat
