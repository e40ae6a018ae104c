/*
 * Turns the properties and calls of a map block into flags, colours and file names, and those into
 * factory loads and binds. The derived maps take their own names first and hand every other name
 * to the base class. prepare loads, takes a reference and stores the texture number that bind
 * later uses, so bind answers false until prepare has succeeded. loadAttempted makes a repeated
 * prepare do nothing until release clears it and gives the references back.
 */
#include "engine/render/texture_map.h"

#include <cmath>
#include <cstring>

#include "engine/render/description_number.h"
#include "engine/render/renderer.h"
#include "engine/render/shared/pixmap.h"
#include "engine/render/stream_state.h"
#include "engine/render/texture_factory.h"
#include "engine/render/texture_slots.h"
#include "engine/runtime/shared/text_compare.h"
#include "vorn2/runtime.h"

namespace {

void setBit(uint32_t& flags, uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

}  // namespace

void s_TextureMap::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (!name || !value) return;
    if (kind == kGodNumber) {
        if (std::strcmp(name, "mip_bias") == 0) {
            // The number passes through a signed byte before it is clamped to 0..3: 5 gives 3, -1
            // gives 0, and 200 becomes -56 and so gives 0.
            int32_t bias = int8_t(uint8_t(wholeNumber(value->number)));
            mipBias = uint8_t(bias < 0 ? 0 : bias > 3 ? 3 : bias);
        } else if (std::strcmp(name, "adjustable_detail") == 0) {
            adjustableDetail = value->number != 0.0f;
        } else if (textCompareNoCase(name, "allow_compression") == 0) {
            setBit(textureFlags, kCompression, value->number != 0.0f);
        } else if (textCompareNoCase(name, "high_precision") == 0) {
            setBit(textureFlags, kHighPrecision, value->number != 0.0f);
        }
    } else if (kind == kGodIdentifier && textCompareNoCase(name, "clamping") == 0 && value->text) {
        // The position in this table is the two-bit mode itself, in the order wrapMode expects at
        // upload. It is written three times, at bits 7, 9 and 11, for the S, T and R directions:
        // CLAMPED is 1 and sets 0x80, 0x200 and 0x800, together 0xA80. An unknown word leaves the
        // old mode in place.
        static const char* const kModes[] = {"TILED", "CLAMPED", "EDGE_CLAMPED", "BORDER_CLAMPED"};
        for (uint32_t mode = 0; mode < 4; ++mode)
            if (textCompareNoCase(value->text, kModes[mode]) == 0)
                textureFlags = (textureFlags & ~kWrapBits) | mode << 7 | mode << 9 | mode << 11;
    }
}

void s_TextureMap::call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) {
    if (!name || !values || !kinds || textCompareNoCase(name, "border_color") != 0 || count < 3) return;
    // A colour part that is not a number keeps its earlier value, while a missing or non-numeric
    // alpha becomes 255, fully opaque.
    for (int i = 0; i < 3; ++i)
        if (kinds[i] == kGodNumber) borderColour[i] = uint8_t(wholeNumber(values[i].number));
    borderColour[3] = count >= 4 && kinds[3] == kGodNumber ? uint8_t(wholeNumber(values[3].number)) : 255;
}

bool s_TextureMap::getDimensions(int32_t* w, int32_t* h) const {
    if (w) *w = loaded ? width : 0;
    if (h) *h = loaded ? height : 0;
    return loaded != 0;
}

// The map's own bias plus the factory's global detail setting, unless adjustable_detail was
// switched off: mipBias 1 with an adjustment of 2 gives 3. The sum is not clamped here.
int32_t s_TextureMap::loadBias() const {
    int32_t bias = mipBias;
    if (adjustableDetail && textureFactory) bias += textureFactory->detailAdjustment;
    return bias;
}

// kDeferPixels has the same value as the factory's kHeaderOnly. Pixels can wait when there is no
// display to upload to, or when compression is wanted and the disk cache may supply the levels;
// uploadTexture asks for the pixels itself when the cache does not serve.
uint32_t s_TextureMap::loadFlags() const {
    uint32_t flags = textureFlags;
    if (!rcore::displayReady() || (flags & kCompression)) flags |= kDeferPixels;
    return flags;
}

// Static maps.

s_StaticTextureMap::~s_StaticTextureMap() {
    if (index_ && textureFactory) textureFactory->release(index_);
}

void s_StaticTextureMap::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (name && value && kind == kGodString && std::strcmp(name, "filename") == 0) {
        // filename and cubeMap write the same name and set the cube flag opposite ways, so
        // whichever comes last in the block decides the kind of texture.
        textureFlags &= ~kCubeMap;
        fileName_ = value->text ? value->text : "";
        return;
    }
    s_TextureMap::setProperty(name, value, kind);
}

void s_StaticTextureMap::call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) {
    if (name && values && kinds && count == 1 && kinds[0] == kGodString && textCompareNoCase(name, "cubeMap") == 0) {
        textureFlags |= kCubeMap;
        fileName_ = values[0].text ? values[0].text : "";
        return;
    }
    s_TextureMap::call(name, count, values, kinds);
}

void s_StaticTextureMap::prepare() {
    if (loadAttempted) return;
    // Set before the load, so a file that fails is not tried again on every prepare, only after a
    // release.
    loadAttempted = 1;
    if (fileName_.empty() || !textureFactory) return;
    int32_t index = textureFactory->load(fileName_.c_str(), loadBias(), loadFlags(), borderColour);
    if (index) {
        textureFactory->addRef(index);
        // The size is asked for at mipBias alone, without the detail adjustment that loadBias adds
        // for the load.
        textureFactory->getSize(&width, &height, index, mipBias);
        loaded = 1;
    }
    // The new reference is taken before the old one is given back, so loading the same texture
    // again never lets its count fall to zero in between. A failed load stores 0, which bind
    // answers with false.
    if (index_) textureFactory->release(index_);
    index_ = index;
}

void s_StaticTextureMap::release() {
    if (!loadAttempted) return;
    loadAttempted = 0;
    if (index_ && textureFactory) textureFactory->release(index_);
    index_ = 0;
}

bool s_StaticTextureMap::bind(const r_StreamState&) { return index_ && rcore::bindTexture(index_); }

// The copy starts without a texture number and with loadAttempted clear, so it takes its own
// reference in its own prepare. Its copied size is not reported by getDimensions until then.
s_TextureMap* s_StaticTextureMap::clone() const {
    auto* copy = new s_StaticTextureMap(textureFlags);
    copy->adjustableDetail = adjustableDetail;
    copy->mipBias = mipBias;
    copy->width = width;
    copy->height = height;
    std::memcpy(copy->borderColour, borderColour, 4);
    copy->fileName_ = fileName_;
    return copy;
}

// Changes the name for the next load only; a texture already held stays. Each call adds in front
// of the earlier prefix.
void s_StaticTextureMap::prefixName(const char* text) { fileName_ = std::string(text ? text : "") + fileName_; }

// Animated maps.

s_AnimatedTextureMap::~s_AnimatedTextureMap() {
    if (!textureFactory) return;
    for (Frame& f : frames_)
        if (f.index) textureFactory->release(f.index);
}

void s_AnimatedTextureMap::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (name && value && std::strcmp(name, "frame_rate") == 0) {
        // A rate that is not a positive number would give no frame period.
        if (kind != kGodNumber || !(value->number > 0.0f) || !std::isfinite(1.0f / value->number)) {
            slog("^1AnimMap: frame_rate needs a number above 0; one frame a second is kept");
            return;
        }
        framePeriod = 1.0f / value->number;
        return;
    }
    s_TextureMap::setProperty(name, value, kind);
}

void s_AnimatedTextureMap::call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) {
    if (name && values && kinds && count == 1 && kinds[0] == kGodString && std::strcmp(name, "addFrame") == 0) {
        // Frames play in the order of these calls. An empty name still takes its turn: prepare
        // skips it and bind answers false for it.
        frames_.push_back(Frame{values[0].text ? values[0].text : "", 0});
        return;
    }
    s_TextureMap::call(name, count, values, kinds);
}

void s_AnimatedTextureMap::prepare() {
    if (loadAttempted) return;
    loadAttempted = 1;
    if (!textureFactory) return;
    for (Frame& f : frames_) {
        if (f.fileName.empty()) continue;
        int32_t index = textureFactory->load(f.fileName.c_str(), loadBias(), loadFlags(), borderColour);
        if (index) {
            textureFactory->addRef(index);
            // The entry is shared by name, so this map's border colour is written into it for
            // uploadTexture to read.
            if (TextureEntry* e = textureFactory->entry(index)) std::memcpy(e->borderColour, borderColour, 4);
            if (Pixmap* image = textureFactory->getImage(index, 0, false)) {
                image->selectLevel(mipBias);
                // The first frame whose image can be read gives the size for the whole map; later
                // frames do not change it.
                if (!loaded) {
                    width = image->width();
                    height = image->height();
                    loaded = 1;
                }
            }
        }
        if (f.index) textureFactory->release(f.index);
        f.index = index;
    }
}

void s_AnimatedTextureMap::release() {
    if (!loadAttempted) return;
    loadAttempted = 0;
    for (Frame& f : frames_) {
        if (f.index && textureFactory) textureFactory->release(f.index);
        f.index = 0;
    }
}

int32_t s_AnimatedTextureMap::frameAt(float materialTime) {
    if (frames_.empty()) return 0;
    // With a period of 0.25 and four frames, time 2.6 gives 10.4 steps, cut to 10, and 10 % 4
    // shows frame 2.
    double steps = double(materialTime) / double(framePeriod);
    // Tested before the cast, because converting a double outside the int32_t range is undefined.
    // The negated comparison also catches NaN. The message is logged once for each map, not on
    // every draw.
    if (!(steps >= 0.0) || steps >= 2147483647.0) {
        if (!toldNegativeTime_) {
            slog("^1AnimMap: material time %g has no frame; the first is shown", double(materialTime));
            toldNegativeTime_ = true;
        }
        return 0;
    }
    return int32_t(steps) % int32_t(frames_.size());
}

bool s_AnimatedTextureMap::bind(const r_StreamState& drawState) {
    if (frames_.empty()) return false;
    const Frame& f = frames_[size_t(frameAt(drawState.materialTime))];
    return f.index && rcore::bindTexture(f.index);
}
