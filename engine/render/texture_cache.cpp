/*
 * Saves the levels GL holds for a texture to a disk file and turns such a file back into levels
 * that can be uploaded. writeTextureCache reads the bound texture back and lays down a header,
 * then a record and its data for each level, face by face. readTextureCache finds the file by
 * texture name, compares file times, lets parseTextureCache check the bytes, and matches the first
 * record against the image; cacheFitsImage makes the same match for a run of levels.
 * uploadCachedLevel passes one record to GL. The records point into the bytes of their
 * CachedTexture, so those bytes must stay put until the upload is done.
 */
#include "engine/render/texture_cache.h"

#include <cstring>
#include <string>

#include "engine/render/display.h"
#include "engine/render/gl_table.h"
#include "engine/render/renderer.h"
#include "engine/render/shared/pixmap.h"
#include "engine/render/texture_cache_folder.h"
#include "engine/render/texture_factory.h"
#include "engine/render/texture_slots.h"
#include "engine/runtime/file_io.h"
#include "platform/files.h"
#include "vorn2/runtime.h"

namespace rcore {
namespace {

// Five little-endian words: driver identity, levels per face, target, size of the largest level,
// size of the whole file.
constexpr size_t kHeaderBytes = 20;
// Six words: width, height, depth, border, format and data size. The level's data follows
// directly.
constexpr size_t kRecordBytes = 24;
// With sides held to this, the largest uncompressed level is 2048 * 2048 * 2048 * 4 = 2^35 bytes,
// so the 64-bit product in levelBytes cannot overflow.
constexpr int32_t kMaxSide = 2048;

// Built byte by byte, so neither the machine's byte order nor the alignment of p matters. The
// caller must have checked that four bytes are there.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
}

// Overwrites four bytes that are already in the string, for header words whose value is known only
// once the levels are written.
void set32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = char(uint8_t(v >> (8 * i)));
}

// Bytes per pixel of an uncompressed internal format.
uint32_t bytesPerPixelOf(GLint internal) {
    switch (internal) {
        // Deep formats such as GL_LUMINANCE16 count one byte per channel too, because the pixels
        // are read back as GL_UNSIGNED_BYTE. The bare 1, 2 and 3 are the component counts that old
        // GL accepts as internal formats.
        case GL_ALPHA: case GL_ALPHA4: case GL_ALPHA8: case GL_ALPHA12: case GL_ALPHA16:
        case GL_LUMINANCE: case GL_LUMINANCE4: case GL_LUMINANCE8: case GL_LUMINANCE12: case GL_LUMINANCE16:
        case GL_INTENSITY: case GL_INTENSITY4: case GL_INTENSITY8: case GL_INTENSITY12: case GL_INTENSITY16:
        case 1:
            return 1;
        case GL_LUMINANCE_ALPHA: case GL_LUMINANCE4_ALPHA4: case GL_LUMINANCE6_ALPHA2: case GL_LUMINANCE8_ALPHA8:
        case GL_LUMINANCE12_ALPHA4: case GL_LUMINANCE12_ALPHA12: case GL_LUMINANCE16_ALPHA16: case 2:
            return 2;
        case GL_RGB: case GL_R3_G3_B2: case GL_RGB4: case GL_RGB5: case GL_RGB8: case GL_RGB10: case GL_RGB12:
        case GL_RGB16: case 3:
            return 3;
        default:
            return 4;
    }
}

// Must agree with bytesPerPixelOf, or glGetTexImage would fill a buffer of the wrong size. The
// file does not record whether BGR or RGB order was used, so the pixel format given at upload has
// to name the same order.
GLenum pixelFormatOf(uint32_t bytesPerPixel) {
    switch (bytesPerPixel) {
        case 1: return GL_LUMINANCE;
        case 2: return GL_LUMINANCE_ALPHA;
        case 3: return vgl->hasBGRA ? GL_BGR_EXT : GL_RGB;
        default: return vgl->hasBGRA ? GL_BGRA_EXT : GL_RGBA;
    }
}

struct CompressedFormat {
    uint32_t format;
    uint32_t blockWidth, blockHeight, blockBytes;
};

// The compressed formats a driver answers for the generic ones the upload
// asks for; a level record naming any other is not trusted.
constexpr CompressedFormat kCompressedFormats[] = {
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 8},   {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4, 4, 8},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 4, 4, 16}, {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 4, 16},
    {GL_COMPRESSED_RGB_FXT1_3DFX, 8, 4, 16},      {GL_COMPRESSED_RGBA_FXT1_3DFX, 8, 4, 16},
    {GL_COMPRESSED_LUMINANCE_LATC1_EXT, 4, 4, 8}, {GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT, 4, 4, 16},
    {GL_COMPRESSED_RED_RGTC1, 4, 4, 8},           {GL_COMPRESSED_RG_RGTC2, 4, 4, 16},
};

// The bytes a level of that format and size takes; 0 for a format that
// is neither a known compressed one nor 1 to 4 bytes per pixel.
uint64_t levelBytes(uint32_t format, uint64_t w, uint64_t h, uint64_t d) {
    if (format >= 1 && format <= 4) return w * h * d * format;
    // Partial blocks are rounded up to whole ones: a 10 by 6 DXT1 level has 3 by 2 blocks of 8
    // bytes, 48 in all.
    for (const CompressedFormat& f : kCompressedFormats)
        if (f.format == format)
            return (w + f.blockWidth - 1) / f.blockWidth * ((h + f.blockHeight - 1) / f.blockHeight) * d *
                   f.blockBytes;
    // Both the reader and the writer refuse a level whose size comes out as 0.
    return 0;
}

uint32_t currentIdentity() {
    EngineDisplay* d = currentDisplay();
    return d ? d->driverIdentity : 0;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    FileIO file(path.c_str(), plat::kOpenReadOnly | plat::kOpenBinary);
    if (file.Status() != 0) return false;
    int32_t size = file.Size();
    if (size < 0) return false;
    bytes.resize(size_t(size));
    int32_t got = 0;
    // An empty file counts as read; the header length test turns it away later. A short read is a
    // failure.
    return size == 0 || (file.read(bytes.data(), size, &got) && got == size);
}

}  // namespace

bool parseTextureCache(CachedTexture& out, size_t expectedLevels) {
    // A failure further down leaves the records parsed so far in place, so the caller must drop
    // them when this returns false.
    out.levels.clear();
    const std::vector<uint8_t>& b = out.bytes;
    // The length is tested first, since the total size sits in bytes 16 to 19. A file that was cut
    // short no longer matches that total.
    if (b.size() < kHeaderBytes || get32(&b[16]) != b.size()) return false;
    size_t at = kHeaderBytes;
    uint32_t largest = 0;
    for (size_t i = 0; i < expectedLevels; ++i) {
        // `at` never passes the end of the bytes, so this subtraction cannot wrap.
        if (b.size() - at < kRecordBytes) return false;
        CachedLevel l;
        uint32_t w = get32(&b[at]), h = get32(&b[at + 4]), d = get32(&b[at + 8]);
        // Tested while still unsigned, so a value like 0xFFFFFFFF is refused before it could turn
        // into a negative int32_t.
        if (w < 1 || h < 1 || d < 1 || w > kMaxSide || h > kMaxSide || d > kMaxSide) return false;
        l.width = int32_t(w), l.height = int32_t(h), l.depth = int32_t(d);
        uint32_t border = get32(&b[at + 12]);
        if (border > 1) return false;
        l.border = int32_t(border);
        l.format = get32(&b[at + 16]);
        l.size = get32(&b[at + 20]);
        // Every level of a texture has the first one's format.
        if (!out.levels.empty() && l.format != out.levels.front().format) return false;
        const uint64_t bytes = levelBytes(l.format, w, h, d);
        // The stated size must be exactly what the format and sides call for: 64 by 64 by 1 at 3
        // bytes per pixel has to say 12288. It is therefore nonzero below, and &b[at] is a real
        // element.
        if (bytes == 0 || bytes != l.size) return false;
        at += kRecordBytes;
        if (b.size() - at < l.size) return false;
        l.data = &b[at];
        at += l.size;
        if (l.size > largest) largest = l.size;
        out.levels.push_back(l);
    }
    // Bytes left over after the last record also make the file invalid.
    return at == b.size() && get32(&b[12]) == largest;
}

bool cacheFitsImage(const CachedTexture& cache, size_t firstRecord, Pixmap& image, int base, int border,
                    int components) {
    const int levels = image.levelCount() - base;
    // The order matters: a negative level count is refused before its cast to size_t, and
    // firstRecord is compared with the size before it is subtracted from it.
    if (base < 0 || levels < 1 || firstRecord > cache.levels.size() ||
        cache.levels.size() - firstRecord < size_t(levels))
        return false;
    bool fits = true;
    for (int level = 0; level < levels && fits; ++level) {
        const CachedLevel& c = cache.levels[firstRecord + size_t(level)];
        // The image's width, height and depth are those of its selected level, so the level has to
        // be chosen before the comparison.
        image.selectLevel(base + level);
        fits = c.border == border && c.width == image.width() && c.height == image.height() &&
               c.depth == image.depth() && (c.format > 4 || c.format == uint32_t(components));
    }
    image.selectLevel(0);
    return fits;
}

void uploadCachedLevel(uint32_t faceTarget, bool volume, int32_t glLevel, const CachedLevel& c, int32_t internalFormat,
                       uint32_t pixelFormat) {
    // Values up to 4 are byte counts, larger ones are GL format names. GL wants the exact byte
    // count for compressed data, which parseTextureCache has already made sure of.
    if (c.format > 4) {
        if (volume)
            vgl->glCompressedTexImage3DARB(faceTarget, glLevel, c.format, c.width, c.height, c.depth, c.border,
                                           GLsizei(c.size), c.data);
        else
            vgl->glCompressedTexImage2DARB(faceTarget, glLevel, c.format, c.width, c.height, c.border,
                                           GLsizei(c.size), c.data);
    } else if (volume) {
        // Pixel rows are stored without padding, so GL_UNPACK_ALIGNMENT has to be 1 for rows whose
        // length is not a multiple of 4.
        vgl->glTexImage3DEXT(faceTarget, glLevel, GLenum(internalFormat), c.width, c.height, c.depth, c.border,
                             pixelFormat, GL_UNSIGNED_BYTE, c.data);
    } else {
        vgl->glTexImage2D(faceTarget, glLevel, internalFormat, c.width, c.height, c.border, pixelFormat,
                          GL_UNSIGNED_BYTE, c.data);
    }
}

bool makeTextureCachePath(std::string& path, const char* textureName, bool createFolders) {
    path.clear();
    const char* folder = textureCacheFolder();
    if (!folder || !*folder || !textureName || !*textureName) return false;
    std::string name = textureName;
    // A '..' could lead out of the cache folder, ':' could name a drive, and '#' occurs in made-up
    // names such as the "#baked#" ones, which have no source file.
    if (name.find('#') != std::string::npos || name.find(':') != std::string::npos ||
        name.find("..") != std::string::npos)
        return false;
    if (name[0] == '/' || name[0] == '\\') name.erase(0, 1);
    for (char& c : name)
        if (c == '/') c = '\\';
    // Only a dot in the last part of the name starts an extension, so a folder called "v1.2" keeps
    // its dot.
    size_t dot = name.rfind('.');
    size_t slash = name.rfind('\\');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    if (name.empty()) return false;
    path = std::string(folder) + "\\" + name + ".ct";
    if (createFolders) {
        // The search starts behind the cache folder itself, so only folders inside it are made,
        // outermost first.
        size_t from = std::strlen(folder) + 1;
        for (size_t cut = path.find('\\', from); cut != std::string::npos; cut = path.find('\\', cut + 1))
            if (!plat::makeFolder(path.substr(0, cut).c_str())) return false;
    }
    return true;
}

bool readTextureCache(CachedTexture& out, const TextureEntry& entry, uint32_t target, int levels,
                      const Pixmap& baseLevel, int border, int components) {
    std::string path;
    if (!makeTextureCachePath(path, entry.hasName ? entry.name.c_str() : nullptr, false)) return false;
    int64_t cacheTime = 0, sourceTime = 0;
    // A texture without a source path has nothing to compare with and is never served from the
    // cache. Equal times count as fresh.
    if (entry.path.empty() || !plat::fileModifiedTime(path.c_str(), cacheTime) ||
        !plat::fileModifiedTime(entry.path.c_str(), sourceTime) || cacheTime < sourceTime)
        return false;
    if (!readWholeFile(path, out.bytes)) return false;
    const std::vector<uint8_t>& b = out.bytes;
    const size_t faces = target == GL_TEXTURE_CUBE_MAP_ARB ? 6 : 1;
    // A file with another level count or target is passed over quietly; only one that agrees here
    // and then fails to parse is logged.
    bool fits = b.size() >= kHeaderBytes && get32(&b[4]) == uint32_t(levels) && get32(&b[8]) == target;
    // A cube map with 7 levels needs 6 * 7 = 42 records. `levels` must be at least 1, because the
    // first record is read below.
    if (fits && !parseTextureCache(out, faces * size_t(levels))) {
        slog("^1texture cache of %s is damaged; it is made again", entry.name.c_str());
        out.levels.clear();
        return false;
    }
    if (!fits) return false;
    uint32_t identity = get32(&b[0]);
    const CachedLevel& first = out.levels[0];
    // With no current display there is no driver to compare with, so the identity is ignored. The
    // component count matters only for uncompressed levels.
    bool matches = (!currentDisplay() || identity == currentIdentity()) && first.border == border &&
                   first.width == baseLevel.width() && first.height == baseLevel.height() &&
                   first.depth == baseLevel.depth() && (first.format > 4 || first.format == uint32_t(components));
    if (!matches) out.levels.clear();
    return matches;
}

// The texture must be bound to `target` when this is called. Nothing is reported back: a failure
// just leaves no new file.
void writeTextureCache(const char* textureName, uint32_t target, int levels) {
    std::string path;
    if (!makeTextureCachePath(path, textureName, true)) return;
    slog("Caching %s", textureName);
    // With GL's default alignment of 4, a row of one RGB pixel would take 4 bytes instead of 3,
    // and the read-back would run past the buffer sized below.
    vgl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::string out;
    put32(out, currentIdentity());
    put32(out, uint32_t(levels));
    put32(out, target);
    // Placeholders for the largest level and the total size, filled in at offsets 12 and 16 once
    // all levels are in.
    put32(out, 0);
    put32(out, 0);
    uint32_t largest = 0;
    const int faces = target == GL_TEXTURE_CUBE_MAP_ARB ? 6 : 1;
    std::vector<uint8_t> data;
    for (int face = 0; face < faces; ++face) {
        // The six face targets are consecutive numbers. Levels of a cube map are queried and read
        // per face, not through the cube map target.
        const GLenum faceTarget = faces == 6 ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face) : target;
        for (int level = 0; level < levels; ++level) {
            GLint w = 0, h = 0, d = 1, border = 0, compressed = 0, internal = 0, size = 0;
            vgl->glGetTexLevelParameteriv(faceTarget, level, GL_TEXTURE_WIDTH, &w);
            vgl->glGetTexLevelParameteriv(faceTarget, level, GL_TEXTURE_HEIGHT, &h);
            if (target == GL_TEXTURE_3D_EXT) vgl->glGetTexLevelParameteriv(faceTarget, level, GL_TEXTURE_DEPTH_EXT, &d);
            vgl->glGetTexLevelParameteriv(faceTarget, level, GL_TEXTURE_BORDER, &border);
            vgl->glGetTexLevelParameteriv(faceTarget, level, GL_TEXTURE_COMPRESSED_ARB, &compressed);
            vgl->glGetTexLevelParameteriv(faceTarget, level, GL_TEXTURE_INTERNAL_FORMAT, &internal);
            uint32_t format;
            if (compressed) {
                vgl->glGetTexLevelParameteriv(faceTarget, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
                format = uint32_t(internal);
            } else {
                format = bytesPerPixelOf(internal);
                // Multiplied in 64 bits; if the cast loses anything, the comparison with
                // levelBytes fails and nothing is written.
                size = GLint(int64_t(w) * h * d * format);
            }
            // A level the reader would not trust is not worth writing.
            if (w < 1 || h < 1 || size <= 0 || levelBytes(format, uint64_t(w), uint64_t(h), uint64_t(d)) != uint64_t(size))
                return;
            data.assign(size_t(size), 0);
            if (compressed)
                vgl->glGetCompressedTexImageARB(faceTarget, level, data.data());
            else
                vgl->glGetTexImage(faceTarget, level, pixelFormatOf(format), GL_UNSIGNED_BYTE, data.data());
            // This order is the one parseTextureCache reads back at offsets 0 to 20 of a record.
            for (uint32_t v : {uint32_t(w), uint32_t(h), uint32_t(d), uint32_t(border), format, uint32_t(size)})
                put32(out, v);
            out.append(reinterpret_cast<const char*>(data.data()), data.size());
            if (uint32_t(size) > largest) largest = uint32_t(size);
        }
    }
    set32(out, 12, largest);
    set32(out, 16, uint32_t(out.size()));
    // Written whole under another name first, so a file in place is always
    // complete.
    std::string temporary = path + ".tmp";
    {
        // The inner block ends the life of the file object before the rename.
        FileIO file(temporary.c_str(),
                    plat::kOpenWriteOnly | plat::kOpenCreate | plat::kOpenTruncate | plat::kOpenBinary);
        if (file.Status() != 0) return;
        file.write(out.data(), int32_t(out.size()));
        file.Flush();
        if (file.Status() != 0) {
            plat::removeFile(temporary.c_str());
            return;
        }
    }
    if (!plat::renameFile(temporary.c_str(), path.c_str())) plat::removeFile(temporary.c_str());
}

}  // namespace rcore
