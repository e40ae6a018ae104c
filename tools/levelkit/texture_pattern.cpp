/*
 * Paints a tileable texture from text and stores it as a TGA. buildTexture reads the lines in
 * order: the size line allocates the Canvas, and each later line goes to layer, which checks its
 * values and changes the pixels at once. Layers thus work on what earlier lines left, fill and the
 * patterns by replacing colours, noise and bevel by shifting them. The checks on sizes and periods
 * make the patterns meet at opposite edges.
 */
#include "tools/levelkit/texture_pattern.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "tools/levelkit/description_line.h"
#include "tools/levelkit/file_output.h"

namespace levelkit {
namespace {

using Colour = std::array<int, 3>;

// A width of 0 means that no size has been read yet; buildTexture relies on this to demand the
// size first and once. `at` does no bounds check.
struct Canvas {
    int64_t width = 0, height = 0;
    std::vector<Colour> pixels;  // top row first
    Colour& at(int64_t x, int64_t y) { return pixels[size_t(y * width + x)]; }
};

bool fault(std::string& error, int number, const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
}

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, while 6 & 5 is 4.
bool powerOfTwo(int64_t v) { return v > 0 && !(v & (v - 1)); }
// A period repeats across an edge of `size` only when it divides it.
bool divides(int64_t period, int64_t size) { return period > 0 && size % period == 0; }

bool colour(Line& line, Colour& c) {
    for (int& v : c)
        if (!line.intIn(v, 0, 255)) return false;
    return true;
}

// A lattice value in [-1, 1] from the point and the seed alone.
double latticeValue(uint32_t i, uint32_t j, uint32_t seed) {
    // Unsigned arithmetic wraps by definition, so the mixing gives the same value on any platform.
    // Cells that share a corner rely on that repeatability to meet without a seam.
    uint32_t h = i * 0x8da6b343u ^ j * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return double(h & 0xffffff) / double(0x7fffff) - 1.0;
}

// Eases a position within a cell: 0, 0.5 and 1 stay put while 0.25 becomes 0.15625. The slope is 0
// at both ends, which hides creases along cell borders.
double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

void addNoise(Canvas& c, int amount, int64_t sx, int64_t sy, uint32_t seed) {
    // Lattice points every sx by sy pixels, as many as fit the texture, so
    // the last cell blends back into the first.
    const int64_t lx = c.width / sx, ly = c.height / sy;
    for (int64_t y = 0; y < c.height; ++y)
        for (int64_t x = 0; x < c.width; ++x) {
            const int64_t i = x / sx, j = y / sy;
            const double fx = smooth(double(x % sx) / double(sx)), fy = smooth(double(y % sy) / double(sy));
            // The remainder does the wrapping: at width 64 and sx 16 there are 4 columns, and
            // column 4 reads column 0 again. A cell as wide as the texture leaves a single column,
            // so the noise then does not vary along x.
            const auto v = [&](int64_t a, int64_t b) { return latticeValue(uint32_t(a % lx), uint32_t(b % ly), seed); };
            const double top = v(i, j) + (v(i + 1, j) - v(i, j)) * fx;
            const double bottom = v(i, j + 1) + (v(i + 1, j + 1) - v(i, j + 1)) * fx;
            // Blends along x on the upper and lower lattice rows, then along y between the two.
            // One delta serves all three channels, so the noise changes brightness rather than
            // tint, save where a channel is clamped.
            const int delta = int(std::lround((top + (bottom - top) * fy) * amount));
            for (int& channel : c.at(x, y)) channel = std::clamp(channel + delta, 0, 255);
        }
}

// Calls `inside` for each pixel and overwrites those it accepts; the others keep what earlier
// layers put there.
template <typename Inside>
void paint(Canvas& c, const Colour& colour, Inside inside) {
    for (int64_t y = 0; y < c.height; ++y)
        for (int64_t x = 0; x < c.width; ++x)
            if (inside(x, y)) c.at(x, y) = colour;
}

void bevel(Canvas& c, int64_t width, int amount, int64_t spacing) {
    for (int64_t y = 0; y < c.height; ++y)
        for (int64_t x = 0; x < c.width; ++x) {
            const int64_t tx = x % spacing, ty = y % spacing;
            // The lighter top and left bands are tested first and so win the corners they share
            // with the darker ones. With spacing 16, width 2 and amount 40, pixel (0, 5) gains 40
            // and (15, 5) loses 40, while (15, 0) gains 40.
            const int delta = tx < width || ty < width                                ? amount
                              : tx >= spacing - width || ty >= spacing - width ? -amount
                                                                                      : 0;
            for (int& channel : c.at(x, y)) channel = std::clamp(channel + delta, 0, 255);
        }
}

// One layer line painted onto the canvas; false with `why` set when its
// values are bad.
bool layer(const std::string& key, Line& line, Canvas& c, std::string& why) {
    Colour col{};
    // Set up front as the answer for any value that fails to parse; the checks below replace it
    // where they can be more exact. Each branch finishes its checks before painting, so a refused
    // line leaves the canvas as it was.
    why = "bad value for \"" + key + "\"";
    if (key == "fill") {
        if (!colour(line, col) || !line.done()) return false;
        std::fill(c.pixels.begin(), c.pixels.end(), col);
        return true;
    }
    if (key == "noise") {
        int amount;
        int64_t sx, sy, seed = 0;
        if (!line.intIn(amount, 0, 255) || !line.integer(sx) || !line.integer(sy)) return false;
        if (line.take("seed") && !line.intIn(seed, 0, 0x7fffffff)) return false;
        if (!line.done()) return false;
        // The texture's sides are powers of two as well, so a cell no larger than a side also
        // divides it.
        if (!powerOfTwo(sx) || !powerOfTwo(sy) || sx > c.width || sy > c.height) {
            why = "noise cells must be powers of two no larger than the texture";
            return false;
        }
        addNoise(c, amount, sx, sy, uint32_t(seed));
        return true;
    }
    if (key == "checker") {
        int64_t size;
        if (!line.integer(size) || !colour(line, col) || !line.done()) return false;
        // The pattern repeats after two squares, so one square dividing the edge is not enough:
        // with a size equal to the width, the same colour would meet itself across the seam.
        if (!divides(2 * size, c.width) || !divides(2 * size, c.height)) {
            why = "two checker squares must divide the texture";
            return false;
        }
        // Squares whose column and row add up to an odd number are painted. At size 8, pixel (8,
        // 0) gives 1 and is painted, (8, 8) gives 2 and keeps its colour.
        paint(c, col, [&](int64_t x, int64_t y) { return (x / size + y / size) % 2 == 1; });
        return true;
    }
    if (key == "grid") {
        int64_t spacing, width;
        if (!line.integer(spacing) || !line.integer(width) || !colour(line, col) || !line.done()) return false;
        if (!divides(spacing, c.width) || !divides(spacing, c.height) || width < 1 || width >= spacing) {
            why = "the grid's spacing must divide the texture and be wider than its lines";
            return false;
        }
        // Lines lie along the top and left of each tile; the next tile, or the texture's next
        // repeat, closes the other two sides.
        paint(c, col, [&](int64_t x, int64_t y) { return x % spacing < width || y % spacing < width; });
        return true;
    }
    if (key == "bricks") {
        int64_t w, h, mortar;
        if (!line.integer(w) || !line.integer(h) || !line.integer(mortar) || !colour(line, col) || !line.done())
            return false;
        // Every second row is shifted by half a brick, hence the even width, and the height must
        // hold whole pairs of rows so that the shift carries on across the seam.
        if (w % 2 || !divides(w, c.width) || !divides(2 * h, c.height) || mortar < 1 || mortar >= std::min(w, h)) {
            why = "bricks must be of even width dividing the texture, two rows dividing its height, "
                  "and wider than their mortar";
            return false;
        }
        // The colour goes to the mortar, and the bricks show the layers beneath. For bricks of 16
        // by 8, the upright joints start at x = 0 in row 0 and at x = 8 in row 1, where (8 + 8) %
        // 16 is 0.
        paint(c, col, [&](int64_t x, int64_t y) {
            const int64_t shift = (y / h) % 2 ? w / 2 : 0;
            return y % h < mortar || (x + shift) % w < mortar;
        });
        return true;
    }
    if (key == "stripes") {
        int64_t period, width;
        if (!line.integer(period) || !line.integer(width) || !colour(line, col)) return false;
        const bool vertical = line.take("vertical");
        if (!line.done()) return false;
        // Just the axis that the stripes repeat along has to fit the period.
        if (!divides(period, vertical ? c.width : c.height) || width < 1 || width >= period) {
            why = "the stripes' period must divide the texture and be wider than a stripe";
            return false;
        }
        paint(c, col, [&](int64_t x, int64_t y) { return (vertical ? x : y) % period < width; });
        return true;
    }
    if (key == "bevel") {
        int64_t width, spacing;
        int amount;
        if (!line.integer(width) || !line.intIn(amount, 0, 255) || !line.integer(spacing) || !line.done())
            return false;
        // Twice the width may equal the spacing but not pass it, so the light and dark bands on
        // opposite sides of a tile don't overlap.
        if (!divides(spacing, c.width) || !divides(spacing, c.height) || width < 1 || 2 * width > spacing) {
            why = "the bevel's tiles must divide the texture and hold both its edges";
            return false;
        }
        bevel(c, width, amount, spacing);
        return true;
    }
    why = "unknown key \"" + key + "\"";
    return false;
}

}  // namespace

bool isTextureDescription(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        Line line(raw);
        if (!line.empty()) return line.take("texture");
    }
    return false;
}

bool buildTexture(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    bool header = false;
    Canvas c;
    while (std::getline(in, raw)) {
        ++number;
        Line line(raw);
        if (line.empty()) continue;
        if (!header) {
            if (!line.take("texture") || !line.done()) return fault(error, number, "expected \"texture\"");
            header = true;
            continue;
        }
        std::string key;
        line.word(key);
        if (key == "size") {
            if (c.width) return fault(error, number, "a second size");
            int64_t w, h;
            if (!line.integer(w) || !line.integer(h) || !line.done() || !powerOfTwo(w) || !powerOfTwo(h) || w > 1024 ||
                h > 1024)
                return fault(error, number, "the size must be two powers of two up to 1024");
            c.width = w;
            c.height = h;
            // Starts black, so pixels that no layer touches stay black.
            c.pixels.assign(size_t(w * h), Colour{0, 0, 0});
            continue;
        }
        if (!c.width) return fault(error, number, "the size must come first");
        std::string why;
        if (!layer(key, line, c, why)) return fault(error, number, why);
    }
    if (!header) return fault(error, number, "expected \"texture\"");
    if (!c.width) return fault(error, number, "no size");
    // An uncompressed true-colour TGA, its rows from the bottom up, blue
    // first.
    out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(c.width), uint8_t(c.width >> 8), uint8_t(c.height),
           uint8_t(c.height >> 8), 24, 0};
    out.reserve(out.size() + c.pixels.size() * 3);
    // The canvas keeps its top row first, so the rows are walked backwards to suit the file's
    // order.
    for (int64_t y = c.height - 1; y >= 0; --y)
        for (int64_t x = 0; x < c.width; ++x) {
            const Colour& p = c.at(x, y);
            for (int channel : {2, 1, 0}) out.push_back(uint8_t(p[size_t(channel)]));
        }
    return true;
}

// Nothing is written when the description is refused, because && stops before writeFile.
bool buildTextureFile(const std::string& text, const char* path, std::string& error) {
    std::vector<uint8_t> bytes;
    return buildTexture(text, bytes, error) && writeFile(path, bytes, error);
}

}  // namespace levelkit
