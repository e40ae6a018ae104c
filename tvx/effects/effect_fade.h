#pragma once
// How the models of an effect fade out over its life: the "fade_out" key's
// function, and the ambient intensity it gives at an age.
#include <cstdint>

#include "vorn2/god.h"

enum EffectFade : std::uint8_t { kFadeNone = 0, kFadeLinear = 1, kFadeSqrt = 2, kFadeSquare = 3 };

// The function a "fade_out" value selects: a number other than 0 linear, 0
// the one held; a text "linear", "sqrt" or "sqr" in any case, any other
// text none. A value of another kind keeps the one held.
std::uint8_t parseFadeOut(const v_GODValue* value, std::int32_t kind, std::uint8_t held);

// The intensity in [0, 1] at `elapsed` seconds of a life of `lifeSpan`
// seconds: 1 - t, sqrt(1 - t) or (1 - t)^2 with t = elapsed / lifeSpan,
// 0 once the life is over. A life that is not positive does not fade (1).
float fadeLevel(std::uint8_t function, double elapsed, double lifeSpan);
