/*
 * Turns a parsed material description into layers and flags, then into a compiled state ready for
 * drawing. setProperty and createChild collect the description, and end calls compile, which
 * prepares the layers, folds their state into the flags and builds the pass plan. releaseCompiled
 * drops the compiled part and keeps the description, so compile can run again. Every entry in the
 * layer list, the bump layer and the self-illumination layer holds a reference of its own, while
 * bakedLayer only points at an entry of the list.
 */
#include "engine/render/material.h"

#include <algorithm>
#include <cstring>

#include "engine/render/material_layer.h"
#include "engine/render/pass_plan.h"
#include "engine/render/renderer.h"
#include "engine/render/texture_factory.h"
#include "engine/render/texture_map.h"
#include "engine/runtime/shared/text_compare.h"

namespace {


struct KeywordBit {
    const char* keyword;
    uint32_t bit;
};
constexpr KeywordBit kKeywordBits[] = {
    {"no_shademap", s_Material::kNoShadeMap}, {"sky", s_Material::kSky},
    {"alpha_test", s_Material::kAlphaTest},   {"no_fog", s_Material::kNoFog},
    {"no_zclip", s_Material::kNoZClip},       {"use_object_time", s_Material::kObjectTime},
    {"portal", s_Material::kPortal},          {"flare", s_Material::kFlare},
    {"visibility_clip", s_Material::kVisibilityClip}, {"csg_cull", s_Material::kCsgCull},
    {"surf_cull", s_Material::kSurfCull},
};

}  // namespace

s_Material::s_Material(const char* label) : name(label ? label : "") {}

s_Material::~s_Material() { reset(); }

void s_Material::end() {
    if (!ignoreItems) compile();
}

void s_Material::setProperty(const char* key, const v_GODValue* value, int32_t kind) {
    if (ignoreItems || !key || !value) return;
    if (textCompareNoCase(key, "description") == 0) {
        if (kind == kGodString) setDescription(value->text);
        return;
    }
    // Takes a bare word, not a string or number. The two cull bits exclude each other, and an
    // unknown word leaves them as they were.
    if (textCompareNoCase(key, "culling") == 0) {
        if (kind != kGodIdentifier || !value->text) return;
        if (textCompareNoCase(value->text, "FRONT") == 0)
            flags = (flags | kCullFront) & ~kCullBack;
        else if (textCompareNoCase(value->text, "BACK") == 0)
            flags = (flags | kCullBack) & ~kCullFront;
        else if (textCompareNoCase(value->text, "NONE") == 0 || textCompareNoCase(value->text, "TWOSIDED") == 0)
            flags &= ~(kCullFront | kCullBack);
        return;
    }
    if (kind != kGodNumber) return;
    bool nonZero = !(value->number == 0.0f);
    if (textCompareNoCase(key, "glossiness") == 0) {
        // The description gives a percentage: 40 is stored as 0.4, and 150 is capped at 1.
        float g = value->number * 0.01f;
        glossiness = g < 0.0f ? 0.0f : g > 1.0f ? 1.0f : g;
        return;
    }
    if (textCompareNoCase(key, "cast_shadows") == 0) {
        // Stored the other way round, so a material that never mentions shadows casts them.
        flags = nonZero ? flags & ~kNoShadows : flags | kNoShadows;
        return;
    }
    for (const KeywordBit& k : kKeywordBits)
        if (textCompareNoCase(key, k.keyword) == 0) flags = nonZero ? flags | k.bit : flags & ~k.bit;
}

v_GODFileObject* s_Material::createChild(const char* typeName, const char* label) {
    if (ignoreItems) return nullptr;
    s_MaterialLayer* layer = createLayer(typeName);
    if (!layer) return nullptr;
    // Flags are set before the layer is returned, because the parser fills it afterwards and its
    // map is built from them. Normal maps lose the compressible flag given here.
    layer->setFlags(s_MaterialLayer::kCompressible);
    const char* role = label ? label : "";
    if (textCompareNoCase(role, "bump") == 0) {
        layer->clearFlags(s_MaterialLayer::kCompressible);
        layer->setFlags(s_MaterialLayer::kBump);
        if (rcore::shader_get(14) == 1.0) layer->setFlags(s_MaterialLayer::kHighPrecision);
        // A second bump block replaces the first.
        addLayerRef(layer);
        dropLayerRef(bumpLayer);
        bumpLayer = layer;
    } else if (textCompareNoCase(role, "self_illum") == 0) {
        addLayerRef(layer);
        dropLayerRef(selfIllumLayer);
        selfIllumLayer = layer;
    } else {
        addLayer(layer);
    }
    return layer;
}

void s_Material::reset() {
    flags = kCullBack;
    setDescription(nullptr);
    setPasses(nullptr);
    removeAllLayers();
    // The baked layer's reference sat in the list just emptied, so only the pointer is left to
    // clear.
    bakedLayer = nullptr;
}

void s_Material::compile() {
    if (compiled) return;
    // Set before the work starts, because addLayer prepares a layer at once only when the material
    // counts as compiled; the baked layer below depends on that.
    compiled = 1;
    for (s_MaterialLayer* layer : layers) {
        layer->prepare();
        uint32_t state = layer->getState();
        if (state & s_MaterialLayer::kTextured) flags |= kTextured;
        if (state & s_MaterialLayer::kTinted) flags |= kTinted;
        if (state & 0x4000) flags |= kLayerBit4000;
    }
    flags &= ~kHasBump;
    if (bumpLayer) {
        bumpLayer->prepare();
        flags |= kHasBump;
        if (textureFactory && textureFactory->bakeSwitch && !bakedLayer) {
            if (s_MaterialLayer* baked = bumpLayer->makeBakedCopy()) {
                // Holds only as long as every layer class whose makeBakedCopy returns a layer
                // returns an s_glShaderLayer.
                auto* shader = static_cast<s_glShaderLayer*>(baked);
                shader->setFunction(s_glShaderLayer::kMultiply);
                // The function and the name must be changed before addLayer, which prepares the
                // layer and with it the map.
                if (shader->map) shader->map->prefixName("#baked#");
                bakedLayer = baked;
                addLayer(baked);
            }
        }
    }
    // A material with nothing but self-illumination counts as having no layers here and gets the
    // flag too.
    if (layers.empty() && !bumpLayer) flags |= kNoShadeMap;
    if (selfIllumLayer) {
        selfIllumLayer->prepare();
        flags |= kSelfIllum;
    } else {
        flags &= ~kSelfIllum;
    }
    // Read after the prepares, since an unprepared shader layer reports state 0 and so cannot
    // count as opaque.
    bool opaque = selfIllumLayer && (selfIllumLayer->getState() & s_MaterialLayer::kOpaque);
    for (s_MaterialLayer* layer : layers) opaque |= (layer->getState() & s_MaterialLayer::kOpaque) != 0;
    flags = opaque ? flags & ~kNoOpaqueLayer : flags | kNoOpaqueLayer;
    auto* plan = new s_MaterialPasses;
    plan->build(this, nullptr);
    setPasses(plan);
}

void s_Material::releaseCompiled() {
    if (!compiled) return;
    compiled = 0;
    setPasses(nullptr);
    // The baked layer is made again by the next compile.
    if (bakedLayer) {
        s_MaterialLayer* baked = bakedLayer;
        // Cleared so that the next compile, which bakes only when this is null, makes a new copy.
        bakedLayer = nullptr;
        removeLayer(baked);
    }
    // A count of 1 means this material is the sole holder. A layer shared with another material
    // stays prepared, as that one may still be drawing with it.
    for (s_MaterialLayer* layer : layers)
        if (layer->refCount == 1) layer->release();
    if (bumpLayer && bumpLayer->refCount == 1) bumpLayer->release();
    if (selfIllumLayer && selfIllumLayer->refCount == 1) selfIllumLayer->release();
}

void s_Material::setDescription(const char* text) {
    hasDescription = text != nullptr;
    description = text ? text : "";
}

void s_Material::addLayer(s_MaterialLayer* layer) {
    if (!layer) return;
    layers.push_back(layer);
    addLayerRef(layer);
    if (compiled) layer->prepare();
}

void s_Material::removeLayer(s_MaterialLayer* layer) {
    int32_t i = indexOfLayer(layer);
    if (i < 0) return;
    layers.erase(layers.begin() + i);
    dropLayerRef(layer);
}

// Searches from the back, so if a layer was added twice removeLayer takes out the later entry and
// drops one reference.
int32_t s_Material::indexOfLayer(const s_MaterialLayer* layer) const {
    for (size_t i = layers.size(); i-- > 0;)
        if (layers[i] == layer) return int32_t(i);
    return -1;
}

void s_Material::removeAllLayers() {
    while (!layers.empty()) {
        s_MaterialLayer* last = layers.back();
        layers.pop_back();
        dropLayerRef(last);
    }
    dropLayerRef(bumpLayer);
    bumpLayer = nullptr;
    dropLayerRef(selfIllumLayer);
    selfIllumLayer = nullptr;
}

// Takes the largest width and the largest height separately: layers of 256 by 64 and 128 by 128
// give 256 by 128. The result is kept, so layers added later do not change it.
bool s_Material::getDimensions(int32_t* w, int32_t* h) {
    if (width >= 1 && height >= 1) {
        if (w) *w = width;
        if (h) *h = height;
        return true;
    }
    int32_t cw = 0, ch = 0;
    auto consider = [&](s_MaterialLayer* layer) {
        int32_t lw = 0, lh = 0;
        if (layer && layer->getDimensions(&lw, &lh)) {
            cw = std::max(cw, lw);
            ch = std::max(ch, lh);
        }
    };
    for (s_MaterialLayer* layer : layers) consider(layer);
    consider(bumpLayer);
    consider(selfIllumLayer);
    // A side that was already set wins over the layers: a width of 64 with no height, over a 256
    // by 128 layer, gives 64 by 128. If no layer knows its size the sides stay below 1 and the
    // next call asks again.
    if (width < 1) width = cw; else cw = width;
    if (height < 1) height = ch; else ch = height;
    if (w) *w = cw;
    if (h) *h = ch;
    return cw >= 1 && ch > 0;
}

void s_Material::toTextureCoordinates(const float pixel[2], float out[2]) {
    int32_t w = 0, h = 0;
    if (getDimensions(&w, &h)) {
        out[0] = pixel[0] / float(w);
        out[1] = pixel[1] / float(h);
    } else {
        // With no size known the pixel values are passed through undivided.
        out[0] = pixel[0];
        out[1] = pixel[1];
    }
}

void s_Material::setPasses(s_MaterialPasses* plan) {
    // The new plan is counted before the old one is dropped, so setting the plan already in place
    // does not delete it.
    if (plan) ++plan->refCount;
    if (passes && --passes->refCount <= 0) delete passes;
    passes = plan;
}
