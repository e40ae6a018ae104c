#pragma once
// A frame the engine saved (a 24-bit BMP, rows from the bottom), read for
// pixel checks: pixels from the top left, as the interface places items.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct SavedFrame {
    explicit SavedFrame(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() < 54 || bytes[28] != 24) return;
        offset = bytes[10] | bytes[11] << 8 | bytes[12] << 16 | size_t(bytes[13]) << 24;
        width = bytes[18] | bytes[19] << 8;
        height = bytes[22] | bytes[23] << 8;
        row = (size_t(width) * 3 + 3) & ~size_t(3);
    }
    bool whole() const { return width > 0 && bytes.size() >= offset + row * size_t(height); }
    // Blue, green, red.
    const uint8_t* at(int x, int y) const { return &bytes[offset + size_t(height - 1 - y) * row + size_t(x) * 3]; }
    // Pixels of the rectangle [x0, x1) × [y0, y1) for which `test` holds.
    template <class Test>
    int count(int x0, int y0, int x1, int y1, Test test) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += test(at(x, y)) ? 1 : 0;
        return n;
    }

    // The text drawn from (x, y) in the console font, `count` 8 × 16 cells:
    // each cell's bright pixels as a pattern, so that equal letters give
    // equal cells and a blank cell has none.
    std::vector<std::vector<bool>> cells(int x, int y, int count) const {
        std::vector<std::vector<bool>> out;
        for (int c = 0; c < count; ++c) {
            std::vector<bool> lit;
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 8; ++i) {
                    const uint8_t* p = at(x + 8 * c + i, y + j);
                    lit.push_back(p[0] > 160 && p[1] > 160 && p[2] > 160);
                }
            out.push_back(lit);
        }
        return out;
    }

    std::vector<uint8_t> bytes;
    size_t offset = 0, row = 0;
    int width = 0, height = 0;
};
