/*
 * Holds the engine's textures in a table of entries whose index is the handle callers use. load
 * fills an entry from an image file and createStock from images the caller made; both look for the
 * name first and tell the sink about a new entry. addRef and release count users, and the last
 * release sends the removal event and frees the slot. Slots 0 and 1 are the red and grey images
 * from the constructor, so 0 doubles as the answer for failure. dropImages frees the pixels of
 * file textures, and getImage reads them again when they are wanted.
 */
#include "engine/render/texture_factory.h"

#include <cmath>
#include <cstring>

#include "engine/render/shared/pixmap.h"
#include "engine/runtime/file_io.h"
#include "engine/runtime/game_path.h"
#include "engine/runtime/shared/file_path.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "vorn2/runtime.h"

const int32_t TextureFactory_OE::NOT_TEXTURE_ADDED = registerEventType("TextureFactory_OE", "NOT_TEXTURE_ADDED");
const int32_t TextureFactory_OE::NOT_TEXTURE_REMOVED =
    registerEventType("TextureFactory_OE", "NOT_TEXTURE_REMOVED");
const int32_t TextureFactory_OE::NOT_TEXTURE_MODIFIED =
    registerEventType("TextureFactory_OE", "NOT_TEXTURE_MODIFIED");

TextureFactory* textureFactory = nullptr;

namespace {

constexpr int kRGB = 4;
constexpr int kRGBA = 5;

// n & (n - 1) clears the lowest set bit: 64 gives 0 and passes, 96 gives 64 and fails. Zero would
// pass the bit test, hence the lower bound.
bool powerOfTwoUpTo2048(int32_t n) { return n >= 1 && n <= 2048 && (n & (n - 1)) == 0; }

Pixmap* builtinImage(float r, float g, float b) {
    auto* image = new Pixmap;
    image->create(kRGB, 64, 64, 1, true);
    image->setFlags(image->flags() & ~0x20000000u);
    image->fill(r, g, b, 1.0f);
    return image;
}

// The grey texture's level 0 gets a grid: every row its first `step`
// pixels and every step-th pixel after them, with rows 0 and 63 solid.
void drawGrid(Pixmap& image) {
    image.selectLevel(0);
    for (int y = 0; y < 64; ++y) {
        // Row 16 gets step 16 and marks pixels 0 to 15, then 16, 32 and 48; row 4 gets step 4. The
        // remaining rows get step 1 and mark pixel 0 alone.
        int step = y == 0 || y == 63 ? 64 : y % 16 == 0 ? 16 : y % 4 == 0 ? 4 : 1;
        auto mark = [&](int x) {
            uint8_t* p = image.pixelPointer(x, y, 0);
            p[0] = 128;
            p[1] = 128;
            p[2] = 192;
        };
        for (int x = 0; x < step && x < 64; ++x) mark(x);
        // Step 1 is left out because it would mark the whole row, and step 64 has already filled
        // it.
        if (step >= 2 && step < 64)
            for (int x = step; x < 64; x += step) mark(x);
    }
}

// Text with nothing but white space gives an empty string, which load refuses. A texture name
// loaded from a file therefore cannot contain spaces.
std::string firstWord(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
    const char* end = text;
    while (*end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') ++end;
    return std::string(text, size_t(end - text));
}

}  // namespace

TextureFactory::TextureFactory() {
    channel = 32;
    const char* game = gamePath();
    if (!game || !*game) {
        searchPath_ = ".;textures";
    } else {
        std::string g = plat::expandEnvironment(game);
        searchPath_ = g;
        if (g.empty() || g.back() != '\\') searchPath_ += '\\';
        // The folders are searched in this order: "textures" under the game path, the working
        // folder, then the game path itself.
        searchPath_ += "textures\\;.\\;" + g + ";";
    }
    Pixmap* red = builtinImage(1.0f, 0.0f, 0.0f);
    Pixmap* grey = builtinImage(0.5f, 0.5f, 0.5f);
    drawGrid(*grey);
    // The table is still empty, so allocate hands out 0 for red and 1 for grey. The rest of the
    // class relies on that order.
    for (Pixmap* image : {red, grey}) {
        int32_t index = allocate(1);
        setImage(*textures_[size_t(index)], image, 0);
        getSize(&textures_[size_t(index)]->width, &textures_[size_t(index)]->height, index, 0);
    }
}

// Goes through destroy rather than release, so reference counts are not consulted and no removal
// events are sent. The built-in images go last.
TextureFactory::~TextureFactory() {
    for (size_t i = 2; i < textures_.size(); ++i) destroy(int32_t(i));
    destroy(0);
    destroy(1);
}

uint32_t TextureFactory::getFlags(int32_t index) { return isValid(index) ? textures_[size_t(index)]->flags : 0; }

// Takes the first free slot, so the index of a destroyed texture can later stand for a different
// one. Images start out null and a negative count is taken as 0.
int32_t TextureFactory::allocate(int32_t imageCount) {
    if (imageCount < 0) imageCount = 0;
    size_t slot = 0;
    while (slot < textures_.size() && textures_[slot]) ++slot;
    if (slot == textures_.size()) textures_.push_back(nullptr);
    // Entries live on the heap and the table holds only pointers, so a TextureEntry reference
    // stays valid when the table grows. load depends on this when it creates a baked texture while
    // still using its own entry.
    auto* e = new TextureEntry;
    e->images.assign(size_t(imageCount), nullptr);
    textures_[slot] = e;
    ++liveCount_;
    return int32_t(slot);
}

// Frees the entry whatever its reference count is. Only the entry's own references to its images
// are given up.
void TextureFactory::destroy(int32_t index) {
    if (!isValid(index)) return;
    TextureEntry* e = textures_[size_t(index)];
    for (Pixmap* image : e->images)
        if (image) image->deref();
    delete e;
    textures_[size_t(index)] = nullptr;
    --liveCount_;
}

EventSink* TextureFactory::setSink(EventSink* sink) {
    EventSink* previous = sink_;
    sink_ = sink;
    return previous;
}

// The comparison is exact, including case. A result of 0 means not found, which lets callers test
// it as a condition.
int32_t TextureFactory::find(const char* name) const {
    if (!name) return 0;
    for (size_t i = 0; i < textures_.size(); ++i)
        if (textures_[i] && textures_[i]->hasName && textures_[i]->name == name) return int32_t(i);
    return 0;
}

bool TextureFactory::isValid(int32_t index) const {
    return index >= 0 && size_t(index) < textures_.size() && textures_[size_t(index)];
}

// The built-in textures are not counted; for them and for invalid indices the answer is 0.
int32_t TextureFactory::addRef(int32_t index) {
    if (index < 2 || !isValid(index)) return 0;
    return ++textures_[size_t(index)]->refCount;
}

int32_t TextureFactory::release(int32_t index) {
    if (index < 2 || !isValid(index)) return 0;
    int32_t left = --textures_[size_t(index)]->refCount;
    if (left <= 0) {
        // Sent before the entry is destroyed, so the sink can still look up the texture by its
        // index.
        send(TextureFactory_OE::NOT_TEXTURE_REMOVED, index);
        destroy(index);
        return 0;
    }
    return left;
}

int32_t TextureFactory::load(const char* fileName, int32_t bias, uint32_t flags, const uint8_t* borderColour) {
    if (!fileName) return 0;
    if (bias < 0) bias = 0;
    std::string word = firstWord(fileName);
    if (word.empty()) return 0;
    // A texture that is already there is returned as it is: its reference count is not raised, and
    // the new bias, flags and border colour are ignored.
    if (int32_t existing = find(word.c_str())) return existing;
    bool headerOnly = (flags & kHeaderOnly) != 0;
    bool bake = bakeSwitch && (flags & 0x8);
    // Baking needs the pixels, so it overrides a request for the header alone.
    if (bake) headerOnly = false;

    int32_t index = allocate(1);
    TextureEntry& e = *textures_[size_t(index)];
    e.flags = flags & kEntryMask;
    e.hasName = true;
    e.name = word;
    // The entry has not been announced yet, so a failed load is undone without an event.
    if (!readImageFile(e, headerOnly)) {
        destroy(index);
        return 0;
    }
    int levels = e.images[0]->levelCount();
    // Keeps the bias within the levels the image has: with 7 levels, a bias of 10 becomes 6.
    e.mipLevel = bias < levels - 1 ? bias : levels - 1;
    setCompression(e, (flags & 0x4) != 0);
    // Marks the entry as one that can be read from disk again; getImage and dropImages test this
    // flag.
    e.flags |= kFileTexture;
    if (borderColour) std::memcpy(e.borderColour, borderColour, 4);
    getSize(&e.width, &e.height, index, 0);

    if (bake) {
        // The '#' also keeps the baked texture out of the disk cache, since makeTextureCachePath
        // refuses such names. Its added event goes out before the one for the texture it was made
        // from.
        std::string bakedName = "#baked#" + e.name;
        if (!find(bakedName.c_str())) {
            std::vector<Pixmap*> baked;
            for (Pixmap* image : e.images)
                if (Pixmap* b = image ? bakeBumpImage(*image) : nullptr) baked.push_back(b);
            if (!baked.empty()) createStockTexture2(baked.data(), int32_t(baked.size()), bakedName.c_str());
        }
    }
    send(TextureFactory_OE::NOT_TEXTURE_ADDED, index);
    return index;
}

bool TextureFactory::readImageFile(TextureEntry& e, bool headerOnly) {
    // A file supplies exactly one image, so entries with several cannot be read this way.
    if (e.images.size() != 1) return false;
    // Cleared first, so a failed search leaves no old path behind; readTextureCache takes an empty
    // path as having no source.
    e.path.clear();
    FilePath file(e.name.c_str());
    int fileType = kImageDetect;
    // A name with a dot is tried as written, with the type detected from the file. Otherwise, or
    // if that fails, the extensions below are tried in turn and the first file found settles the
    // type.
    bool found = std::strchr(e.name.c_str(), '.') != nullptr && file.findInPath(searchPath_.c_str());
    if (!found) {
        static const struct { const char* extension; int type; } kTried[] = {
            {"tga", kImageTGA}, {"png", kImagePNG}, {"bmp", kImageBMP}, {"dmt", kImageBMP}};
        for (const auto& t : kTried) {
            FilePath candidate(e.name.c_str());
            candidate.setExtension(t.extension);
            if (candidate.findInPath(searchPath_.c_str())) {
                file = candidate;
                fileType = t.type;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        slog("Couldn't find texture %s", e.name.c_str());
        return false;
    }
    FileIO stream(file.path(), plat::kOpenReadOnly | plat::kOpenBinary);
    if (stream.Status() != 0) {
        slog("Couldn't find texture %s", e.name.c_str());
        return false;
    }
    // The file's attributes stay as they are: reading a texture changes
    // nothing on disk.
    e.path = file.path();
    uint32_t loadFlags = (e.flags & 0x1) ? 0x01 : 0x11;
    if (e.flags & 0x8) loadFlags |= 0x40;
    if (headerOnly) loadFlags |= 0x80;
    auto* image = new Pixmap;
    if (!image->load(stream, fileType, loadFlags, 0)) {
        // The entry holds no reference yet, so the image is deleted directly here and in the size
        // checks below.
        delete image;
        slog("^1Error loading texture %s", e.name.c_str());
        return false;
    }
    image->selectLevel(0);
    if (!powerOfTwoUpTo2048(image->baseHeight())) {
        slog("Error: %s is not a power of two high [%d]", e.name.c_str(), int(image->baseHeight()));
        delete image;
        return false;
    }
    if (!powerOfTwoUpTo2048(image->baseWidth())) {
        slog("Error: %s is not a power of two wide [%d]", e.name.c_str(), int(image->baseWidth()));
        delete image;
        return false;
    }
    setImage(e, image, 0);
    return true;
}

int32_t TextureFactory::createStockTexture(Pixmap* image, const char* name) {
    return image ? createStock(&image, 1, name) : 0;
}

int32_t TextureFactory::createStockTexture2(Pixmap* const* images, int32_t count, const char* name) {
    return images && count > 0 ? createStock(images, count, name) : 0;
}

int32_t TextureFactory::createStock(Pixmap* const* images, int32_t count, const char* name) {
    if (!name) return 0;
    // All images are checked before anything is allocated, so a null one leaves the table
    // untouched.
    for (int32_t i = 0; i < count; ++i)
        if (!images[i]) return 0;
    if (int32_t existing = find(name)) return existing;
    int32_t index = allocate(count);
    TextureEntry& e = *textures_[size_t(index)];
    // The first image's flags become the entry's, and setImage then gives them to every image, so
    // the images of one entry agree.
    e.flags = images[0]->flags() & kImageMask;
    e.hasName = true;
    e.name = name;
    for (int32_t i = 0; i < count; ++i) setImage(e, images[i], i);
    setCompression(e, (images[0]->flags() & 0x4) != 0);
    // There is no file behind a stock texture. Without kFileTexture, dropImages leaves its pixels
    // alone and getImage does not look for it on disk.
    e.flags &= ~(0x1u | kFileTexture);
    e.mipLevel = 0;
    getSize(&e.width, &e.height, index, 0);
    send(TextureFactory_OE::NOT_TEXTURE_ADDED, index);
    return index;
}

// No reference is added for the caller, so the image may go away once the texture is dropped,
// reloaded or destroyed.
Pixmap* TextureFactory::getImage(int32_t index, int32_t imageNumber, bool headerOnly) {
    if (!isValid(index)) return nullptr;
    TextureEntry& e = *textures_[size_t(index)];
    if (imageNumber < 0 || size_t(imageNumber) >= e.images.size()) return nullptr;
    Pixmap*& image = e.images[size_t(imageNumber)];
    // An image read for its header alone is no use to a caller that wants pixels, so it is given
    // up and the file is read again in full.
    if (image && !headerOnly && (image->flags() & kHeaderOnly)) {
        image->deref();
        image = nullptr;
    }
    if (image) return image;
    if (!(e.flags & kFileTexture) || !readImageFile(e, headerOnly)) return nullptr;
    return e.images[size_t(imageNumber)];
}

void TextureFactory::getSize(int32_t* width, int32_t* height, int32_t index, int32_t level) {
    int32_t w = 0, h = 0;
    if (const TextureEntry* e = entry(index)) {
        if (!e->images.empty() && e->images[0]) {
            // This changes the image's selected level and leaves it changed; code that goes on to
            // use the image must select its own level.
            e->images[0]->selectLevel(level);
            w = e->images[0]->width();
            h = e->images[0]->height();
        } else {
            w = e->width;
            h = e->height;
            // Works the level out from the stored base size when the image is gone: 64 by 16 at
            // level 5 gives 2 by 1. Thirty halvings bring any int32_t down to 1, so the limit of
            // 31 loses nothing.
            for (int32_t i = 0; i < level && i < 31; ++i) {
                w = w > 1 ? w / 2 : 1;
                h = h > 1 ? h / 2 : 1;
            }
        }
    }
    if (width) *width = w;
    if (height) *height = h;
}

void TextureFactory::dropImages(int32_t index) {
    if (index < 2 || !isValid(index)) return;
    TextureEntry& e = *textures_[size_t(index)];
    // Pixels that did not come from a file could not be read again, so they are kept. The entry's
    // width and height stay, and getSize answers from them.
    if (!(e.flags & kFileTexture)) return;
    for (Pixmap*& image : e.images) {
        if (image) image->deref();
        image = nullptr;
    }
}

// Appends to `out` without clearing it, built-in textures included.
void TextureFactory::listTextures(std::vector<int32_t>& out) const {
    for (size_t i = 0; i < textures_.size(); ++i)
        if (textures_[i]) out.push_back(int32_t(i));
}

void TextureFactory::setImage(TextureEntry& e, Pixmap* image, int32_t imageNumber) {
    if (imageNumber < 0 || size_t(imageNumber) >= e.images.size()) return;
    if (image) {
        // The new image is referenced before the old one is released, so setting the same image
        // again cannot free it in between.
        image->ref();
        image->setFlags((image->flags() & ~kImageMask) | (e.flags & kImageMask));
    }
    if (Pixmap* old = e.images[size_t(imageNumber)]) old->deref();
    e.images[size_t(imageNumber)] = image;
}

// Sets the flag on the entry and on each image it holds, so the two stay in step.
void TextureFactory::setCompression(TextureEntry& e, bool allowed) {
    e.flags = allowed ? e.flags | 0x4 : e.flags & ~0x4u;
    for (Pixmap* image : e.images)
        if (image) image->setFlags(allowed ? image->flags() | 0x4 : image->flags() & ~0x4u);
}

void TextureFactory::send(int32_t type, int32_t index) {
    TextureFactory_OE event(this, type, index);
    // The sink's handler runs before send returns. Without a sink the event is dropped.
    if (sink_) (sink_->*sink_->handler())(event);
}

// Lights a normal map with one fixed direction and returns the result as a new grey image, or null
// if the format is not RGB or RGBA or the image cannot be created. The source is left with level 0
// selected.
Pixmap* bakeBumpImage(Pixmap& source) {
    if (source.format() != kRGB && source.format() != kRGBA) return nullptr;
    const double len = std::sqrt(3.0);
    const double light[3] = {1.0 / len, -1.0 / len, 1.0 / len};
    float table[256];
    // Maps a byte to the range -1 to 1: 0 gives -1 and 255 gives 1.
    for (int c = 0; c < 256; ++c) table[c] = float(c * 2.0 / 255.0 - 1.0);
    source.selectLevel(0);
    auto* baked = new Pixmap;
    if (!baked->create(kRGB, source.width(), source.height(), source.depth(), source.levelCount() > 1)) {
        delete baked;
        return nullptr;
    }
    baked->blit(source, 0, 0, 0, 0);
    baked->selectLevel(0);
    for (int z = 0; z < baked->depth(); ++z) {
        for (int y = 0; y < baked->height(); ++y) {
            for (int x = 0; x < baked->width(); ++x) {
                uint8_t* p = baked->pixelPointer(x, y, z);
                double n[3] = {table[p[0]], table[p[1]], table[p[2]]};
                double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                if (l != 0.0)
                    for (double& v : n) v /= l;
                double d = light[0] * n[0] + light[1] * n[1] + light[2] * n[2];
                // Surfaces turned away from the light count as unlit rather than negative.
                d = d < 0.0 ? 0.0 : d > 1.0 ? 1.0 : d;
                // The result runs from 127 for unlit to 255 for fully lit. A flat normal stored as
                // 128, 128, 255 has a dot product of about 0.577 and becomes 201.
                uint8_t b = uint8_t((d + 1.0) * 0.5 * 255.0);
                p[0] = p[1] = p[2] = b;
            }
        }
    }
    // Only level 0 was lit, so the smaller levels are built from it afterwards.
    if (baked->levelCount() > 1) baked->generateMipmaps(false);
    baked->selectLevel(0);
    return baked;
}
