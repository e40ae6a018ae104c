// The general shader layer: a texture map with waves, texture-coordinate
// and colour operations, and one of four ways to combine with the pixels.
#include <cmath>
#include <cstring>

#include "engine/render/description_number.h"
#include "engine/render/gl_table.h"
#include "engine/render/material_layer.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/texture_factory.h"
#include "engine/render/texture_map.h"
#include "engine/render/waveform.h"
#include "engine/runtime/shared/text_compare.h"

namespace {

// Marks the two translations prepare adds for centring, so that removeGeneratedOps can take them
// out and leave the described operations alone.
constexpr uint16_t kGenerated = 1;

bool allOf(const int32_t* kinds, int32_t from, int32_t to, int32_t kind) {
    for (int32_t i = from; i < to; ++i)
        if (kinds[i] != kind) return false;
    return true;
}

// Expects 0 to 255, which applyColourOps ensures. In the default rounding mode halves go to the
// even neighbour: 127.5 gives 128, 0.5 gives 0.
uint8_t toByte(float v) { return uint8_t(std::nearbyint(v)); }

// Deletes a chain linked through `next`, leaving its head null.
template <class Node>
void deleteChain(Node*& head) {
    while (head) {
        Node* next = head->next;
        delete head;
        head = next;
    }
}

}  // namespace

s_glShaderLayer::s_glShaderLayer() {
    // A layer made while the stream carries vertex colours starts from those; addColourOp may
    // later take the first bit away.
    if (rcore::state().block.vertexColours) shaderBits |= kFromVertexColours | kOwnColour;
}

s_glShaderLayer::~s_glShaderLayer() {
    // release still needs the map and the operation chain, so it has to come before the deletes.
    release();
    delete map;
    deleteChain(waves);
    deleteChain(coordinateOps);
    deleteChain(colourOps);
}

void s_glShaderLayer::begin() {
    setFunction(kOpaqueFunction);
    shaderBits &= ~kCentre;
}

void s_glShaderLayer::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (!name || !value || kind != kGodNumber) return;
    // Only the low two bits count, so the result is always one of the four functions; 5 is taken
    // as 1.
    if (std::strcmp(name, "function") == 0)
        setFunction(uint32_t(wholeNumber(value->number)) & 3);
    else if (textCompareNoCase(name, "alpha_specular") == 0)
        value->number != 0.0f ? setFlags(kAlphaSpecular) : clearFlags(kAlphaSpecular);
}

// The layer owns what it returns here: waves are deleted with it, and a second Map or AnimMap
// deletes the first. Waves are appended, so with two of the same name findWave returns the earlier
// one.
v_GODFileObject* s_glShaderLayer::createChild(const char* typeName, const char* label) {
    if (!typeName) return nullptr;
    if (std::strcmp(typeName, "Wave") == 0) {
        auto* wave = new s_Waveform(label);
        s_Waveform** tail = &waves;
        while (*tail) tail = &(*tail)->next;
        *tail = wave;
        return wave;
    }
    bool animated = std::strcmp(typeName, "AnimMap") == 0;
    if (!animated && std::strcmp(typeName, "Map") != 0) return nullptr;
    delete map;
    // The map is built with the layer's flags, which s_Material::createChild has set by the time
    // it hands the layer out.
    map = animated ? static_cast<s_TextureMap*>(new s_AnimatedTextureMap(flags))
                   : static_cast<s_TextureMap*>(new s_StaticTextureMap(flags));
    return map;
}

s_Waveform* s_glShaderLayer::findWave(const char* name) const {
    for (s_Waveform* w = waves; w && name; w = w->next)
        if (w->name() && std::strcmp(w->name(), name) == 0) return w;
    return nullptr;
}

// Operations are put at the head, so the chain runs from the last call to the first. GL applies
// the transform issued last to the coordinates first, which makes the described order the order in
// which coordinates are changed: translateTC then rotateTC issues the rotation first, and a
// coordinate is moved, then turned.
void s_glShaderLayer::addCoordinateOp(uint16_t type, s_Waveform* wave, float a, float b) {
    auto* op = new CoordinateOp;
    op->type = type;
    op->wave = wave;
    op->a = a;
    op->b = b;
    op->next = coordinateOps;
    coordinateOps = op;
}

// Takes three forms: a wave name alone, the numbers alone, or a wave name followed by the numbers.
// For generateRGB that means 1, 3 or 4 arguments. Any other mix is dropped without a trace in the
// log.
void s_glShaderLayer::addColourOp(uint32_t kind, int32_t count, const v_GODValue* values,
                                  const int32_t* kinds) {
    // Components given: 4 for RGBA, 3 for RGB, 1 for A.
    int32_t components = kind == 1 ? 3 : kind == 2 ? 1 : 4;
    const char* waveName = nullptr;
    const v_GODValue* numbers = nullptr;
    if (count == 1 && kinds[0] == kGodString) {
        waveName = values[0].text;
    } else if (count == components && allOf(kinds, 0, count, kGodNumber)) {
        numbers = values;
    } else if (count == components + 1 && kinds[0] == kGodString && allOf(kinds, 1, count, kGodNumber)) {
        waveName = values[0].text;
        numbers = values + 1;
    } else {
        return;
    }
    bool hadOps = colourOps != nullptr;
    bool hadAlpha = false;
    for (ColourOp* op = colourOps; op; op = op->next) hadAlpha |= op->kind == 2;
    if (kind == 2)
        for (ColourOp* op = colourOps; op; op = op->next) op->kind = 1;
    auto* op = new ColourOp;
    op->kind = kind;
    s_Waveform* wave = findWave(waveName);
    // An unknown or absent wave name falls back to the default wave, whereas call drops a
    // coordinate operation whose wave is not found.
    op->wave = wave ? wave : &s_Waveform::defaultWave();
    if (numbers) {
        if (kind == 2)
            op->rgba[3] = numbers[0].number;
        else
            for (int32_t i = 0; i < components; ++i) op->rgba[i] = numbers[i].number;
    }
    // Appended, unlike coordinate operations, because applyColourOps runs the chain from the front
    // and the order of sets, adds and scales matters.
    ColourOp** tail = &colourOps;
    while (*tail) tail = &(*tail)->next;
    *tail = op;
    shaderBits |= kOwnColour;
    // When both colour and alpha are now generated, the vertex colours are no longer the starting
    // value and apply starts from white. A lone generateRGB keeps the bit, since alpha still comes
    // from the vertex colour.
    if (kind == 0 || (kind == 1 && hadAlpha) || (kind == 2 && hadOps)) shaderBits &= ~kFromVertexColours;
}

// Waves are looked up at the moment of the call, so a Wave block has to come before the operations
// that name it.
void s_glShaderLayer::call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) {
    if (!name || (count > 0 && (!values || !kinds))) return;
    bool translate = std::strcmp(name, "translateTC") == 0, scale = std::strcmp(name, "scaleTC") == 0;
    if (translate || scale) {
        if (count != 3 || kinds[0] != kGodString || kinds[1] != kinds[2]) return;
        if (s_Waveform* w = findWave(values[0].text))
            addCoordinateOp(translate ? 1 : 3, w, values[1].number, values[2].number);
    } else if (std::strcmp(name, "rotateTC") == 0) {
        if (count != 2 || kinds[0] != kGodString || kinds[1] != kGodNumber) return;
        // The amount is in full turns: 0.25 becomes 90 degrees at a wave value of 1.
        if (s_Waveform* w = findWave(values[0].text)) addCoordinateOp(2, w, values[1].number * 360.0f, 0.0f);
    } else if (std::strcmp(name, "centerTC") == 0) {
        // Counts only ahead of the first coordinate operation; later it is ignored.
        if (count == 0 && !coordinateOps) shaderBits |= kCentre;
    } else {
        static const char* const kColourCalls[] = {"generateRGBA", "generateRGB", "generateA", "addRGBA",
                                                   "scaleRGBA"};
        // The position in the name table is the operation's kind, the number applyColourOps
        // switches on, so the table must not be reordered.
        for (uint32_t kind = 0; kind < 5; ++kind)
            if (std::strcmp(name, kColourCalls[kind]) == 0 && count > 0)
                addColourOp(kind, count, values, kinds);
    }
}

void s_glShaderLayer::prepare() {
    if (shaderBits & kPrepared) return;
    if (map) map->prepare();
    if ((flags & kBump) && textureFactory && textureFactory->bakeSwitch) setFunction(kMultiply);
    // A map that did not load leaves the layer unprepared: getState gives 0, apply returns false,
    // and the next prepare tries again.
    if (map && !map->loaded) return;
    shaderBits |= kPrepared;
    int32_t w = 0, h = 0;
    if (!(shaderBits & kCentre) || !coordinateOps || !map || !map->getDimensions(&w, &h)) return;
    // Centring encloses the operations behind the chosen one between two opposite translations.
    // With a 256 by 128 map and rotateTC followed by translateTC, the chain is translate, rotate;
    // translate is chosen and the result is translate, (+128, +64), rotate, (-128, -64). A
    // coordinate is thus moved to the centre, turned, moved back and only then translated.
    CoordinateOp* found = coordinateOps;
    for (CoordinateOp* op = coordinateOps; op; op = op->next)
        if (op->type == 1) found = op;
    if (!found->next) return;
    // A null wave counts as 1 in bindWithTransform, so the offset is used as it stands. Halving in
    // whole numbers gives -2 and +2 for a size of 5, so the pair still cancels out.
    auto* first = new CoordinateOp{nullptr, kGenerated, 1, nullptr, float(-(w / 2)), float(-(h / 2))};
    CoordinateOp* last = coordinateOps;
    while (last->next) last = last->next;
    last->next = first;
    auto* second = new CoordinateOp{found->next, kGenerated, 1, nullptr, float(w / 2), float(h / 2)};
    found->next = second;
}

// Walking by the address of the link lets the head be removed in the same way as any other node.
void s_glShaderLayer::removeGeneratedOps() {
    CoordinateOp** link = &coordinateOps;
    while (*link) {
        if ((*link)->marks & kGenerated) {
            CoordinateOp* gone = *link;
            *link = gone->next;
            delete gone;
        } else {
            link = &(*link)->next;
        }
    }
}

// Keeps waves and described operations, so prepare can run again. The generated pair has to go, or
// the next prepare would add a second one around the first.
void s_glShaderLayer::release() {
    if (!(shaderBits & kPrepared)) return;
    shaderBits &= ~kPrepared;
    if (map) map->release();
    removeGeneratedOps();
}

s_MaterialLayer* s_glShaderLayer::makeBakedCopy() const {
    auto* copy = new s_glShaderLayer;
    copy->flags = flags;
    // The copy has to be prepared on its own; this also overwrites the bits its constructor took
    // from the current stream state.
    copy->shaderBits = shaderBits & ~kPrepared;
    if (map) {
        copy->map = map->clone();
        if (!copy->map) {
            delete copy;
            return nullptr;
        }
    }
    // Waves copied in order; operations point at the copy at the same place.
    s_Waveform** tail = &copy->waves;
    for (s_Waveform* w = waves; w; w = w->next) {
        *tail = new s_Waveform(*w);
        tail = &(*tail)->next;
    }
    // Walks both wave lists in step to find the twin. A wave that is not in this layer's list,
    // such as the default wave, has no twin and is shared with the copy.
    auto copiedWave = [&](s_Waveform* wave) -> s_Waveform* {
        s_Waveform* c = copy->waves;
        for (s_Waveform* w = waves; w; w = w->next, c = c->next)
            if (w == wave) return c;
        return wave;
    };
    CoordinateOp** ctail = &copy->coordinateOps;
    for (CoordinateOp* op = coordinateOps; op; op = op->next) {
        *ctail = new CoordinateOp(*op);
        (*ctail)->next = nullptr;
        (*ctail)->wave = copiedWave(op->wave);
        ctail = &(*ctail)->next;
    }
    ColourOp** otail = &copy->colourOps;
    for (ColourOp* op = colourOps; op; op = op->next) {
        *otail = new ColourOp(*op);
        (*otail)->next = nullptr;
        (*otail)->wave = copiedWave(op->wave);
        otail = &(*otail)->next;
    }
    // The centring pair was copied along with the rest, and the copy keeps its kCentre bit, so its
    // own prepare will add a fresh pair.
    copy->removeGeneratedOps();
    return copy;
}

uint32_t s_glShaderLayer::getState() const {
    if (!(shaderBits & kPrepared)) return 0;
    uint32_t f = function();
    // Additive is set apart when the driver lacks texture-environment add, because apply combines
    // an unblended additive layer with GL_ADD.
    uint32_t s = f == kOpaqueFunction ? 0x80C1 : f == kAdditive && !vgl->hasTextureEnvAdd ? 0x44 : 0xCC;
    if (shaderBits & kFromVertexColours) s |= kTinted;
    // Clears the bits 0x88 and keeps everything above the low byte: 0xCC becomes 0x44 and 0x80C1
    // becomes 0x8041 before kColourArray is added.
    if (shaderBits & kOwnColour) s = (s & ~0xFFu) | (s & 0x77) | kColourArray;
    if (map) s |= kTextured;
    return s;
}

bool s_glShaderLayer::getDimensions(int32_t* w, int32_t* h) const {
    if (map) return map->getDimensions(w, h);
    return s_MaterialLayer::getDimensions(w, h);
}

bool s_glShaderLayer::bindTexture() {
    if (map) return map->bind(rcore::state().block);
    vgl->glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

bool s_glShaderLayer::bindWithTransform(bool pixelUnits) {
    float time = rcore::state().block.materialTime;
    // Both the coordinate operations below and applyColourOps read the stored wave value, so this
    // has to run before either of them in each draw.
    for (s_Waveform* w = waves; w; w = w->next) w->evaluate(time);
    if (!bindTexture()) return false;
    float sx = 1.0f, sy = 1.0f;
    int32_t w = 0, h = 0;
    if (map && map->getDimensions(&w, &h) && w > 0 && h > 0) {
        sx = 1.0f / float(w);
        sy = 1.0f / float(h);
    }
    // The matrix mode is still GL_TEXTURE on return; callers that go on to change another matrix
    // must select it themselves.
    vgl->glMatrixMode(GL_TEXTURE);
    float k = float(rcore::shader_get(16));
    if ((pixelUnits && map) || k != 1.0f) {
        const float m[16] = {k * sx, 0, 0, 0, 0, k * sy, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        vgl->glLoadMatrixf(m);
        // The loaded matrix already turns pixels into texture units, so the translations must not
        // be divided again. On a 256 wide map a shift of 64 ends up as 0.25 either way.
        sx = sy = 1.0f;
    } else {
        vgl->glLoadIdentity();
    }
    for (CoordinateOp* op = coordinateOps; op; op = op->next) {
        float f = op->wave ? op->wave->value : 1.0f;
        if (op->type == 1)
            vgl->glTranslatef(f * op->a * sx, f * op->b * sy, 0.0f);
        else if (op->type == 2)
            vgl->glRotatef(f * op->a, 0.0f, 0.0f, 1.0f);
        else if (op->type == 3)
            vgl->glScalef(f * op->a + 1.0f, f * op->b + 1.0f, 1.0f);
    }
    return true;
}

void s_glShaderLayer::applyColourOps(uint8_t rgba[4]) const {
    float c[4];
    for (int i = 0; i < 4; ++i) c[i] = float(rgba[i]) * (1.0f / 255.0f);
    for (ColourOp* op = colourOps; op; op = op->next) {
        float w = op->wave ? op->wave->value : 1.0f;
        switch (op->kind) {
            case 0: for (int i = 0; i < 4; ++i) c[i] = w * op->rgba[i]; break;
            case 1: for (int i = 0; i < 3; ++i) c[i] = w * op->rgba[i]; break;
            case 2: c[3] = w * op->rgba[3]; break;
            case 3: for (int i = 0; i < 4; ++i) c[i] += w * op->rgba[i]; break;
            // As with scaleTC, the factor is an offset from 1: a wave value of 0 changes nothing.
            case 4: for (int i = 0; i < 4; ++i) c[i] *= w * op->rgba[i] + 1.0f; break;
            default: break;
        }
    }
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0.
    for (float& v : c)
        if (!(v >= 0.0f)) v = 0.0f;
    float m = c[0] > c[1] ? c[0] : c[1];
    m = m > c[2] ? m : c[2];
    // Too bright a colour is divided by its largest component, which keeps the hue where clamping
    // would shift it: (2, 1, 0.5) gives 255, 128, 64. Alpha takes no part and is simply capped.
    float scale = m > 1.0f ? 255.0f / m : 255.0f;
    for (int i = 0; i < 3; ++i) rgba[i] = toByte(c[i] * scale);
    rgba[3] = c[3] >= 1.0f ? 255 : toByte(c[3] * 255.0f);
}

// Sets up GL for one draw of this layer; false means nothing should be drawn with it. With
// kOwnArrays the caller supplies the arrays, so neither the colour nor the texture-coordinate
// pointer is touched.
bool s_glShaderLayer::apply(uint32_t passFlags) {
    if (!(shaderBits & kPrepared)) return false;
    if (!bindWithTransform(true)) return false;
    const r_StreamState& ds = rcore::state().block;
    bool own = shaderBits & kOwnColour;
    bool ownArrays = passFlags & kOwnArrays;
    bool colourArray = false;
    if (own) {
        uint8_t colour[4] = {255, 255, 255, 255};
        if ((shaderBits & kFromVertexColours) && ds.vertexColours) {
            if (ds.colours && !ownArrays) {
                vgl->glEnableClientState(GL_COLOR_ARRAY);
                vgl->glColorPointer(4, GL_UNSIGNED_BYTE, 0, ds.colours);
                colourArray = true;
            } else {
                std::memcpy(colour, ds.defaultColour, 4);
            }
        }
        // One colour for the whole draw is worked out only here; with a colour array in use the
        // colour operations are not run by this method.
        if (!colourArray) {
            applyColourOps(colour);
            vgl->glColor4ubv(colour);
        }
    } else if (function() != kOpaqueFunction) {
        vgl->glColor4ubv(ds.defaultColour);
    }
    if (!ownArrays) vgl->glTexCoordPointer(2, GL_FLOAT, 0, ds.texCoords0);
    // Each function but opaque has two forms. In a pass of its own the layer is blended with the
    // frame buffer; otherwise it is combined with the previous texture unit through the
    // environment mode. Multiply, for example, is GL_DST_COLOR with GL_ZERO in the first case and
    // GL_MODULATE in the second. Blending switched on here stays on after the return.
    bool ownPass = passFlags & kBlended;
    GLfloat mode = GL_REPLACE;
    switch (function()) {
        case kOpaqueFunction:
            mode = (passFlags & kDrawable) && own ? GL_MODULATE : GL_REPLACE;
            break;
        case kAlphaBlend:
            if (ownPass) {
                vgl->glEnable(GL_BLEND);
                vgl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                mode = (passFlags & kDrawable) && own ? GL_MODULATE : GL_REPLACE;
            } else {
                mode = GL_DECAL;
            }
            break;
        case kAdditive:
            if (ownPass) {
                vgl->glEnable(GL_BLEND);
                vgl->glBlendFunc(GL_SRC_ALPHA, GL_ONE);
                mode = own ? GL_MODULATE : GL_REPLACE;
            } else {
                mode = GL_ADD;
            }
            break;
        default:
            if (ownPass) {
                vgl->glEnable(GL_BLEND);
                vgl->glBlendFunc(GL_DST_COLOR, GL_ZERO);
                mode = own ? GL_MODULATE : GL_REPLACE;
            } else {
                mode = GL_MODULATE;
            }
            break;
    }
    vgl->glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
    return true;
}
