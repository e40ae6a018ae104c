#include "tvx/effects/effect_fade.h"

#include <cmath>

#include "engine/runtime/shared/text_compare.h"

std::uint8_t parseFadeOut(const v_GODValue* value, std::int32_t kind, std::uint8_t held) {
    if (!value) return held;
    if (kind == kGodNumber) return value->number != 0 ? std::uint8_t(kFadeLinear) : held;
    if (kind != kGodString || !value->text) return held;
    if (textCompareNoCase(value->text, "linear") == 0) return kFadeLinear;
    if (textCompareNoCase(value->text, "sqrt") == 0) return kFadeSqrt;
    if (textCompareNoCase(value->text, "sqr") == 0) return kFadeSquare;
    return kFadeNone;
}

float fadeLevel(std::uint8_t function, double elapsed, double lifeSpan) {
    if (function == kFadeNone || !(lifeSpan > 0)) return 1.0f;
    // Past the end of the life every function gives 0 (the root has no
    // value there).
    const double left = 1.0 - elapsed / lifeSpan;
    if (!(left > 0)) return 0.0f;
    double level = 1.0;
    switch (function) {
        case kFadeLinear: level = left; break;
        case kFadeSqrt: level = std::sqrt(left); break;
        case kFadeSquare: level = left * left; break;
        default: break;
    }
    return float(level > 1.0 ? 1.0 : level);
}
