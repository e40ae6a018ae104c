/*
 * Fills in a level's fog from named values: setProperty takes the two distances and call takes the
 * colour. Names match in either case. Anything unknown or of the wrong kind is ignored, leaving
 * the fields as they were.
 */
#include "engine/scene/fog_params.h"

#include "engine/runtime/shared/text_compare.h"

namespace {



// A colour number as its byte: truncated toward zero, then cut to 8 bits as
// the conversion to a byte does.
uint8_t colourByte(float number) {
    // The first test catches NaN; the limits keep the int32_t conversion in range. Within them
    // 300.7 becomes 300 and then 44, and -1 becomes 255.
    if (!(number == number) || number >= 2147483647.0f || number <= -2147483648.0f) return 0;
    return uint8_t(int32_t(number));
}

}  // namespace

void FogParams::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (!name || !value || kind != kGodNumber) return;
    if (textCompareNoCase(name, "near") == 0)
        nearDistance = value->number;
    else if (textCompareNoCase(name, "far") == 0)
        farDistance = value->number;
}

void FogParams::call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) {
    if (!name || textCompareNoCase(name, "setColor") != 0 || (count != 3 && count != 4) || !values || !kinds) return;
    // The kinds are all checked before the first write, so a refused call never leaves a
    // half-changed colour.
    for (int32_t i = 0; i < count; ++i)
        if (kinds[i] != kGodNumber) return;
    red = colourByte(values[0].number);
    green = colourByte(values[1].number);
    blue = colourByte(values[2].number);
    alpha = count == 4 ? colourByte(values[3].number) : 255;
}
