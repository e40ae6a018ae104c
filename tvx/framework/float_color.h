#pragma once
// A colour of four floats in memory order blue, green, red, alpha, with
// conversions to and from hue-intensity-saturation and hue-saturation-value
// (hues in degrees), and the renormalisation of a normal packed in bytes.
#include <cstdint>

struct FloatColor {
    float blue = 0, green = 0, red = 0, alpha = 0;

    FloatColor() = default;
    // With fromHSI the first three are hue, intensity and saturation.
    FloatColor(float red, float green, float blue, float alpha, bool fromHSI = false);

    void toHSI(float& hue, float& intensity, float& saturation) const;
    void toHSV(float& hue, float& saturation, float& value) const;
    void fromHSV(float hue, float saturation, float value);
};

// Three bytes b, each b x 2/255 - 1, normalised and written back as
// (c + 1) x 127.5 truncated.
void renormalizeByteNormal(uint8_t* bytes);
