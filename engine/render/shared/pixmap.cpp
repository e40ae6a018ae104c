/*
 * Keeps an image's pixels in one block, with the mip levels one after another from the largest
 * down and all depth slices inside each level. Creating an image or wrapping caller memory first
 * frees the old pixels and checks the format and size, then sets the level pointers and selects
 * level 0. The selected level decides the width, height and strides that the pointer methods use,
 * and fills and copies put it back to 0. Images also form a reference-counted list of attachments,
 * through which an Index8 image finds its palette.
 */
#include "engine/render/shared/pixmap.h"

#include <cstring>
#include <cstddef>
#include <new>
#include <vector>

#include "engine/render/shared/palette_lookup.h"
#include "vorn2/runtime.h"

Pixmap::Pixmap() = default;

Pixmap::~Pixmap() {
    freePixels();
    if (Pixmap* next = attachment_) {
        attachment_ = nullptr;
        next->deref();
    }
}

// The count starts at 0, so an image that was never referenced is not destroyed here. One that is
// referenced must come from new, because the last deref deletes it.
void Pixmap::deref() {
    if (refs_ > 0 && --refs_ == 0) delete this;
}

// Counts the halvings until the larger side reaches 0: 256 gives 9 levels. The cap at 2048 gives
// at most 12, which is the size of levelPtr_.
int Pixmap::mipLevelCount(int32_t width, int32_t height) {
    int32_t n = width > height ? width : height;
    if (n > kMaxMipSide) n = kMaxMipSide;
    int levels = 0;
    while (n > 0) {
        n >>= 1;
        ++levels;
    }
    return levels > 0 ? levels : 1;
}

// Width and height halve per level but stay at least 1, while depth is the same in each level. A
// 4x2x1 RGB565 image with three levels takes 16 + 4 + 2 = 22 bytes.
int64_t Pixmap::pixelBytes(int format, int32_t width, int32_t height, int32_t depth, int levels) {
    const int64_t bpp = ::bytesPerPixel(format);
    int64_t total = 0;
    for (int i = 0; i < levels; ++i) {
        const int64_t w = (width >> i) > 0 ? (width >> i) : 1;
        const int64_t h = (height >> i) > 0 ? (height >> i) : 1;
        total += w * h * int64_t(depth) * bpp;
        if (total > kMaxPixelBytes) return -1;
    }
    return total;
}

// Only forgets the pixel pointers, so owned memory has to be freed before this.
void Pixmap::clear() {
    for (uint8_t*& p : levelPtr_) p = nullptr;
    baseBpp_ = baseRowBytes_ = baseSliceBytes_ = 0;
    bpp_ = rowBytes_ = sliceBytes_ = 0;
    flags_ = 0;
    format_ = kNoPixelFormat;
    level_ = 0;
    levels_ = 1;
    baseWidth_ = baseHeight_ = depth_ = 0;
    width_ = height_ = curDepth_ = 0;
    originX_ = originY_ = originZ_ = 0;
}

// Level 0 starts the block, so deleting its pointer frees all levels. The flags must be read
// before clear() resets them.
void Pixmap::freePixels() {
    if (!(flags_ & kCallerMemory)) ::operator delete(levelPtr_[0]);
    clear();
}

bool Pixmap::describe(int format, int32_t width, int32_t height, int32_t depth, bool mipmaps) {
    // The old pixels go before any check, so a refused format or size leaves an empty image.
    freePixels();
    if (!isPixelFormat(format) || width < 1 || height < 1 || depth < 1 || width > kMaxSide ||
        height > kMaxSide || depth > kMaxSide) {
        slog("^1Image: no image of format %d and size %dx%dx%d", format, int(width), int(height), int(depth));
        return false;
    }
    const int levels = mipmaps ? mipLevelCount(width, height) : 1;
    if (pixelBytes(format, width, height, depth, levels) < 0) {
        slog("^1Image: %dx%dx%d is too large", int(width), int(height), int(depth));
        return false;
    }
    // The checks above keep each side within 16 bits, so these casts lose nothing.
    format_ = uint8_t(format);
    baseWidth_ = int16_t(width);
    baseHeight_ = int16_t(height);
    depth_ = int16_t(depth);
    levels_ = uint8_t(levels);
    return true;
}

// Level i starts after the bytes of levels 0 to i - 1. For the 4x2 RGB565 image the offsets are 0,
// 16 and 20.
void Pixmap::setLevelPointers(uint8_t* base) {
    levelPtr_[0] = base;
    if (!base) return;
    for (int i = 1; i < levels_; ++i)
        levelPtr_[i] = base + pixelBytes(format_, baseWidth_, baseHeight_, depth_, i);
}

bool Pixmap::create(int format, int32_t width, int32_t height, int32_t depth, bool mipmaps) {
    if (!describe(format, width, height, depth, mipmaps)) return false;
    const int64_t bytes = pixelBytes(format, width, height, depth, levels_);
    // The nothrow form reports failure as null, which becomes a false return instead of an
    // exception.
    auto* base = static_cast<uint8_t*>(::operator new(std::size_t(bytes), std::nothrow));
    if (!base) {
        slog("^1Image: out of memory for %dx%dx%d", int(width), int(height), int(depth));
        // describe() has already stored the format and size, which must not remain without pixels.
        clear();
        return false;
    }
    setLevelPointers(base);
    selectLevel(0);
    return true;
}

// `pixels` must not point into memory this image owns, because describe() frees that first.
bool Pixmap::setImage(void* pixels, int format, int32_t width, int32_t height, int32_t depth, bool mipmaps) {
    if (!describe(format, width, height, depth, mipmaps)) return false;
    // Set after describe(), which zeroes the flags. Without kCallerMemory, freePixels() would
    // delete the caller's block.
    flags_ = kCallerMemory | (pixels ? 0 : kDescribedOnly);
    setLevelPointers(static_cast<uint8_t*>(pixels));
    selectLevel(0);
    return true;
}

// Out-of-range levels are clamped to the first or last one. Everything the pointer methods use is
// worked out again from the base size.
void Pixmap::selectLevel(int level) {
    if (level < 1) level = 0;
    if (level >= levels_) level = levels_ - 1;
    level_ = uint8_t(level);
    baseBpp_ = ::bytesPerPixel(format_);
    baseRowBytes_ = baseWidth_ * baseBpp_;
    // Fits in 32 bits because describe() refuses images above kMaxPixelBytes.
    baseSliceBytes_ = baseRowBytes_ * baseHeight_;
    // A side never drops below 1: a 16x4 image is 2x1 at level 3.
    width_ = int16_t((baseWidth_ >> level) > 0 ? baseWidth_ >> level : 1);
    height_ = int16_t((baseHeight_ >> level) > 0 ? baseHeight_ >> level : 1);
    // An empty image would otherwise report 1x1 because of that minimum.
    if (format_ == kNoPixelFormat) width_ = height_ = 0;
    curDepth_ = depth_;
    bpp_ = baseBpp_;
    rowBytes_ = width_ * bpp_;
    sliceBytes_ = rowBytes_ * height_;
}

uint8_t* Pixmap::levelData() { return levelPtr_[level_]; }

uint8_t* Pixmap::slicePointer(int z) {
    uint8_t* p = levelPtr_[level_];
    return p ? p + std::ptrdiff_t(z) * sliceBytes_ : nullptr;
}

// Coordinates are in pixels of the selected level and are not checked. The image must have pixels,
// since the null from slicePointer() is not tested here.
uint8_t* Pixmap::pixelPointer(int x, int y, int z) {
    return slicePointer(z) + std::ptrdiff_t(x) * bpp_ + std::ptrdiff_t(y) * rowBytes_;
}

// The origin is stored in level 0 pixels and scaled down to the selected level: x = 100 reads as
// 25 at level 2. Like the depth, z is not scaled.
void Pixmap::getOrigin(int& x, int& y, int& z) const {
    x = originX_ >> level_;
    y = originY_ >> level_;
    z = originZ_;
}

void Pixmap::setOrigin(int x, int y, int z) {
    originX_ = int16_t(x);
    originY_ = int16_t(y);
    originZ_ = int16_t(z);
}

Pixmap* Pixmap::findAttachment(int format) {
    for (Pixmap* p = this; p; p = p->attachment_)
        if (p->format_ == format) return p;
    return nullptr;
}

Pixmap* Pixmap::palette() { return attachment_ ? attachment_->findAttachment(BGRA8888) : nullptr; }

// One image can hold several palettes, one per row, and the origin's y picks the row. With y = 3
// in a 256-wide image the entries start 3072 bytes in. The width test applies to the selected
// level, so a 256-wide palette set to level 1 gives null.
const uint8_t* Pixmap::paletteEntries() {
    if (format_ != BGRA8888 || width_ < 256) return nullptr;
    int x, y, z;
    getOrigin(x, y, z);
    if (y < 0 || y >= height_) return nullptr;
    uint8_t* base = slicePointer(0);
    return base ? base + std::ptrdiff_t(y) * rowBytes_ : nullptr;
}

const uint8_t* Pixmap::attachedPaletteEntries() {
    Pixmap* p = palette();
    return p ? p->paletteEntries() : nullptr;
}

// The new image is referenced before the old one is released. Otherwise, setting the same image
// again, or one kept alive only by the old attachment, could destroy it first.
void Pixmap::setAttachment(Pixmap* p) {
    if (p == this) return;
    if (p) p->ref();
    Pixmap* old = attachment_;
    attachment_ = p;
    if (old) old->deref();
}

void Pixmap::unlinkFromList(Pixmap* p) {
    // Walking the links rather than the images lets the head of the list be removed like any other
    // member.
    for (Pixmap** link = &attachment_; *link; link = &(*link)->attachment_) {
        if (*link != p) continue;
        *link = p->attachment_;  // the link p held moves to its predecessor
        p->attachment_ = nullptr;
        // Drops the reference the list held, which destroys p unless someone else holds one.
        // addAttachments() does so during its rebuild.
        p->deref();
        return;
    }
}

// Keeps at most one image per format among those it adds: a newcomer replaces attached images of
// its format. If p's list has two of the same format, the later one stays.
void Pixmap::addAttachments(Pixmap* p) {
    std::vector<Pixmap*> items;
    for (Pixmap* q = p; q; q = q->attachment_) {
        // Stopping at this image keeps it from being attached to itself.
        if (q == this) break;
        q->ref();  // keeps each alive while the lists are rebuilt
        items.push_back(q);
    }
    for (Pixmap* q : items) {
        unlinkFromList(q);
        // Cuts q from the rest of its old list, since the images after it are added one by one.
        if (Pixmap* next = q->attachment_) {
            q->attachment_ = nullptr;
            next->deref();
        }
        // After a removal the link already leads to the next image, so it only advances past
        // images that stay.
        for (Pixmap** link = &attachment_; *link;) {
            Pixmap* e = *link;
            if (e->format_ != q->format_) {
                link = &e->attachment_;
                continue;
            }
            *link = e->attachment_;
            e->attachment_ = nullptr;
            e->deref();
        }
        Pixmap** end = &attachment_;
        while (*end) end = &(*end)->attachment_;
        // This reference belongs to the list, separate from the temporary one taken above.
        q->ref();
        *end = q;
    }
    // An added image that was displaced again, and that nobody else holds, is destroyed here.
    for (Pixmap* q : items) q->deref();
}

void Pixmap::fillBytes(uint8_t value) {
    // Levels and slices are contiguous, so one memset covers them all.
    if (levelPtr_[0]) std::memset(levelPtr_[0], value, std::size_t(pixelBytes(format_, baseWidth_, baseHeight_, depth_, levels_)));
    selectLevel(0);
}

void Pixmap::fill(float r, float g, float b, float a) {
    uint8_t pixel[4] = {};
    const PixelColor colour = PixelColor::fromFloats(r, g, b, a);
    if (format_ == HiLo16) {
        slog("^1Image: a HiLo16 image has no colour fill");
        selectLevel(0);
        return;
    }
    if (format_ == Index8) {
        const uint8_t* entries = attachedPaletteEntries();
        if (!entries) {
            slog("^1Image: no palette to fill an Index8 image");
            selectLevel(0);
            return;
        }
        PaletteLookup lookup;
        // The lookup only borrows the entries, which is enough as it ends with this block.
        lookup.buildFromEntries(entries);
        fillBytes(lookup.nearest(colour));
        return;
    }
    // No lookup is needed, as Index8 was handled above. The loop below repeats the packed pixel
    // through all levels and slices.
    PixelColor::pack(colour, pixel, format_, nullptr);
    if (uint8_t* p = levelPtr_[0]) {
        const int64_t bytes = pixelBytes(format_, baseWidth_, baseHeight_, depth_, levels_);
        const int bpp = ::bytesPerPixel(format_);
        for (int64_t i = 0; i < bytes; i += bpp) std::memcpy(p + i, pixel, std::size_t(bpp));
    }
    selectLevel(0);
}

bool Pixmap::copyFrom(Pixmap& source, bool copyPixels) {
    // Going on would free the pixels that are about to be copied.
    if (&source == this) return true;
    // width_ and height_ describe the selected level, so level 0 must be selected before they are
    // read as the full size.
    source.selectLevel(0);
    if (!create(source.format_, source.width_, source.height_, source.depth_, source.levels_ > 1)) return false;
    // Without copyPixels the new memory stays uninitialised. A source that is only described, with
    // no pixels, gives a zero-filled image.
    if (copyPixels) {
        // Every level and every slice: the layout of both is the same.
        const int levels = levels_ < source.levels_ ? levels_ : source.levels_;
        if (source.levelPtr_[0] && levels == levels_)
            std::memcpy(levelPtr_[0], source.levelPtr_[0], std::size_t(pixelBytes(format_, baseWidth_, baseHeight_, depth_, levels)));
        else
            fillBytes(0);
    }
    selectLevel(0);
    source.selectLevel(0);
    return true;
}
