/*
 * Files each of the 256 palette entries under the coarse colour cells it lies near, so that a
 * query compares only the entries filed under its own cell. Building goes over the entries twice,
 * first counting per cell and then writing the indices into one shared array, where a table of
 * start offsets marks each cell's run. A query falls back to the full floating-point search when
 * its run is empty. The entries are read in place and not copied.
 */
#include "engine/render/shared/palette_lookup.h"

#include <cstddef>
#include <new>

#include "engine/render/shared/pixmap.h"

namespace {

// Calls `visit(cell)` for every cell whose centre lies within 64 of the
// entry (squared distance below 4096).
template <typename F>
void forEachNearCell(const uint8_t* e, F visit) {
    // Each channel is cut into four steps of 64. Cells two steps away need no visit: their centre
    // is at least 96 off in that channel alone.
    const int qb = e[0] >> 6, qg = e[1] >> 6, qr = e[2] >> 6, qa = e[3] >> 6;
    auto lo = [](int q) { return q > 0 ? q - 1 : 0; };
    auto hi = [](int q) { return q < 3 ? q + 1 : 3; };
    // Squared distance from a channel value to the centre of step q. For 70, step 1 has centre 96
    // and gives 676, step 0 has centre 32 and gives 1444.
    auto sq = [](int v, int q) { return (v - (q * 64 + 32)) * (v - (q * 64 + 32)); };
    for (int r = lo(qr); r <= hi(qr); ++r)
        for (int g = lo(qg); g <= hi(qg); ++g)
            for (int b = lo(qb); b <= hi(qb); ++b)
                for (int a = lo(qa); a <= hi(qa); ++a)
                    if (sq(e[2], r) + sq(e[1], g) + sq(e[0], b) + sq(e[3], a) < 4096)
                        visit(r * 64 + g * 16 + b * 4 + a);
}

}  // namespace

PaletteLookup::~PaletteLookup() { release(); }

// Zeroing the offsets also matters for the next build, which never writes start_[0] and counts on
// it being 0.
void PaletteLookup::release() {
    ::operator delete(list_);
    list_ = nullptr;
    entries_ = nullptr;
    for (int32_t& s : start_) s = 0;
}

void PaletteLookup::build(Pixmap* palette) {
    if (!palette) return;
    Pixmap* found = palette->findAttachment(BGRA8888);
    buildFromEntries(found ? found->paletteEntries() : nullptr);
}

void PaletteLookup::buildFromEntries(const uint8_t* entries) {
    release();
    if (!entries) return;
    int32_t count[256] = {};
    for (int i = 0; i < 256; ++i) forEachNearCell(entries + i * 4, [&](int cell) { ++count[cell]; });
    // Running totals: counts of 2, 0 and 3 give starts 0, 2, 2 and 5, so equal neighbours mark an
    // empty cell.
    for (int k = 0; k < 256; ++k) start_[k + 1] = start_[k] + count[k];
    list_ = static_cast<uint8_t*>(::operator new(std::size_t(start_[256]) + 1));
    // Write cursors are a copy, because the starts must survive the second pass.
    int32_t fill[256];
    for (int k = 0; k < 256; ++k) fill[k] = start_[k];
    for (int i = 0; i < 256; ++i)
        forEachNearCell(entries + i * 4, [&](int cell) { list_[fill[cell]++] = uint8_t(i); });
    // Set last, so the lookup still counts as empty if the allocation throws.
    entries_ = entries;
}

uint8_t PaletteLookup::nearest(PixelColor c) const {
    if (!entries_) return 0;
    const int cell = cellOf(c);
    // Query and filed entry each lie within 64 of the cell's centre, so their squared distance
    // stays below 16384. Any candidate therefore beats 32767, and -1 remains only for an empty
    // cell.
    int best = 32767, bestIndex = -1;
    for (int32_t k = start_[cell]; k < start_[cell + 1]; ++k) {
        const uint8_t* e = entries_ + list_[k] * 4;
        const int db = e[0] - c.b, dg = e[1] - c.g, dr = e[2] - c.r, da = e[3] - c.a;
        const int d = db * db + dg * dg + dr * dr + da * da;
        // Runs hold ascending indices, so on a tie the lowest index wins.
        if (d < best) {
            best = d;
            bestIndex = list_[k];
        }
    }
    return bestIndex >= 0 ? uint8_t(bestIndex) : searchAll(c);
}

uint8_t PaletteLookup::searchAll(PixelColor c) const {
    if (!entries_) return 0;
    constexpr float k = 0.003921569f;
    const float cb = c.b * k, cg = c.g * k, cr = c.r * k, ca = c.a * k;
    float best = 3.37e38f;
    int bestIndex = 0;
    for (int i = 0; i < 255; ++i) {
        const uint8_t* e = entries_ + i * 4;
        const float db = e[0] * k - cb, dg = e[1] * k - cg, dr = e[2] * k - cr, da = e[3] * k - ca;
        const float d = db * db + dg * dg + dr * dr + da * da;
        if (d < best) {
            best = d;
            bestIndex = i;
            // Nothing later can be nearer than a distance of zero.
            if (d == 0.0f) break;
        }
    }
    return uint8_t(bestIndex);
}
