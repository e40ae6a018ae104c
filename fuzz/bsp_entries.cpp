// BSP trees from arbitrary entries: the input is split into BSPINFO.BIN,
// PLANES.BIN, BSP.LNK, VISLISTS.BIN and VISLISTS.LNK (a byte of presence
// bits, then per present entry a 16-bit length and its bytes), archived,
// read, and queried.
#include <cstddef>
#include <cstdint>

#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/bsp_tree.h"
#include "engine/scene/oriented_box.h"

namespace {
// The position in this table is the entry's presence bit in the first input byte, so reordering it
// changes what existing inputs mean.
const char* const kEntries[] = {"BSPINFO.BIN", "PLANES.BIN", "BSP.LNK", "VISLISTS.BIN", "VISLISTS.LNK"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ArrayIO bytes;
    {
        // The inner scope destroys the writing archive before a second one opens the same bytes
        // for reading.
        MultiFile archive;
        archive.open(&bytes, 2);
        size_t at = 1;
        for (int i = 0; i < 5; ++i) {
            if (!(data[0] & (1 << i))) continue;
            size_t length = 0;
            // The length is little-endian: bytes 05 01 mean 261. With fewer than two bytes left it
            // stays 0, and the entry is still written, empty.
            if (size - at >= 2) length = size_t(data[at] | data[at + 1] << 8), at += 2;
            // Cutting the length to what remains keeps at from passing size, so size - at cannot
            // wrap.
            if (length > size - at) length = size - at;
            GenericIO* entry = archive.writeEntry(kEntries[i], 0);
            if (length) entry->write(data + at, int32_t(length));
            archive.closeEntry(entry);
            at += length;
        }
        archive.closeArchive();
    }
    MultiFile archive;
    if (!archive.open(&bytes, 0)) return 0;
    BSP_Tree tree;
    tree.read(archive);

    const float points[3][3] = {{0, 0, 0}, {1, -2, 3}, {-5, 4, 0.5f}};
    RayCastHit hit{};
    int sum = 0;
    for (const auto& p : points) {
        sum += tree.contains(p);
        // Both ends coincide here when p is points[0], and in the next call when p is points[2],
        // so zero-length rays are tried too.
        sum += tree.castRay(hit, p, points[0], 0xFFFF);
        sum += tree.castRay(hit, points[2], p, 0);
        const float sphere[4] = {p[0], p[1], p[2], 2.0f};
        sum += tree.collectHulls(sphere, points, 3).count;
    }
    const float box[6] = {-1, -1, -1, 2, 2, 2};
    sum += tree.overlaps(OrientedBox::fromBounds(box));
    for (int32_t i = 0; i < tree.numHulls(); ++i) sum += tree.hull(i)->visCount;
    return sum == -1 ? 1 : 0;
}
