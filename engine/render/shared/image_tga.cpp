// Truevision TGA images: true colour, grey and colour-mapped, plain or
// run-length coded, stored either way up and either way across.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/render/shared/image_stream.h"
#include "engine/render/shared/pixmap.h"
#include "vorn2/runtime.h"

using namespace image_io;

namespace {

bool refuse(const char* why) {
    slog("^1TGA: %s", why);
    return false;
}

PixelColor decode16(const uint8_t* p) {
    const unsigned v = unsigned(p[0] | p[1] << 8);
    return {uint8_t(v << 3 & 0xF8), uint8_t(v >> 2 & 0xF8), uint8_t(v >> 7 & 0xF8), 255};
}

// One stored value of `bytes` bytes as a colour.
PixelColor decodeValue(const uint8_t* p, int bytes, bool grey) {
    switch (bytes) {
    case 1:
        return grey ? PixelColor{p[0], p[0], p[0], 255} : PixelColor{};
    case 2:
        return decode16(p);
    case 3:
        return {p[0], p[1], p[2], 255};
    default:
        return {p[0], p[1], p[2], p[3]};
    }
}

}  // namespace

bool Pixmap::readTGA(GenericIO& stream, uint32_t loadFlags, int targetFormat) {
    const int64_t size = stream.Size();
    uint8_t head[18];
    stream.Seek(0, 0);
    if (!readExact(stream, head, 18)) return refuse("the file is shorter than its header");
    const int idLength = head[0];
    const int type = head[2];
    if (type != 1 && type != 2 && type != 3 && type != 10) {
        slog("^1TGA: image type %d is not read (only 1, 2, 3 and 10)", type);
        return false;
    }

    if (size >= 18 + 26) {
        static const char kSignature[18] = "TRUEVISION-XFILE.";
        uint8_t footer[26];
        stream.Seek(int32_t(size - 26), 0);
        if (readExact(stream, footer, 26) && std::memcmp(footer + 8, kSignature, 18) == 0) {
            const uint32_t extension = u32(footer);
            if (extension != 0) {
                uint8_t area[495];
                if (int64_t(extension) + 495 > size - 26) return refuse("extension area beyond the file");
                stream.Seek(int32_t(extension), 0);
                if (!readExact(stream, area, 495) || u16(area) != 495)
                    return refuse("extension area of a size other than 495");
                if (area[494] >= 4) return refuse("premultiplied or unknown alpha attributes");
            }
        }
    }

    const uint16_t mapFirst = u16(head + 3), mapLength = u16(head + 5);
    const int mapBits = head[7];
    if (mapFirst != 0) return refuse("colour map that does not start at entry 0");
    if (mapBits % 8 != 0) {
        slog("^1TGA: colour-map entries of %d bits", mapBits);
        return false;
    }
    const int mapBytes = mapBits / 8;
    const int32_t width = u16(head + 12), height = u16(head + 14);
    const int pixelBits = head[16];
    const int descriptor = head[17];
    const int alphaBits = descriptor & 0x0F;
    if (alphaBits != 0 && alphaBits != 8) {
        slog("^1TGA: %d alpha bits (only 0 or 8)", alphaBits);
        return false;
    }
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return refuse("size out of range");

    int fileFormat = kNoPixelFormat;
    if (type == 1) {
        if (mapLength == 0 || mapBytes == 0) return refuse("colour-mapped image without a colour map");
        if (pixelBits != 8 && pixelBits != 16) return refuse("colour-map index size");
        if (mapBytes == 2) fileFormat = RGB565;
        if (mapBytes == 3) fileFormat = BGR888;
    } else if (type == 3) {
        if (pixelBits == 8) fileFormat = Grey8;
    } else if (pixelBits == 16) {
        fileFormat = RGB565;
    } else if (pixelBits == 24) {
        fileFormat = alphaBits == 8 ? BGRA8888 : BGR888;
    } else if (pixelBits == 32) {
        fileFormat = BGRA8888;
    }
    if (fileFormat == kNoPixelFormat) {
        if (type == 1)
            slog("^1TGA: colour-map entries of %d bits are not read", mapBits);
        else
            slog("^1TGA: a pixel size of %d bits is not read for image type %d", pixelBits, type);
        return false;
    }

    const bool mipmaps = !(loadFlags & (kLoadNoMipmaps | kLoadOwnPalette));
    const int resultFormat = (loadFlags & kLoadTargetFormat) ? targetFormat : fileFormat;
    if (resultFormat == Index8 || !canConvertPixels(fileFormat, resultFormat))
        return refuse("no conversion to the requested format");

    if (loadFlags & kLoadHeaderOnly) return setImage(nullptr, resultFormat, width, height, 1, mipmaps);

    // Image ID and colour map, then the pixel data, which must be in the
    // file before anything is allocated: a run-length packet covers at most
    // 128 pixels and never crosses a row.
    const int pixelBytes = pixelBits / 8;
    const int64_t mapSize = int64_t(mapLength) * mapBytes;
    const int64_t dataStart = 18 + idLength + mapSize;
    const int64_t data = size - dataStart;
    const int64_t needed = type == 10 ? int64_t(height) * ((width + 127) / 128) * (1 + pixelBytes)
                                      : int64_t(width) * height * pixelBytes;
    if (data < needed) return refuse("the file is shorter than its pixel data");

    stream.Seek(18 + idLength, 0);
    std::vector<uint8_t> map(static_cast<size_t>(mapSize));
    if (!readExact(stream, map.data(), mapSize)) return refuse("the file ends inside its colour map");
    std::vector<PixelColor> colours;
    if (type == 1) {
        colours.resize(mapLength);
        for (int i = 0; i < mapLength; ++i) colours[size_t(i)] = decodeValue(&map[size_t(i) * mapBytes], mapBytes, false);
    }
    // Run-length data is read whole; plain rows one at a time.
    const bool rle = type == 10;
    std::unique_ptr<uint8_t[]> packed;
    const uint8_t* p = nullptr;
    const uint8_t* end = nullptr;
    if (rle) {
        packed.reset(new (std::nothrow) uint8_t[size_t(data)]);
        if (!packed || !readExact(stream, packed.get(), data)) return refuse("the pixel data ends early");
        p = packed.get();
        end = p + data;
    }

    if (!create(resultFormat, width, height, 1, mipmaps)) return false;
    const bool topDown = descriptor & 0x20;
    const bool rightToLeft = descriptor & 0x10;
    const bool grey = type == 3;
    const int outBytes = bpp_;
    // Rows whose stored layout already is the result's are read in place.
    const bool sameLayout = type != 1 && !rle && !rightToLeft &&
                            ((resultFormat == BGR888 && pixelBits == 24 && fileFormat == BGR888) ||
                             (resultFormat == BGRA8888 && pixelBits == 32) || (resultFormat == Grey8 && grey));
    std::vector<uint8_t> stored(rle ? 0 : size_t(width) * size_t(pixelBytes));
    std::vector<PixelColor> row(static_cast<size_t>(width));
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* out = pixelPointer(0, topDown ? r : height - 1 - r, 0);
        if (!rle) {
            if (!readExact(stream, sameLayout ? out : stored.data(), int64_t(width) * pixelBytes)) {
                freePixels();
                return refuse("the pixel data ends early");
            }
            if (sameLayout) continue;
            p = stored.data();
        }
        if (type == 10) {
            for (int32_t x = 0; x < width;) {
                if (end - p < 1 + pixelBytes) {
                    freePixels();
                    return refuse("the pixel data ends early");
                }
                const uint8_t h = *p++;
                const int32_t n = (h & 0x7F) + 1;
                if (h & 0x80) {
                    const PixelColor c = decodeValue(p, pixelBytes, false);
                    p += pixelBytes;
                    for (int32_t k = 0; k < n && x < width; ++k) row[size_t(x++)] = c;
                } else {
                    if (end - p < int64_t(n) * pixelBytes) {
                        freePixels();
                        return refuse("the pixel data ends early");
                    }
                    for (int32_t k = 0; k < n; ++k, p += pixelBytes)
                        if (x < width) row[size_t(x++)] = decodeValue(p, pixelBytes, false);
                }
            }
        } else if (type == 1) {
            for (int32_t x = 0; x < width; ++x, p += pixelBytes) {
                const unsigned index = pixelBytes == 1 ? p[0] : u16(p);
                if (index >= mapLength) {
                    freePixels();
                    return refuse("colour-map index beyond the map");
                }
                row[size_t(x)] = colours[index];
            }
        } else {
            for (int32_t x = 0; x < width; ++x, p += pixelBytes) row[size_t(x)] = decodeValue(p, pixelBytes, grey);
        }
        for (int32_t x = 0; x < width; ++x) {
            const int32_t at = rightToLeft ? width - 1 - x : x;
            PixelColor::pack(row[size_t(x)], out + at * outBytes, resultFormat, nullptr);
        }
    }
    if (mipmaps) generateMipmaps(loadFlags & kLoadNormalMap);
    selectLevel(0);
    return true;
}
