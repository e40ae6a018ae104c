#include "tvx/framework/float_color.h"

#include <algorithm>
#include <cmath>

FloatColor::FloatColor(float r, float g, float b, float a, bool fromHSI) : alpha(a) {
    if (!fromHSI) {
        red = r;
        green = g;
        blue = b;
        return;
    }
    float hue = r, intensity = g, s = std::clamp(b, 0.0f, 1.0f);
    float t = std::fmod(hue, 360.0f) / 120.0f;
    float k = (1 - s) / 3;
    if (t < 1) {
        red = k + (1 - t) * s, green = k + t * s, blue = k;
    } else if (t < 2) {
        red = k, green = k + (2 - t) * s, blue = k + (t - 1) * s;
    } else {
        red = k + (t - 2) * s, green = k, blue = k + (3 - t) * s;
    }
    red *= intensity;
    green *= intensity;
    blue *= intensity;
}

void FloatColor::toHSI(float& hue, float& intensity, float& saturation) const {
    float s = blue + green + red;
    if (s == 0 || (blue == green && green == red)) {
        hue = 0;
        intensity = s;
        saturation = 0;
        return;
    }
    intensity = s;
    float nb = 3 * blue / s, ng = 3 * green / s, nr = 3 * red / s;
    if (nr < ng && nr < nb) {
        saturation = 1 - nr;
        hue = 120 * ((nb - nr) / (nb + ng - 2 * nr) + 1);
    } else if (ng >= nb) {
        saturation = 1 - nb;
        hue = 120 * (ng - nb) / (ng + nr - 2 * nb);
    } else {
        saturation = 1 - ng;
        hue = 120 * ((nr - ng) / (nb + nr - 2 * ng) + 2);
    }
}

void FloatColor::toHSV(float& hue, float& saturation, float& value) const {
    float high = std::max({red, green, blue}), low = std::min({red, green, blue});
    value = high;
    saturation = high == 0 ? 0 : (high - low) / high;
    if (saturation == 0) {
        hue = 0;
        return;
    }
    float d = high - low;
    if (red == high)
        hue = (green - blue) / d;
    else if (green == high)
        hue = (blue - red) / d + 2;
    else
        hue = (red - green) / d + 4;
    hue *= 60;
    if (hue < 0) hue += 360;
}

void FloatColor::fromHSV(float hue, float s, float v) {
    if (s == 0) {
        red = green = blue = v;
        return;
    }
    float h = std::fmod(hue, 360.0f) / 60.0f;
    float i = std::floor(h);
    float f = h - i;
    float p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    switch (int(i)) {
        case 0: red = v, green = t, blue = p; break;
        case 1: red = q, green = v, blue = p; break;
        case 2: red = p, green = v, blue = t; break;
        case 3: red = p, green = q, blue = v; break;
        case 4: red = t, green = p, blue = v; break;
        case 5: red = v, green = p, blue = q; break;
        default: red = green = blue = v; break;
    }
}

void renormalizeByteNormal(uint8_t* bytes) {
    float c[3];
    for (int i = 0; i < 3; ++i) c[i] = float(bytes[i]) * 2.0f / 255.0f - 1.0f;
    float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (length != 0)
        for (float& v : c) v /= length;
    // Held to the byte's range: rounding may step just past either end.
    for (int i = 0; i < 3; ++i) bytes[i] = uint8_t(std::clamp((c[i] + 1.0f) * 127.5f, 0.0f, 255.0f));
}
