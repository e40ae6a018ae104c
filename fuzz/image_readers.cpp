// Images from arbitrary bytes: the first byte picks the reader, the load
// flags and the target format, and whether a palette is attached first;
// every pixel of every level loaded is read back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/render/shared/pixmap.h"
#include "engine/runtime/array_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    ArrayIO io(true, 64);
    if (size > 1) io.write(data + 1, int32_t(size - 1));
    io.Seek(0, 0);

    static const uint32_t kFlags[8] = {0, 0x10, 0x02, 0x04, 0x20, 0x40, 0x80, 0x12};
    static const int kTargets[4] = {BGRA8888, Index8, RGB565, Grey8};
    Pixmap image;
    if (pick & 0x80) {
        auto* palette = new Pixmap;
        if (palette->create(BGRA8888, 256, 1, 1, false)) {
            for (int i = 0; i < 1024; ++i) palette->levelData()[i] = uint8_t(i * 7);
        }
        image.setAttachment(palette);
    }
    const bool loaded = image.load(io, pick & 3, kFlags[(pick >> 2) & 7], kTargets[(pick >> 5) & 3]);
    uint32_t sum = 0;
    if (loaded && image.hasPixels()) {
        for (int L = 0; L < image.levelCount(); ++L) {
            image.selectLevel(L);
            for (int z = 0; z < image.depth(); ++z) {
                const uint8_t* s = image.slicePointer(z);
                for (int32_t i = 0; i < image.sliceBytes(); ++i) sum += s[i];
            }
        }
        // And out again as a bitmap.
        ArrayIO out(true, 64);
        image.save(out, 1, 0, 0);
        sum += uint32_t(out.Size());
    }
    return sum == 0xFFFFFFFF ? 1 : 0;
}
