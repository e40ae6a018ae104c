#pragma once
// Every texture of the engine as a numbered slot: texture files found along
// the search path and read into images, shared by name and counted, stock
// textures the game supplies, and the baked companions of bump maps. The
// renderer hears of added and removed textures through events.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/runtime/events.h"

class Pixmap;

class TextureFactory_OE : public Event {
public:
    TextureFactory_OE(EventSource* source, int32_t type, int32_t index) : Event(source, type), index(index) {}
    int32_t index;

    static const int32_t NOT_TEXTURE_ADDED;
    static const int32_t NOT_TEXTURE_REMOVED;
    static const int32_t NOT_TEXTURE_MODIFIED;
};

struct TextureEntry {
    uint32_t flags = 0;  // load flags of the first load (mask 0x3FCD), 0x2 for a file texture
    int32_t mipLevel = 0;
    int32_t width = 0, height = 0;  // of level 0
    bool hasName = false;
    std::string name;
    std::string path;  // the file found, empty when none
    int32_t refCount = 0;
    std::vector<Pixmap*> images;  // one reference each; null while not read
    uint8_t borderColour[4] = {0, 0, 0, 0};
};

class TextureFactory : public EventSource {
public:
    static constexpr uint32_t kFileTexture = 0x2;
    static constexpr uint32_t kEntryMask = 0x3FCD;
    static constexpr uint32_t kImageMask = 0x3FCC;
    static constexpr uint32_t kHeaderOnly = 0x10000000;

    TextureFactory();
    ~TextureFactory() override;
    TextureFactory(const TextureFactory&) = delete;
    TextureFactory& operator=(const TextureFactory&) = delete;

    const char* className() const override { return "TextureFactory"; }
    // The entry's flags; 0 for an index that holds no texture.
    virtual uint32_t getFlags(int32_t index);
    virtual int32_t allocate(int32_t imageCount);
    virtual void destroy(int32_t index);

    EventSink* setSink(EventSink* sink);
    int32_t find(const char* name) const;
    bool isValid(int32_t index) const;
    int32_t addRef(int32_t index);
    int32_t release(int32_t index);
    // The texture of the file's first word, loaded once; 0 when it cannot.
    int32_t load(const char* fileName, int32_t bias, uint32_t flags, const uint8_t* borderColour);
    int32_t createStockTexture(Pixmap* image, const char* name);
    int32_t createStockTexture2(Pixmap* const* images, int32_t count, const char* name);
    Pixmap* getImage(int32_t index, int32_t imageNumber, bool headerOnly);
    void getSize(int32_t* width, int32_t* height, int32_t index, int32_t level);
    void dropImages(int32_t index);
    void listTextures(std::vector<int32_t>& out) const;
    void setImage(TextureEntry& entry, Pixmap* image, int32_t imageNumber);
    void setCompression(TextureEntry& entry, bool allowed);

    const TextureEntry* entry(int32_t index) const { return isValid(index) ? textures_[size_t(index)] : nullptr; }
    TextureEntry* entry(int32_t index) { return isValid(index) ? textures_[size_t(index)] : nullptr; }
    int32_t liveCount() const { return liveCount_; }
    const std::string& searchPath() const { return searchPath_; }

    int32_t detailAdjustment = 0;
    uint8_t bakeSwitch = 0;

private:
    bool readImageFile(TextureEntry& entry, bool headerOnly);
    int32_t createStock(Pixmap* const* images, int32_t count, const char* name);
    void send(int32_t type, int32_t index);

    EventSink* sink_ = nullptr;
    std::vector<TextureEntry*> textures_;
    int32_t liveCount_ = 0;
    std::string searchPath_;
};

// The factory while the renderer runs, else null.
extern TextureFactory* textureFactory;

// The baked, lit grey companion of a 24- or 32-bit bump image; null for
// other formats.
Pixmap* bakeBumpImage(Pixmap& source);
