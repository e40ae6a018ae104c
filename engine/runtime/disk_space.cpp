#include "engine/runtime/disk_space.h"

#include "vorn2/journal.h"

void journaledDiskSpace(plat::DiskSpace& out) {
    if (journal::live()) plat::diskSpace(out);
    journal::Item(kJournalTagDiskSpace)
        .u32(out.sectorsPerCluster)
        .u32(out.bytesPerSector)
        .u32(out.freeClusters)
        .u32(out.totalClusters);
}
