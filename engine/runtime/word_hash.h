#pragma once
// Hashing and comparing short names a machine word at a time, for the
// lookup tables of names (archive entries, script methods).
#include <cstddef>
#include <cstdint>
#include <cstring>

// The bytes p[0..n) for n <= 8 as one word, without a loop over the bytes
// and without a load wider than the stores before it. Two runs of the same
// length give the same word exactly when their bytes agree.
inline std::uint64_t nameWord(const std::uint8_t* p, std::size_t n) {
    if (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }
    if (n >= 4) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        return lo | std::uint64_t(hi) << 32;
    }
    if (n == 0) return 0;
    return std::uint64_t(p[0]) | std::uint64_t(p[n / 2]) << 8 | std::uint64_t(p[n - 1]) << 16;
}

// Mixes the words of a name, each first passed through `fold` (for example
// a case fold), into a hash.
template <typename Fold>
std::uint64_t hashNameWords(const std::uint8_t* p, std::size_t n, Fold fold) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    for (std::size_t i = 0; i < n; i += 8) {
        h = (h ^ fold(nameWord(p + i, n - i))) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    return h;
}
