#pragma once
// An 8 x 8 24-bit TGA of one colour, for tests that draw textures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline void writeSolidTGA(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = 8, bytes[14] = 8, bytes[16] = 24;
    for (int i = 0; i < 64; ++i) bytes.insert(bytes.end(), {b, g, r});
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
