// Texture slots and their upload into GL.
#include <deque>
#include <vector>

#include "engine/render/display.h"
#include "engine/render/gl_table.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/shared/pixmap.h"
#include "engine/render/texture_cache.h"
#include "engine/render/texture_factory.h"
#include "engine/render/texture_slots.h"
#include "vorn2/runtime.h"

namespace rcore {
namespace {

// Grown past the first 1024 as the factory numbers more textures; a deque,
// so a slot stays where it is while the table grows.
std::deque<TextureSlot> gSlots(kTextureSlots);

// The slot of a number, made when the table must grow for it; null for a
// number past the most the renderer keeps (said once).
TextureSlot* slotFor(int32_t number) {
    if (number < 0) return nullptr;
    if (size_t(number) < gSlots.size()) return &gSlots[size_t(number)];
    // Checked before the table grows, so a wild number cannot make it allocate without limit;
    // 65535 is the last number accepted. Below that, number 1500 on a table of 1024 grows it to
    // 1501 slots, the new ones empty.
    if (number >= kMaxTextureSlots) {
        static bool told = false;
        if (!told) slog("^1texture %d is past the %d textures the renderer keeps; not drawn", int(number), int(kMaxTextureSlots));
        told = true;
        return nullptr;
    }
    gSlots.resize(size_t(number) + 1);
    return &gSlots[size_t(number)];
}

// pixelFormat and type describe the bytes handed to GL, internalFormat what GL is asked to store.
// compressed decides whether uploadTexture uses the disk cache at all.
struct UploadFormat {
    GLenum pixelFormat = 0;
    GLenum type = GL_UNSIGNED_BYTE;
    int components = 0;
    GLint internalFormat = 0;
    bool compressed = false;
};

// Picks the GL formats for the image's pixel format, or answers false when there is no match,
// which ends the upload before a slot is made.
bool chooseFormat(const Pixmap& image, UploadFormat& f) {
    const RendererState& s = state();
    // High precision, from the image's flag or from quality 2, rules out compression. Otherwise
    // compression needs the renderer's switch, the driver's entry point and the image's own 0x4
    // flag together.
    bool high = (image.flags() & 0x2000) || s.textureQuality == 2;
    bool compress = s.textureCompression && !high && vgl->glCompressedTexImage2DARB && (image.flags() & 0x4);
    bool s3tc = vgl->hasS3TC;
    switch (image.format()) {
        case 4:
            f.pixelFormat = vgl->hasBGRA ? GL_BGR_EXT : GL_RGB;
            f.components = 3;
            // For an uncompressed image quality 0 asks for 16-bit storage, and quality 1 passes
            // the bare component count, which leaves the depth to the driver. Format 5 below
            // follows the same ladder with alpha.
            f.internalFormat = high ? GL_RGB8
                               : compress ? GLint(s3tc ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_ARB)
                               : s.textureQuality == 0 ? GL_RGB5 : 3;
            break;
        case 5:
            f.pixelFormat = vgl->hasBGRA ? GL_BGRA_EXT : GL_RGBA;
            f.components = 4;
            f.internalFormat = high ? GL_RGBA8
                               : compress ? GLint(s3tc ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA_ARB)
                               : s.textureQuality == 0 ? GL_RGBA4 : 4;
            break;
        case 6:
            f.pixelFormat = GL_LUMINANCE;
            f.components = 1;
            f.internalFormat = high ? GL_LUMINANCE8 : compress ? GL_COMPRESSED_LUMINANCE_ARB : GL_LUMINANCE8;
            break;
        case 7:
            f.pixelFormat = GL_ALPHA;
            f.components = 1;
            f.internalFormat = high ? GL_ALPHA8 : compress ? GL_COMPRESSED_ALPHA_ARB : GL_ALPHA8;
            break;
        default:
            // Signed two-component images need the NV texture-shader formats.
            return false;
    }
    f.compressed = compress && !high;
    return true;
}

// Reads only the two lowest bits, so the caller shifts the wanted direction down first: flags
// 0xA80 shifted by 9 is 5, whose low bits are 1, GL_CLAMP.
GLint wrapMode(uint32_t bits) {
    switch (bits & 3) {
        case 1: return GL_CLAMP;
        case 2: return GL_CLAMP_TO_EDGE;
        case 3: return GL_CLAMP_TO_BORDER_ARB;
        default: return GL_REPEAT;
    }
}

// A copy with red and blue exchanged, for drivers without BGR order.
Pixmap* swappedCopy(Pixmap& image) {
    // The swap is done on a copy because the factory's image is shared. The caller deletes the
    // copy; null means it could not be made.
    auto* copy = new Pixmap;
    if (!copy->copyFrom(image, true)) {
        delete copy;
        return nullptr;
    }
    int bpp = image.format() == 5 ? 4 : 3;
    for (int level = 0; level < copy->levelCount(); ++level) {
        copy->selectLevel(level);
        uint8_t* p = copy->levelData();
        size_t n = size_t(copy->width()) * size_t(copy->height()) * size_t(copy->depth());
        // Bytes 0 and 2 of each pixel change places, in steps of 3 or 4 bytes, so green and alpha
        // stay put. This holds only for three- and four-component images, the only ones the caller
        // sends here.
        for (size_t i = 0; p && i < n; ++i) std::swap(p[i * bpp], p[i * bpp + 2]);
    }
    copy->selectLevel(0);
    return copy;
}

// The size comes from the image's selected level, so the caller must select the level that pixels
// belongs to before calling.
void uploadLevel(GLenum faceTarget, bool volume, GLint glLevel, const UploadFormat& f, const Pixmap& image,
                 GLint border, const void* pixels) {
    if (volume)
        vgl->glTexImage3DEXT(faceTarget, glLevel, GLenum(f.internalFormat), image.width(), image.height(),
                             image.depth(), border, f.pixelFormat, f.type, pixels);
    else
        vgl->glTexImage2D(faceTarget, glLevel, f.internalFormat, image.width(), image.height(), border,
                          f.pixelFormat, f.type, pixels);
}

}  // namespace

// Looks only and never grows the table, unlike slotFor, so asking about a number that was never
// uploaded costs no memory.
const TextureSlot* textureSlot(int32_t number) {
    return number >= 0 && size_t(number) < gSlots.size() ? &gSlots[size_t(number)] : nullptr;
}

// Forgets the names without deleting the GL textures; releaseAllTextures is the one that deletes
// them.
void clearTextureSlots() {
    for (TextureSlot& slot : gSlots) slot = TextureSlot{};
}

bool bindTexture(int32_t number) {
    const TextureSlot* found = textureSlot(number);
    if (!found || !found->name) {
        // Nothing uploaded: leave the unit without a texture rather than
        // with whatever was bound before.
        vgl->glBindTexture(GL_TEXTURE_2D, 0);
        return false;
    }
    vgl->glBindTexture(found->target, found->name);
    return true;
}

// Works out shape, format and levels from the first face's header, sets up the slot, then fills it
// from the disk cache or from pixels. One image makes a 2D or volume texture, six make a cube map,
// and other counts are refused. The checks that can fail early come before any GL state is
// touched.
bool uploadTexture(int32_t number) {
    RendererState& s = state();
    if (!s.texturesLive || !textureFactory || number <= 0) return false;
    const TextureEntry* e = textureFactory->entry(number);
    if (!e || (e->images.size() != 1 && e->images.size() != 6)) return false;
    const bool cube = e->images.size() == 6;
    Pixmap* face0 = textureFactory->getImage(number, 0, true);
    if (!face0) return false;
    face0->selectLevel(0);
    const bool volume = !cube && face0->depth() > 1;
    const GLenum target = cube ? GL_TEXTURE_CUBE_MAP_ARB : volume ? GL_TEXTURE_3D_EXT : GL_TEXTURE_2D;
    if (volume && !vgl->glTexImage3DEXT) return false;
    UploadFormat f;
    if (face0->levelCount() < 1 || !chooseFormat(*face0, f)) return false;
    // The bias skips the largest levels but always leaves at least one: with 7 levels and mipLevel
    // 2, levels 2 to 6 become GL levels 0 to 4; with 3 levels and mipLevel 5, only the last is
    // used.
    const int base = e->mipLevel < face0->levelCount() ? e->mipLevel : face0->levelCount() - 1;
    const int levels = face0->levelCount() - base;
    const GLint border = (face0->flags() & 0x40) ? 1 : 0;

    TextureSlot* made = slotFor(number);
    if (!made) return false;
    TextureSlot& slot = *made;
    vgl->glActiveTextureARB(GL_TEXTURE0_ARB);
    // A texture uploaded again keeps its GL name, so only the first upload generates one.
    if (!slot.name) vgl->glGenTextures(1, &slot.name);
    slot.target = target;
    vgl->glBindTexture(target, slot.name);
    uint32_t flags = face0->flags();
    vgl->glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapMode(flags >> 7));
    vgl->glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapMode(flags >> 9));
    if (volume) vgl->glTexParameteri(target, GL_TEXTURE_WRAP_R_EXT, wrapMode(flags >> 11));
    GLfloat borderColour[4];
    for (int i = 0; i < 4; ++i) borderColour[i] = e->borderColour[i] / 255.0f;
    vgl->glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, borderColour);
    vgl->glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A mipmap filter on a texture with a single level would leave it incomplete in GL, and it
    // would be drawn as if no texture were bound.
    vgl->glTexParameteri(target, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST);

    GLint pack = 4, unpack = 4;
    vgl->glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    vgl->glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    // Rows are packed without padding: a 3-pixel RGB row is 9 bytes, and with an alignment of 4 GL
    // would step 12 and shear the image. This setting is global to the context, so the old values
    // are put back at the end.
    vgl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    CachedTexture cache;
    face0->selectLevel(base);
    bool useCache = f.compressed && readTextureCache(cache, *e, target, levels, *face0, border, f.components);
    const int faces = cube ? 6 : 1;
    // Every level of every face must be the one its record claims to be,
    // or the upload would read past a smaller record's bytes.
    for (int face = 0; face < faces && useCache; ++face) {
        Pixmap* image = textureFactory->getImage(number, face, true);
        // Records lie face after face, so with 5 levels face 2 starts at record 10. That only
        // works when each face has as many levels as the first.
        useCache = image && image->levelCount() - base == levels &&
                   cacheFitsImage(cache, size_t(face) * size_t(levels), *image, base, border, f.components);
        if (!useCache) slog("^1texture cache of %s is damaged; it is made again", e->name.c_str());
    }
    bool allCompressed = true;
    bool complete = true;
    size_t cacheLevel = 0;
    for (int face = 0; face < faces && complete; ++face) {
        const GLenum faceTarget = cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face) : target;
        // With a usable cache the header is enough; otherwise the pixels are asked for here.
        Pixmap* image = textureFactory->getImage(number, face, useCache);
        if (!image) {
            complete = false;
            break;
        }
        Pixmap* swapped = nullptr;
        // Cached levels are already in the stored format, so only raw pixels need the exchange.
        if (!useCache && !vgl->hasBGRA && f.components >= 3) swapped = swappedCopy(*image);
        Pixmap* source = swapped ? swapped : image;
        for (int level = base; level < image->levelCount(); ++level) {
            const GLint glLevel = level - base;
            source->selectLevel(level);
            if (useCache) {
                // The record counter runs on across faces, in the same order the check above used.
                uploadCachedLevel(faceTarget, volume, glLevel, cache.levels[cacheLevel++], f.internalFormat,
                                  f.pixelFormat);
                continue;
            }
            // A level without data ends this face and, through complete, the outer loop, but the
            // cleanup below still runs.
            if (!source->levelData()) {
                complete = false;
                break;
            }
            uploadLevel(faceTarget, volume, glLevel, f, *source, border, source->levelData());
            if (f.compressed) {
                GLint compressed = 0;
                // The driver may store a level uncompressed despite the request, so it is asked
                // for the result.
                vgl->glGetTexLevelParameteriv(faceTarget, glLevel, GL_TEXTURE_COMPRESSED_ARB, &compressed);
                if (!compressed) allCompressed = false;
            }
        }
        delete swapped;
    }
    // Written only when each level of each face went up from pixels and was really compressed, so
    // a partial or uncompressed set never reaches the disk. The texture is still bound here.
    if (complete && !useCache && f.compressed && allCompressed) writeTextureCache(e->name.c_str(), target, levels);
    vgl->glPixelStorei(GL_PACK_ALIGNMENT, pack);
    vgl->glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    // Comes last, because the faces' flags, sizes and pixels are used until here.
    textureFactory->dropImages(number);
    return complete;
}

void uploadAllTextures() {
    if (!textureFactory) return;
    std::vector<int32_t> numbers;
    textureFactory->listTextures(numbers);
    // The result is ignored, so one texture that fails does not stop the others.
    for (int32_t n : numbers) uploadTexture(n);
}

void releaseTexture(int32_t number) {
    if (number < 0 || size_t(number) >= gSlots.size()) return;
    TextureSlot& slot = gSlots[size_t(number)];
    // GL is called only while the display is ready, but the name is cleared either way, so
    // bindTexture treats the slot as empty and a later upload generates a new name.
    if (slot.name && displayReady()) vgl->glDeleteTextures(1, &slot.name);
    slot.name = 0;
}

void releaseAllTextures() {
    for (size_t n = 0; n < gSlots.size(); ++n) releaseTexture(int32_t(n));
}

}  // namespace rcore
