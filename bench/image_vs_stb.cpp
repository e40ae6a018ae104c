// Decoding a 2048×2048 RGBA image from PNG and TGA, and building its mip
// chain, beside stb_image and stb_image_resize on the same bytes (and the
// mip chain beside a plain box filter); the
// transfer kernel beside a plain memory copy of the same pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include "engine/render/shared/pixmap.h"
#include "engine/runtime/array_io.h"

namespace {

// Times pixel work on one synthetic 2048×2048 image, which is built once, encoded in memory and
// shared read-only through images(). The decode benchmarks hand an encoded copy to loadPixmap or
// loadStb; the mip and copy benchmarks start from the raw pixels, except the BGR blit, which fills
// its own source. Setup, including the first call of images(), stays ahead of the timed loops.
// Where a byte rate is reported it counts four bytes per pixel of output, so those rates compare
// directly.
constexpr int kSide = 2048;

struct Images {
    std::vector<uint8_t> rgba;  // the source pixels
    std::vector<uint8_t> png, tga;

    Images() : rgba(size_t(kSide) * kSide * 4) {
        // Smooth gradients with some noise, so that neither file is trivial.
        uint32_t seed = 12345;
        // The fixed seed and wrapping 32-bit arithmetic give the same bytes on every run, so
        // timings from separate runs compare.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                seed = seed * 1664525u + 1013904223u;
                uint8_t* p = &rgba[(size_t(y) * kSide + size_t(x)) * 4];
                // The top four bits add noise of 0 to 15, and the sum wraps in a byte: at x =
                // 2047, 255 + 15 = 270 is stored as 14.
                p[0] = uint8_t(x / 8 + (seed >> 28));
                p[1] = uint8_t(y / 8 + (seed >> 29));
                p[2] = uint8_t((x + y) / 16);
                // Two random bits choose an alpha of 255, 235, 215 or 195, so the image is not
                // uniformly opaque.
                p[3] = uint8_t(255 - (seed >> 30) * 20);
            }
        // stb may deliver a file in several pieces, so each is appended. The lambda captures
        // nothing because stb takes a plain function pointer; the target vector travels as the
        // context.
        auto collect = [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        };
        stbi_write_png_to_func(collect, &png, kSide, kSide, 4, rgba.data(), kSide * 4);
        // This is a global switch of stb_image_write. Cleared, it makes the TGA store raw pixels,
        // so its benchmarks measure reading and converting rather than run-length decoding.
        stbi_write_tga_with_rle = 0;
        stbi_write_tga_to_func(collect, &tga, kSide, kSide, 4, rgba.data());
        // stb's TGA has no footer; it is named by type.
    }
};

const Images& images() {
    static Images i;
    return i;
}

void loadPixmap(benchmark::State& state, const std::vector<uint8_t>& file, int type) {
    ArrayIO io(true, int32_t(file.size()));
    io.write(file.data(), int32_t(file.size()));
    for (auto _ : state) {
        // The previous pass, or the write above, leaves the position past the data, so each load
        // has to rewind first.
        io.Seek(0, 0);
        // The pixmap lives inside the loop so that its creation and destruction are timed, as
        // stb's allocation and free are.
        Pixmap image;
        if (!image.load(io, type, kLoadNoMipmaps, 0)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.levelData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}

void loadStb(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        int w, h, n;
        uint8_t* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
        if (!pixels) state.SkipWithError("stb failed");
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}

void BM_PNG_Pixmap(benchmark::State& state) { loadPixmap(state, images().png, kImagePNG); }
void BM_PNG_stb(benchmark::State& state) { loadStb(state, images().png); }
void BM_TGA_Pixmap(benchmark::State& state) { loadPixmap(state, images().tga, kImageTGA); }
void BM_TGA_stb(benchmark::State& state) { loadStb(state, images().tga); }

void BM_MipChain_Pixmap(benchmark::State& state) {
    Pixmap image;
    image.create(BGRA8888, kSide, kSide, 1, true);
    // The RGBA bytes go in unconverted. Red and blue change places, which does not matter to the
    // timing.
    std::memcpy(image.levelData(), images().rgba.data(), images().rgba.size());
    for (auto _ : state) {
        image.generateMipmaps(false);
        benchmark::DoNotOptimize(image.levelData());
    }
}

// The limit: a plain 2×2 box over the same bytes (four adds and a shift per
// channel, no alpha weighting), level by level.
void BM_MipChain_BoxFilter(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> levels;
    // Sides run 2048, 1024, down to 1, making 12 levels; halving 1 gives 0 and ends the loop.
    // Allocating here keeps it out of the timing.
    for (int s = kSide; s >= 1; s /= 2) levels.emplace_back(size_t(s) * s * 4);
    std::memcpy(levels[0].data(), images().rgba.data(), images().rgba.size());
    for (auto _ : state) {
        for (size_t L = 1, s = kSide / 2; L < levels.size(); ++L, s /= 2) {
            const uint8_t* src = levels[L - 1].data();
            uint8_t* dst = levels[L].data();
            // Bytes in a source row: the source is 2 * s pixels wide at 4 bytes each. Rows a and b
            // are the two that shrink into one output row.
            const size_t row = 8 * s;
            for (size_t y = 0; y < s; ++y) {
                const uint8_t* a = src + 2 * y * row;
                const uint8_t* b = a + row;
                uint8_t* out = dst + y * 4 * s;
                // Four bytes sum to at most 1020, which int holds, and the shift rounds down: 1 +
                // 1 + 1 + 0 gives 0.
                for (size_t x = 0; x < s; ++x)
                    for (size_t c = 0; c < 4; ++c)
                        out[4 * x + c] = uint8_t((a[8 * x + c] + a[8 * x + 4 + c] + b[8 * x + c] + b[8 * x + 4 + c]) >> 2);
            }
        }
        benchmark::DoNotOptimize(levels.back().data());
    }
}

void BM_MipChain_stb(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> levels;
    for (int s = kSide; s >= 1; s /= 2) levels.emplace_back(size_t(s) * s * 4);
    std::memcpy(levels[0].data(), images().rgba.data(), images().rgba.size());
    for (auto _ : state) {
        // Each level is made from the one before it, as in the box filter. The zero strides tell
        // stb that rows are tightly packed.
        for (size_t L = 1, s = kSide / 2; L < levels.size(); ++L, s /= 2)
            stbir_resize_uint8(levels[L - 1].data(), int(s * 2), int(s * 2), 0, levels[L].data(), int(s), int(s), 0, 4);
        benchmark::DoNotOptimize(levels.back().data());
    }
}

void BM_Blit_BGRA_to_BGRA(benchmark::State& state) {
    Pixmap source, dest;
    source.create(BGRA8888, kSide, kSide, 1, false);
    dest.create(BGRA8888, kSide, kSide, 1, false);
    std::memcpy(source.levelData(), images().rgba.data(), images().rgba.size());
    for (auto _ : state) {
        dest.blit(source, 0, 0, 0, 0);
        benchmark::DoNotOptimize(dest.levelData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}

void BM_Blit_BGR_to_BGRA(benchmark::State& state) {
    Pixmap source, dest;
    source.create(BGR888, kSide, kSide, 1, false);
    dest.create(BGRA8888, kSide, kSide, 1, false);
    // The size comes from the pixmap because a BGR source is smaller than the RGBA image. A
    // constant fill is enough for a format conversion.
    std::memset(source.levelData(), 77, size_t(source.sliceBytes()));
    for (auto _ : state) {
        dest.blit(source, 0, 0, 0, 0);
        benchmark::DoNotOptimize(dest.levelData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}

void BM_Memcpy(benchmark::State& state) {
    // The vector zero-fills its memory, so its pages are already touched before timing starts.
    std::vector<uint8_t> dest(images().rgba.size());
    for (auto _ : state) {
        std::memcpy(dest.data(), images().rgba.data(), dest.size());
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}

BENCHMARK(BM_PNG_Pixmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNG_stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TGA_Pixmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TGA_stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MipChain_Pixmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MipChain_BoxFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MipChain_stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blit_BGRA_to_BGRA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blit_BGR_to_BGRA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

// This defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
