#pragma once
// Nearest-entry search over a 256-colour palette. The entries are sorted
// once into 256 coarse colour cells, so most queries compare a handful of
// candidates; a query whose cell is empty searches the whole palette.
#include <cstdint>

#include "engine/render/shared/pixel_format.h"

class Pixmap;

class PaletteLookup {
public:
    PaletteLookup() = default;
    ~PaletteLookup();
    PaletteLookup(const PaletteLookup&) = delete;
    PaletteLookup& operator=(const PaletteLookup&) = delete;

    // Builds over the palette on `palette`'s attachment list (itself
    // first). A null image, or one with no palette on its list, leaves the
    // lookup empty.
    void build(Pixmap* palette);
    // Builds over 256 entries of 4 bytes (blue, green, red, alpha), which
    // must outlive the lookup; null empties it.
    void buildFromEntries(const uint8_t* entries);

    bool empty() const { return entries_ == nullptr; }
    // An empty lookup answers 0.
    uint8_t nearest(PixelColor colour) const;
    // Entries 0 to 254 by floating-point distance; 0 when empty.
    uint8_t searchAll(PixelColor colour) const;

    static int cellOf(PixelColor colour) {
        return (colour.r >> 6) * 64 + (colour.g >> 6) * 16 + (colour.b >> 6) * 4 + (colour.a >> 6);
    }

private:
    void release();

    const uint8_t* entries_ = nullptr;
    uint8_t* list_ = nullptr;
    int32_t start_[257] = {};
};
