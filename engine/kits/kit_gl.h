#pragma once
// The default render kit: fixed-function GL with multitexture, for any
// driver the other kits do not fit, and the base of the hardware kits,
// which keep its texture bookkeeping, depth pass, layered draw and edge
// overlay and replace the lighting and shadow slots.
//
// Under the GL kit each light adds its materials' first textures within
// the light's rectangle; it draws no light filters, shadows or
// self-illumination.
#include <vector>

#include "engine/render/render_kit.h"

struct ScreenRect;

// A call's vertex data as its stream words give it: positions (x, y, z and
// a skipped float, 16-byte stride), normals then tangent pairs (unsigned
// bytes), texture coordinates (two shorts). Buffers are handles of the
// installed buffer manager; no position buffer means no geometry.
struct VertexStreams {
    uint32_t vertexCount = 0;
    uint32_t positionBuffer = 0, positionOffset = 0;
    uint32_t normalBuffer = 0, normalOffset = 0;
    uint32_t texcoordBuffer = 0, texcoordOffset = 0;
};

class r_GLRenderKit : public r_RenderKit {
public:
    r_GLRenderKit() = default;

    void beginScene() override;
    void endScene() override;
    void setActive(bool enabled) override;
    void selectTextureUnit(int32_t unit) override;
    void bindLayer(s_MaterialLayer* layer) override;
    void bindLayerTexture(s_MaterialLayer* layer) override;
    void drawLayered(ShaderCallInstance* call) override;
    void beginDepthPass() override;
    bool drawDepth(ShaderCallInstance* call) override;
    void endDepthPass() override;
    void beginLight(r_LightData* light) override;
    void drawLit(s_Material** materials) override;
    void endLight() override;
    void drawSelfIllumination(ShaderCallInstance* call) override;
    bool beginShadows(r_LightData* light) override;
    void drawShadowVolume(RenderShadowParams* params) override;
    void endShadows() override;
    void drawEdges(ShaderCallInstance* call, float red, float green, float blue) override;

protected:
    enum ArrayCache { kPositions, kTexcoords, kNormals };
    // The lighting classes of the per-pixel kits, in the order they draw.
    enum LitClass { kAlphaSpecBump, kSpecBump, kSpecPlain, kDiffuseBump, kDiffusePlain, kLitClassCount };

    // Client texture-coordinate array of `unit` on or off.
    static void clientTexcoords(int32_t unit, bool on);
    // The normalisation cube map as a referenced material, null when it
    // could not be made. With `shareExisting`, a cube map whose images were
    // refused because another kit alive at the same time holds one serves
    // as well.
    static s_Material* makeNormalCubeMap(bool shareExisting);
    // Sorts a lit set's materials into `classes` (emptied first): specular
    // with the gloss in the normal map's alpha, specular with and without a
    // normal map, diffuse with and without.
    static void sortLitClasses(s_Material** materials, std::vector<s_Material*> (&classes)[kLitClassCount]);
    static bool specularClass(LitClass c) { return c == kAlphaSpecBump || c == kSpecBump || c == kSpecPlain; }
    static bool bumpClass(LitClass c) { return c != kSpecPlain && c != kDiffusePlain; }

    // The scissor takes part in light and shadow passes unless r_vislock
    // or r_scissor 0 is in force.
    static bool scissorInUse();
    // The call's rectangle (null: the light's) cut to the light rectangle
    // and handed to glScissor; false when the cut is empty. Always true
    // while the scissor is not in use.
    bool clipToLight(const ScreenRect* rect) const;
    // Loads the transform (null: world space) unless it is the one loaded.
    void loadTransform(const float* transform);
    // Forgets the loaded and the current transform.
    void dropTransforms();
    void clearArrayCache();
    // The call's stream words into `streams_`; false without geometry.
    bool readStreams(ShaderCallInstance* call);
    // The shading time of a call: its own time when its record asks for
    // it (stored as the object time too), else the frame's.
    static void setShadingTime(ShaderCallInstance* call);
    // Draws the call's runs and counts its primitives in the frame.
    static int32_t drawCounted(ShaderCallInstance* call);
    // Client unit `unit`'s coordinate array from the streams; false when
    // the buffer manager refuses it.
    bool setTexcoordArray(int32_t unit);
    bool setPositionArray();
    // Within one lit draw: the arrays set only when the call's buffer or
    // offset differs from the one set last; false when refused.
    bool positionsFromCache();
    bool texcoordsFromCache(const int32_t* units, int32_t count);
    // The hardware kits' normals (attribute 2) and the tangents and
    // binormals after them (6 and 7), likewise; false when refused or when
    // the tangents would lie past a 32-bit offset.
    bool normalsFromCache();
    // The client arrays of those three attributes on or off.
    static void tangentArrays(bool on);
    // Within a light: `each(call)` for every pending call of `material`
    // inside the light's rectangle, of records with tangents only when
    // `tangentsOnly`. Defined in kit_lit_calls.h, for the kits' light passes.
    template <class Each>
    void forEachLitCall(s_Material* material, bool tangentsOnly, Each each);
    // One lighting class of the per-pixel kits, its programs bound: the
    // normalisation cube on unit 1 (and unit 0 for a specular class), the
    // light's colour, and per material `eachMaterial(material)`, its normal
    // map on unit 2 (for a bump class) and first layer on unit 3, and its calls
    // with tangents; `newTransform(transform)` follows each load of a
    // transform. Defined in kit_lit_calls.h.
    // A light's filter into destination alpha alone, the filter's programs
    // bound: every call of the set (tangents or not), `newTransform` after
    // each load of a transform, positions through the array cache when
    // `cachedPositions`. Colour writes and blending are the light pass's
    // again afterwards. Defined in kit_lit_calls.h.
    template <class NewTransform>
    void drawFilterCalls(s_Material** materials, bool cachedPositions, NewTransform newTransform);
    // A light's lit set: its filter first through `drawFilter()` where the
    // light has one, then each lighting class's materials, in order, through
    // `drawClass(materials, litClass)`, the arrays and transforms set anew
    // before the specular and before the diffuse classes; the set's chains
    // are emptied after. Defined in kit_lit_calls.h.
    template <class DrawFilter, class DrawClass>
    void drawLitClasses(s_Material** materials, std::vector<s_Material*> (&classes)[kLitClassCount],
                        DrawFilter drawFilter, DrawClass drawClass);
    template <class EachMaterial, class NewTransform>
    void drawLitClass(const std::vector<s_Material*>& materials, LitClass litClass, s_MaterialLayer* cube,
                      EachMaterial eachMaterial, NewTransform newTransform);
    // Empties the records' and calls' chains of a lit set.
    static void unlinkLitSet(s_Material** materials);
    // The light-pass start shared by the kits: the light, its rectangle,
    // filter and colour, blending, and colour writes without alpha.
    // False when the light has no render record.
    bool beginLightState(r_LightData* light);
    // True for a kit that writes a light's filter into destination alpha
    // before the light's pass, which then adds scaled by it.
    virtual bool filtersLights() const;
    // The end shared by the kits, without the programs.
    void endLightState();
    // Draws one call's triangles as lines in the overlay state.
    void drawLines(ShaderCallInstance* call, float red, float green, float blue);

    bool enabled_ = false;
    int32_t unit_ = 0;
    s_MaterialLayer* layerCache_[4] = {nullptr, nullptr, nullptr, nullptr};
    r_LightData* light_ = nullptr;
    int32_t lightRect_[4] = {0, 0, 0, 0};  // x0, y0, x1, y1; y downwards
    s_MaterialLayer* lightFilter_ = nullptr;
    float lightPosition_[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float lightColour_[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    VertexStreams streams_;
    uint32_t arrayCache_[3] = {0, 0, 0};  // buffer handles, by ArrayCache
    uint32_t offsetCache_[3] = {0, 0, 0};

private:
    void bindLayerAs(s_MaterialLayer* layer, bool withTransform);
    void walkLayerChain(ShaderCallInstance* call);
    // The call's positions copied out of its buffer into the frame's memory
    // for layers that read them; null when the buffer cannot be read.
    const float* copyPositions() const;
};
