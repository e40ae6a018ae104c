#pragma once
// The texture part of a shader layer: a "Map" block names one image file
// (or a cube map), an "AnimMap" block a sequence of files shown in turn.
// A map loads its texture through the texture factory when its layer is
// prepared, holds a reference while loaded, and binds it when drawn.
#include <cstdint>
#include <string>
#include <vector>

#include "vorn2/god.h"

struct r_StreamState;

class s_TextureMap : public v_GODFileObject {
public:
    static constexpr uint32_t kBuildMipmaps = 0x1;
    static constexpr uint32_t kCompression = 0x4;
    static constexpr uint32_t kBumpMap = 0x8;
    static constexpr uint32_t kCubeMap = 0x10;
    static constexpr uint32_t kWrapBits = 0x1F80;
    static constexpr uint32_t kHighPrecision = 0x2000;
    static constexpr uint32_t kDeferPixels = 0x10000000;

    explicit s_TextureMap(uint32_t layerFlags) : textureFlags(layerFlags) {}
    virtual ~s_TextureMap() = default;
    s_TextureMap(const s_TextureMap&) = delete;
    s_TextureMap& operator=(const s_TextureMap&) = delete;

    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) override;

    virtual void prepare() {}
    virtual void release() {}
    virtual bool bind(const r_StreamState& drawState) {
        (void)drawState;
        return false;
    }
    virtual s_TextureMap* clone() const { return nullptr; }
    virtual void prefixName(const char* text) { (void)text; }

    bool getDimensions(int32_t* w, int32_t* h) const;

    uint32_t textureFlags;
    uint8_t loaded = 0;
    uint8_t loadAttempted = 0;
    uint8_t adjustableDetail = 1;
    uint8_t mipBias = 1;
    int32_t width = 0, height = 0;
    uint8_t borderColour[4] = {0, 0, 0, 0};

protected:
    // The mip bias and load flags of this map's loads now.
    int32_t loadBias() const;
    uint32_t loadFlags() const;
};

class s_StaticTextureMap : public s_TextureMap {
public:
    using s_TextureMap::s_TextureMap;
    ~s_StaticTextureMap() override;

    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) override;
    void prepare() override;
    void release() override;
    bool bind(const r_StreamState& drawState) override;
    s_TextureMap* clone() const override;
    void prefixName(const char* text) override;

    const std::string& fileName() const { return fileName_; }
    int32_t textureIndex() const { return index_; }

private:
    std::string fileName_;
    int32_t index_ = 0;
};

class s_AnimatedTextureMap : public s_TextureMap {
public:
    struct Frame {
        std::string fileName;
        int32_t index = 0;
    };

    using s_TextureMap::s_TextureMap;
    ~s_AnimatedTextureMap() override;

    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) override;
    void prepare() override;
    void release() override;
    bool bind(const r_StreamState& drawState) override;

    // The frame shown at a material time: the first for a negative time.
    int32_t frameAt(float materialTime);
    const std::vector<Frame>& frames() const { return frames_; }
    float framePeriod = 1.0f;

private:
    std::vector<Frame> frames_;
    bool toldNegativeTime_ = false;
};
