#pragma once
// The mip filters' general path: every pixel unpacked to a colour, filtered
// and packed again. The 8-bit formats take a faster path with the same
// results; tests hold it against this one.
class Pixmap;

// Rebuilds level `level` of slice `slice` from the level above; nothing for
// a level or slice outside the image.
void buildMipLevelThroughColours(Pixmap& image, int level, int slice, bool normalMap);
