#include "tvx/scene/light_record.h"

#include <cmath>
#include <cstring>

#include "vorn2/runtime.h"

namespace {

float floatAt(const uint8_t* p) {
    const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

int32_t intAt(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Reads exactly `size` bytes; false (with a log line) when the stream ends
// first.
bool readAll(GenericIORef* stream, uint8_t* out, int32_t size, const char* what) {
    int32_t got = 0;
    if (stream) GenericOI_read(stream, out, size, &got);
    if (got == size) return true;
    slog("^1Light: %s is cut short (%d of %d bytes)", what, int(got), int(size));
    return false;
}

// The largest real root of a·d² + b·d + c = 0, in the cancellation-free
// form; kUnboundedRange when there is none.
double largestRoot(double a, double b, double c) {
    if (a == 0.0) {
        if (b == 0.0) return LightRecord::kUnboundedRange;
        const double d = -c / b;
        return std::isfinite(d) ? d : LightRecord::kUnboundedRange;
    }
    const double disc = b * b - 4.0 * a * c;
    if (!(disc >= 0.0) || !std::isfinite(disc)) return LightRecord::kUnboundedRange;
    const double q = -0.5 * (b + (b <= 0.0 ? -1.0 : 1.0) * std::sqrt(disc));
    if (q == 0.0) return 0.0;
    const double d = std::fmax(q / a, c / q);
    return std::isfinite(d) ? d : LightRecord::kUnboundedRange;
}

// The base brightness scaled by a ramp of the period, or held when the
// period has no cycle.
void evaluate(Light& light, float x, bool inverse) {
    const float p = light.period;
    const float b = light.baseIntensity;
    if (!(p > 0.0f) || !std::isfinite(p)) {
        light.intensity = b;
        return;
    }
    const float ramp = x < p / 2.0f ? 2.0f * x / p : 2.0f * (p - x) / p;
    light.intensity = (inverse ? 1.0f - ramp : ramp) * b;
}

}  // namespace

namespace LightRecord {

bool read(Light& light, GenericIORef* stream, uint32_t format) {
    if (format != 0) return false;
    uint8_t record[Light::kRecordSize];
    if (!readAll(stream, record, Light::kRecordSize, "a light record")) return false;
    light.decode(record, Light::kRecordSize);
    light.resetCycle();
    return true;
}

bool write(const Light& light, GenericIORef* stream) {
    if (!stream) return false;
    uint8_t record[Light::kRecordSize];
    light.encode(record);
    GenericOI_write(stream, record, Light::kRecordSize);
    return GenericOI_Status(stream) == 0;
}

bool equals(const Light& a, const Light& b) {
    const float* pa = a.position();
    const float* pb = b.position();
    for (int i = 0; i < 3; ++i)
        if (pa[i] != pb[i]) return false;
    for (int i = 0; i < 9; ++i)
        if (a.forward[i] != b.forward[i]) return false;
    return a.intensity == b.intensity && a.coneAngle == b.coneAngle && a.extra == b.extra && a.radius == b.radius &&
           a.red == b.red && a.green == b.green && a.blue == b.blue && a.colour4 == b.colour4 &&
           (a.flags & Light::kCastsShadows) == (b.flags & Light::kCastsShadows) && a.attenuation == b.attenuation;
}

void setPosition(Light& light, const float position[3]) {
    for (int i = 0; i < 3; ++i) light.forward[9 + i] = position[i];
    const float* r = light.reverse;
    for (int row = 0; row < 3; ++row)
        light.reverse[9 + row] =
            -(r[3 * row] * position[0] + r[3 * row + 1] * position[1] + r[3 * row + 2] * position[2]);
}

bool readAttenuationForm(Light& light, GenericIORef* stream) {
    uint8_t record[kAttenuationFormSize];
    if (!readAll(stream, record, kAttenuationFormSize, "an attenuation-form light")) return false;
    float v[15];
    for (int i = 0; i < 15; ++i) v[i] = floatAt(record + 4 * i);
    const float* position = v;
    const double a0 = v[6], a1 = v[7], a2 = v[8];
    const float* colour = v + 9;
    light.coneAngle = v[12];
    const int32_t sign = intAt(record + 52);
    light.extra = v[14];

    light.flags = uint16_t((light.flags & ~1u) | (sign < 0 ? 1u : 0u));
    setPosition(light, position);
    const float m = std::fmax(colour[0], std::fmax(colour[1], colour[2]));
    light.colour4 = 1.0f;
    light.intensity = 1.0f;
    if (m > 0.0f && std::isfinite(m)) {
        const float scale = 1.0f / m;
        light.red = colour[0] * scale;
        light.green = colour[1] * scale;
        light.blue = colour[2] * scale;
        light.radius = float(largestRoot(a2, a1, a0 - 32.0 * double(m)));
    } else {
        // No positive component: nothing to scale and nothing lit.
        light.red = light.green = light.blue = 0.0f;
        light.radius = 0.0f;
    }
    light.resetCycle();
    return true;
}

void setLevel(Light& light, uint8_t value) { light.spare = value > kMaxLevel ? kMaxLevel : value; }

uint8_t level(const Light& light) { return light.spare; }

void evaluateTriangle(Light& light, float x) { evaluate(light, x, false); }

void evaluateInverseTriangle(Light& light, float x) { evaluate(light, x, true); }

}  // namespace LightRecord
