#pragma once
// The free-space figures of the drive holding the current folder, through
// the journal (its disk-space record).
#include "platform/disk_space.h"

void journaledDiskSpace(plat::DiskSpace& out);
