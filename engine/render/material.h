/*
 * Keeps what a block gave a material apart from what compiling derives from it. The manager makes
 * or finds the object by name, sets ignoreItems, and lets the reader fill it; closing the block
 * compiles it. Drawing then goes through passes alone. A renderer restart calls releaseCompiled
 * and later compile, so the layers and description must outlive the compiled state.
 */
#pragma once
// A material: flag word, description, glossiness and its layers, built from
// one "@Material" block. Compiling prepares the layers, derives flag bits
// from them and plans the passes that draw it.
#include <cstdint>
#include <string>
#include <vector>

#include "vorn2/god.h"

class s_MaterialLayer;
class s_MaterialPasses;

class s_Material : public v_GODFileObject {
public:
    static constexpr uint32_t kNoShadeMap = 0x1;
    static constexpr uint32_t kSky = 0x2;
    static constexpr uint32_t kAlphaTest = 0x4;
    static constexpr uint32_t kNoOpaqueLayer = 0x8;
    static constexpr uint32_t kCullFront = 0x10;
    static constexpr uint32_t kCullBack = 0x20;
    static constexpr uint32_t kTextured = 0x40;
    static constexpr uint32_t kTinted = 0x80;
    static constexpr uint32_t kLayerBit4000 = 0x100;
    static constexpr uint32_t kNoFog = 0x200;
    static constexpr uint32_t kNoZClip = 0x400;
    static constexpr uint32_t kObjectTime = 0x800;
    static constexpr uint32_t kSelfIllum = 0x1000;
    static constexpr uint32_t kHasBump = 0x2000;
    static constexpr uint32_t kFlare = 0x4000;
    static constexpr uint32_t kNoShadows = 0x8000;
    static constexpr uint32_t kVisibilityClip = 0x10000;
    static constexpr uint32_t kPortal = 0x20000000;
    static constexpr uint32_t kCsgCull = 0x40000000;
    static constexpr uint32_t kSurfCull = 0x80000000;

    explicit s_Material(const char* name);
    virtual ~s_Material();
    // The layers and the pass plan are held by raw pointers, so a copy would share them with its
    // source.
    s_Material(const s_Material&) = delete;
    s_Material& operator=(const s_Material&) = delete;

    void end() override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    v_GODFileObject* createChild(const char* typeName, const char* label) override;

    void reset();
    void compile();
    void releaseCompiled();
    void setDescription(const char* text);
    void addLayer(s_MaterialLayer* layer);
    void removeLayer(s_MaterialLayer* layer);
    int32_t indexOfLayer(const s_MaterialLayer* layer) const;
    void removeAllLayers();
    bool getDimensions(int32_t* w, int32_t* h);
    void toTextureCoordinates(const float pixel[2], float out[2]);
    void setPasses(s_MaterialPasses* plan);

    void* pendingRecords = nullptr;
    // The manager clears this for a new or reloaded material and sets it when a block repeats a
    // held name.
    uint8_t ignoreItems = 1;
    uint8_t compiled = 0;
    std::string name;
    bool hasDescription = false;
    std::string description;
    uint32_t flags = kCullBack;
    // Starts at 0: a new material belongs to nobody until the manager's addRef, and the release
    // that brings it back to 0 deletes it.
    int32_t refCount = 0;
    float glossiness = 0.0f;
    int32_t width = -1, height = -1;
    // While this is null the manager draws nothing with the material.
    s_MaterialPasses* passes = nullptr;
    std::vector<s_MaterialLayer*> layers;
    s_MaterialLayer* bumpLayer = nullptr;
    s_MaterialLayer* selfIllumLayer = nullptr;
    // The baked copy of the bump layer that the last compile added.
    s_MaterialLayer* bakedLayer = nullptr;
};
