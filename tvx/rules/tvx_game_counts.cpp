// Two diagnostic histograms of the game object: how many effects and how
// many models of each type the world holds, as bars of dashes against the
// highest count seen of each name. The world is walked only when a
// histogram is drawn.
#include <map>
#include <string>
#include <vector>

#include "tvx/effects/effect.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/interface/bitmap_font.h"
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/wire_world.h"

namespace {

// The columns fit a font whose characters are all 16 wide, drawn at scale 0.5 and so 8 apart: the
// "1" of a title is its character 19, at -300 + 19 * 8 = -148, which is kBarX. A bar of 51 dashes
// ends at -148 + 408 = 260, just short of kCountX. Change the title spacing and these positions
// together.
constexpr int32_t kTitleX = -300, kTitleY = -235, kRowStep = 9, kBarX = -148, kCountX = 262, kPeakX = 292;
constexpr size_t kLongestBar = 51;
constexpr int32_t kMostShown = 50;

// Gives null for an object that is no effect or has no type, and countObjects leaves such an
// object out.
const char* effectTypeName(wire_Object* o) {
    switch (o->getTypeId()) {
        case kClassJSModelPSystem:
        case kClassModelEffect:
        case kClassMMParticleEffect:
        case kClassEffect:
        case kClassEffectLauncher:
            break;
        default:
            return nullptr;
    }
    auto* effect = dynamic_cast<qx_Effect*>(o);
    qx_EffectType* type = effect ? effect->type() : nullptr;
    return type ? type->name().c_str() : nullptr;
}

const char* modelTypeName(wire_Object* o) {
    if (o->getTypeId() != kClassCharacterModel) return nullptr;
    auto* model = dynamic_cast<qx_Model*>(o);
    qx_ModelType* type = model ? model->modelType() : nullptr;
    return type ? type->name().c_str() : nullptr;
}

}  // namespace

// Draws nothing itself: it returns the texts in drawing order and raises the peaks on the way.
// Rows follow peaks, not counts, so a name seen earlier keeps its row, with an empty bar, once its
// count is 0.
std::vector<tvx_CountDraw> tvx_Game::countHistogram(const char* title, const std::map<std::string, int32_t>& counts,
                                                    std::map<std::string, int32_t>& peaks, int32_t charWidth) {
    static constexpr uint8_t kGreen[4] = {0, 255, 0, 255}, kRed[4] = {255, 0, 0, 255}, kYellow[4] = {255, 255, 0, 255};
    std::vector<tvx_CountDraw> out;
    auto draw = [&](const std::string& text, int32_t x, int32_t y, const uint8_t* colour, float sx) {
        out.push_back({text, x, y, {colour[0], colour[1], colour[2], colour[3]}, sx});
    };
    draw(title, kTitleX, kTitleY, kGreen, 0.5f);
    int32_t y = kTitleY;
    for (auto& [name, peak] : peaks) {
        y += kRowStep;
        auto now = counts.find(name);
        const int32_t count = now == counts.end() ? 0 : now->second;
        draw(name, kTitleX, y, kGreen, 0.3f);
        // Raised before the mark is placed, so that the mark never falls inside the bar.
        if (count > peak) peak = count;
        std::string bar(size_t(count), '-');
        if (count > kMostShown) {
            // More than 50 dashes are cut to 51, one past the scale; the number beside the bar
            // then tells the real count.
            bar.resize(kLongestBar);
            draw(bar, kBarX, y, kRed, 0.5f);
            draw(std::to_string(count), kCountX, y, kRed, 0.5f);
        } else {
            draw(bar, kBarX, y, kGreen, 0.5f);
        }
        if (peak > kMostShown) {
            draw(std::to_string(peak), kPeakX, y, kYellow, 0.5f);
        } else {
            // The mark stands where the dash after the peak would go: a peak of 10 at character
            // width 16 gives 80 - 148 = -68.
            const int32_t x = int32_t(float(peak) * float(charWidth) * 0.5f) + kBarX;
            draw("O", x, y, kYellow, 0.5f);
            draw("X", x, y, kYellow, 0.5f);
        }
    }
    // emplace leaves known names alone. A new name enters after the rows are made, so its row
    // first appears at the next drawing.
    for (const auto& [name, count] : counts) peaks.emplace(name, count);
    return out;
}

std::map<std::string, int32_t> tvx_Game::countObjects(const char* (*nameOf)(wire_Object*)) {
    std::map<std::string, int32_t> counts;
    for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
         i = wire_World_objectsNext(world(), i))
        if (wire_Object* o = getObject(i); o && !o->isDead())
            if (const char* name = nameOf(o)) ++counts[name];
    return counts;
}

namespace {

void drawAll(BitmapFont* font, const std::vector<tvx_CountDraw>& draws) {
    if (!font) return;
    for (const tvx_CountDraw& d : draws) {
        font->setColor(d.colour[0], d.colour[1], d.colour[2], d.colour[3]);
        font->drawString(d.scaleX, 0.5f, d.text.c_str(), d.x, d.y);
    }
    // Leaves the font green, whatever colour the last text had.
    font->setColor(0, 255, 0, 255);
}

}  // namespace

void tvx_Game::drawEffectCounts(BitmapFont* font) {
    // Tested here as well as in drawAll, because the character width is asked of the font before
    // drawAll runs.
    if (!font) return;
    drawAll(font, countHistogram("EFFECTS            1         10        20        30        40        50",
                                 countObjects(effectTypeName), effectPeaks, font->characterWidth()));
}

void tvx_Game::drawModelCounts(BitmapFont* font) {
    if (!font) return;
    drawAll(font, countHistogram("MODELS             1         10        20        30        40        50",
                                 countObjects(modelTypeName), modelPeaks, font->characterWidth()));
}
