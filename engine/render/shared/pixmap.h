#pragma once
// The engine's in-memory image: pixels in one of nine formats, up to twelve
// mip levels, depth slices (cube faces, volume slices), a chain of attached
// images (the palette of an Index8 image travels there), an origin and a
// flags word for the texture code. Compiled into both libraries.
#include <cstdint>

#include "engine/render/shared/pixel_format.h"

class GenericIO;

// Load flags.
constexpr uint32_t kLoadTargetFormat = 0x02;
constexpr uint32_t kLoadOwnPalette = 0x04;  // also: no mip levels
constexpr uint32_t kLoadNoMipmaps = 0x10;
constexpr uint32_t kLoadTransparentZero = 0x20;
constexpr uint32_t kLoadNormalMap = 0x40;
constexpr uint32_t kLoadHeaderOnly = 0x80;
// Save flags.
constexpr uint32_t kSaveTargetFormat = 0x02;
constexpr uint32_t kSavePlain = 0x08;

// File types of load and save.
constexpr int kImageDetect = 0;
constexpr int kImageBMP = 1;
constexpr int kImagePNG = 2;
constexpr int kImageTGA = 3;

class Pixmap {
public:
    static constexpr int kMaxLevels = 12;
    static constexpr int kMaxMipSide = 2048;
    // Sizes are 16-bit signed; the pixel memory of one image is bounded too.
    static constexpr int32_t kMaxSide = 32767;
    static constexpr int64_t kMaxPixelBytes = int64_t(1) << 30;
    static constexpr uint32_t kCallerMemory = 0x80000000u;
    static constexpr uint32_t kDescribedOnly = 0x10000000u;

    Pixmap();
    // Frees owned pixels and drops the reference on the first attachment.
    virtual ~Pixmap();
    Pixmap(const Pixmap&) = delete;
    Pixmap& operator=(const Pixmap&) = delete;

    virtual bool load(GenericIO& stream, int fileType, uint32_t loadFlags, int targetFormat);
    virtual bool save(GenericIO& stream, int fileType, uint32_t saveFlags, int targetFormat);
    // Slice z of the selected level (no range check); null without pixels.
    virtual uint8_t* slicePointer(int z);
    virtual uint8_t* levelData();
    virtual void setAttachment(Pixmap* p);
    virtual void addAttachments(Pixmap* p);
    virtual void selectLevel(int level);
    virtual void fill(float r, float g, float b, float a);
    virtual void fillBytes(uint8_t value);
    virtual void blit(Pixmap& source, int32_t x, int32_t y, uint32_t modeFlags, int32_t modeValue);
    // point = (x, y); clip = (x0, y0, x1, y1), upper bounds exclusive.
    virtual void blitClipped(Pixmap& source, const int32_t point[2], const int32_t clip[4], uint32_t modeFlags,
                             int32_t modeValue);
    virtual void stretchBlit(Pixmap& source, uint32_t modeFlags, int32_t modeValue);
    virtual void transformBlit(Pixmap& source, float stepX, float originX, float stepY, float originY,
                               uint32_t modeFlags, int32_t modeValue);

    // False (and an empty image) for a format or size that does not fit.
    bool create(int format, int32_t width, int32_t height, int32_t depth, bool mipmaps);
    // Over the caller's memory, which stays the caller's until flag bit 31
    // is cleared (it must then come from ::operator new). Null pixels only
    // describe the image.
    bool setImage(void* pixels, int format, int32_t width, int32_t height, int32_t depth, bool mipmaps);
    void freePixels();
    // Every field but the attachment and the reference count.
    void clear();
    bool copyFrom(Pixmap& source, bool copyPixels);
    uint8_t* pixelPointer(int x, int y, int z);
    void getOrigin(int& x, int& y, int& z) const;
    void setOrigin(int x, int y, int z);
    Pixmap* findAttachment(int format);
    // The first BGRA8888 image after this one on the list; never itself.
    Pixmap* palette();
    // The 256 entries at this palette's row, or null when it has no such row.
    const uint8_t* paletteEntries();
    // The entries of the attached palette, or null.
    const uint8_t* attachedPaletteEntries();

    void generateMipmaps(bool normalMap);
    void buildMipLevel(int level, int slice);
    void buildNormalMipLevel(int level, int slice);

    bool readBMP(GenericIO& stream, uint32_t loadFlags, int targetFormat);
    bool writeBMP(GenericIO& stream, uint32_t saveFlags, int targetFormat);
    bool readTGA(GenericIO& stream, uint32_t loadFlags, int targetFormat);
    bool readPNG(GenericIO& stream, uint32_t loadFlags, int targetFormat);

    void ref() { ++refs_; }
    // Destroys the image when the count reaches 0.
    void deref();
    int32_t refs() const { return refs_; }
    Pixmap* attachment() const { return attachment_; }

    uint8_t format() const { return format_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t depth() const { return depth_; }
    int32_t baseWidth() const { return baseWidth_; }
    int32_t baseHeight() const { return baseHeight_; }
    int levelCount() const { return levels_; }
    int selectedLevel() const { return level_; }
    int32_t bytesPerPixel() const { return bpp_; }
    int32_t rowBytes() const { return rowBytes_; }
    int32_t sliceBytes() const { return sliceBytes_; }
    uint32_t flags() const { return flags_; }
    void setFlags(uint32_t flags) { flags_ = flags; }
    bool hasPixels() const { return levelPtr_[0] != nullptr; }

    // Levels of a mipmapped image of that size.
    static int mipLevelCount(int32_t width, int32_t height);
    // Bytes of all levels (or of level 0), or -1 beyond kMaxPixelBytes.
    static int64_t pixelBytes(int format, int32_t width, int32_t height, int32_t depth, int levels);

private:
    bool describe(int format, int32_t width, int32_t height, int32_t depth, bool mipmaps);
    void setLevelPointers(uint8_t* base);
    void unlinkFromList(Pixmap* p);

    uint8_t* levelPtr_[kMaxLevels] = {};
    int32_t baseBpp_ = 0, baseRowBytes_ = 0, baseSliceBytes_ = 0;
    int32_t bpp_ = 0, rowBytes_ = 0, sliceBytes_ = 0;
    Pixmap* attachment_ = nullptr;
    int32_t refs_ = 0;
    uint32_t flags_ = 0;
    uint8_t format_ = kNoPixelFormat;
    uint8_t level_ = 0;
    uint8_t levels_ = 1;
    int16_t baseWidth_ = 0, baseHeight_ = 0, depth_ = 0;
    int16_t width_ = 0, height_ = 0, curDepth_ = 0;
    int16_t originX_ = 0, originY_ = 0, originZ_ = 0;
};
