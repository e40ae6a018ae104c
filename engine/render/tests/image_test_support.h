#pragma once
// Helpers of the image tests: images in memory streams, pixels as bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/shared/pixmap.h"
#include "engine/runtime/array_io.h"

namespace image_test {

using Bytes = std::vector<uint8_t>;

inline Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A readable stream over a copy of the bytes, at position 0.
struct MemoryStream {
    ArrayIO io;
    explicit MemoryStream(const Bytes& bytes) {
        if (!bytes.empty()) io.write(bytes.data(), int32_t(bytes.size()));
        io.Seek(0, 0);
    }
};

inline Bytes streamBytes(ArrayIO& io) { return Bytes(io.buffer(), io.buffer() + io.Size()); }

// The selected level's slice z, rows top first.
inline Bytes sliceBytes(Pixmap& p, int z = 0) {
    const uint8_t* s = p.slicePointer(z);
    return s ? Bytes(s, s + p.sliceBytes()) : Bytes();
}

// A new image of the format with the given bytes in level 0, slice 0; the
// caller holds its one reference.
inline Pixmap* makeImage(int format, int w, int h, const Bytes& pixels, bool mipmaps = false, int depth = 1) {
    auto* p = new Pixmap;
    p->ref();
    p->create(format, w, h, depth, mipmaps);
    std::memcpy(p->levelData(), pixels.data(), std::min<size_t>(pixels.size(), size_t(p->sliceBytes()) * depth));
    return p;
}

// A 256-entry palette image without references, to be attached.
inline Pixmap* makePaletteBytes(const Bytes& entries) {
    auto* p = new Pixmap;
    p->create(BGRA8888, 256, 1, 1, false);
    std::memset(p->levelData(), 0, 1024);
    if (!entries.empty()) std::memcpy(p->levelData(), entries.data(), std::min<size_t>(entries.size(), 1024));
    return p;
}
// entries[i] = blue, green, red, alpha.
inline Pixmap* makePalette(const std::vector<std::array<uint8_t, 4>>& entries) {
    Bytes bytes(1024, 0);
    for (size_t i = 0; i < entries.size() && i < 256; ++i) std::memcpy(&bytes[i * 4], entries[i].data(), 4);
    return makePaletteBytes(bytes);
}

}  // namespace image_test
