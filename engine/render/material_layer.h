#pragma once
// The layers a material is drawn with. Each layer sets up one texture unit
// or one pass: texture, coordinate transform, colour and how the result
// combines with what is drawn already. Its state word tells the pass planner
// whether it can share a pass on two units or needs a blended pass alone.
#include <cstdint>
#include <vector>

#include "vorn2/god.h"

class s_TextureMap;
class s_Waveform;

class s_MaterialLayer : public v_GODFileObject {
public:
    // Layer flags; a texture map takes its layer's flags as texture flags.
    static constexpr uint32_t kMipmaps = 0x1;
    static constexpr uint32_t kCompressible = 0x4;
    static constexpr uint32_t kBump = 0x8;
    static constexpr uint32_t kAlphaSpecular = 0x20;
    static constexpr uint32_t kHighPrecision = 0x2000;

    // State bits.
    static constexpr uint32_t kFirstOfTwo = 0x1;
    static constexpr uint32_t kColourArray = 0x2;
    static constexpr uint32_t kBlended = 0x4;
    static constexpr uint32_t kSecondA = 0x8;
    static constexpr uint32_t kDrawable = 0x40;
    static constexpr uint32_t kSecondB = 0x80;
    static constexpr uint32_t kAlone = 0x400;
    static constexpr uint32_t kTextured = 0x1000;
    static constexpr uint32_t kTinted = 0x2000;
    static constexpr uint32_t kOpaque = 0x8000;
    // Pass flag of callers that set the coordinate and colour arrays up.
    static constexpr uint32_t kOwnArrays = 0x10000;

    s_MaterialLayer() = default;
    s_MaterialLayer(const s_MaterialLayer& other) : v_GODFileObject(other), flags(other.flags) {}
    s_MaterialLayer& operator=(const s_MaterialLayer&) = delete;
    virtual ~s_MaterialLayer() = default;

    virtual void prepare() {}
    virtual void release() {}
    virtual s_MaterialLayer* makeBakedCopy() const { return nullptr; }
    uint32_t getFlags() const { return flags; }
    void setFlags(uint32_t bits) { flags |= bits; }
    void clearFlags(uint32_t bits) { flags &= ~bits; }
    virtual void setPixels(int32_t x, int32_t y, const uint8_t* pixels) { (void)x, (void)y, (void)pixels; }
    virtual uint32_t getState() const = 0;
    virtual bool getDimensions(int32_t* w, int32_t* h) const;
    virtual bool apply(uint32_t passFlags) = 0;
    virtual const char* getTypeName() const = 0;
    virtual bool bindWithTransform(bool pixelUnits) { (void)pixelUnits; return false; }
    virtual bool bindTexture() { return false; }
    // True for a layer whose apply reads the draw's positions itself.
    virtual bool readsPositions() const { return false; }

    uint32_t flags = kMipmaps;
    int32_t refCount = 0;
};

// Adds a reference; drops one and deletes the layer at 0.
inline void addLayerRef(s_MaterialLayer* layer) {
    if (layer) ++layer->refCount;
}
void dropLayerRef(s_MaterialLayer* layer);

// The layer of a block type, or null for a name it does not know
// (case-sensitive).
s_MaterialLayer* createLayer(const char* typeName);

// Untextured grey.
class s_glSystemLayer : public s_MaterialLayer {
public:
    uint32_t getState() const override { return 0x8043; }
    bool getDimensions(int32_t* w, int32_t* h) const override;
    bool apply(uint32_t passFlags) override;
    const char* getTypeName() const override { return "System"; }
};

class s_glShaderLayer : public s_MaterialLayer {
public:
    enum Function : uint32_t { kOpaqueFunction = 0, kAlphaBlend = 1, kAdditive = 2, kMultiply = 3 };
    static constexpr uint32_t kPrepared = 0x1;
    static constexpr uint32_t kFunctionBits = 0x6;
    static constexpr uint32_t kCentre = 0x8;
    static constexpr uint32_t kFromVertexColours = 0x10;
    static constexpr uint32_t kOwnColour = 0x20;

    struct CoordinateOp {
        CoordinateOp* next = nullptr;
        uint16_t marks = 0;  // bit 0: added by prepare
        uint16_t type = 0;   // 1 translate, 2 rotate, 3 scale
        s_Waveform* wave = nullptr;
        float a = 0.0f, b = 0.0f;
    };
    struct ColourOp {
        ColourOp* next = nullptr;
        uint32_t kind = 0;  // 0 generateRGBA 1 generateRGB 2 generateA 3 addRGBA 4 scaleRGBA
        s_Waveform* wave = nullptr;
        float rgba[4] = {1, 1, 1, 1};
    };

    s_glShaderLayer();
    ~s_glShaderLayer() override;

    void begin() override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) override;
    v_GODFileObject* createChild(const char* typeName, const char* label) override;

    void prepare() override;
    void release() override;
    s_MaterialLayer* makeBakedCopy() const override;
    uint32_t getState() const override;
    bool getDimensions(int32_t* w, int32_t* h) const override;
    bool apply(uint32_t passFlags) override;
    const char* getTypeName() const override { return "Layer"; }
    bool bindWithTransform(bool pixelUnits) override;
    bool bindTexture() override;

    uint32_t function() const { return (shaderBits & kFunctionBits) >> 1; }
    void setFunction(uint32_t f) { shaderBits = (shaderBits & ~kFunctionBits) | (f & 3) << 1; }
    // The colour the colour operations make of `rgba`, packed back into bytes.
    void applyColourOps(uint8_t rgba[4]) const;

    s_TextureMap* map = nullptr;
    s_Waveform* waves = nullptr;
    CoordinateOp* coordinateOps = nullptr;
    ColourOp* colourOps = nullptr;
    uint32_t shaderBits = 0;

private:
    s_Waveform* findWave(const char* name) const;
    void addCoordinateOp(uint16_t type, s_Waveform* wave, float a, float b);
    void addColourOp(uint32_t kind, int32_t count, const v_GODValue* values, const int32_t* kinds);
    void removeGeneratedOps();
};

// Fades towards the fog colour per vertex, as a pass of its own.
class s_glFogLayer : public s_MaterialLayer {
public:
    void prepare() override { prepared = 1; }
    void release() override { prepared = 0; }
    uint32_t getState() const override { return prepared ? 0x46 : 0; }
    bool apply(uint32_t passFlags) override;
    const char* getTypeName() const override { return "Fog"; }
    bool readsPositions() const override { return true; }

    uint8_t prepared = 0;
};

// A 128 x 128 light-map page, read through the second coordinate array.
class s_glShadeMapPallet : public s_MaterialLayer {
public:
    static constexpr int32_t kSide = 128;

    ~s_glShadeMapPallet() override;
    void setPixels(int32_t x, int32_t y, const uint8_t* pixels) override;
    void prepare() override;
    void release() override;
    uint32_t getState() const override { return 0xCC; }
    bool apply(uint32_t passFlags) override;
    const char* getTypeName() const override { return "ShadeMap"; }

    uint32_t texture = 0;
    // The page's own copy of its texels, so a new context (after a
    // renderer restart) gets the texture again; empty until first set.
    std::vector<uint8_t> pixels;
    bool changed = false;
};
