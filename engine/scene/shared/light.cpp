/*
 * Holds a light's state, turns it into a fixed-size file record and back, and makes its intensity
 * vary over time. Loading goes from read through decode to resetCycle, which keeps the loaded
 * intensity as the base and stamps the game clock. After that, update turns the clock into seconds
 * and updateAt derives the intensity from that base, first by waveform and then by flicker.
 * Anything that sets a new steady intensity must therefore be followed by resetCycle, or the next
 * update works from the old base. getBoundingPlanes depends on placement, radius and cone angle
 * only, not on the cycle.
 */
#include "engine/scene/shared/light.h"

#include <cmath>
#include <cstring>

#include "engine/runtime/generic_io.h"
#include "vorn2/clock.h"
#include "vorn2/runtime.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Twelve floats: a 3x3 rotation in the first nine, then the translation, which stays zero here.
void identity(float* t) {
    std::memset(t, 0, 12 * sizeof(float));
    t[0] = t[4] = t[8] = 1.0f;
}

// Bytes go out lowest first by shifting, so the record is the same whatever the machine's own byte
// order.
void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void putF32(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putU32(p, bits);
}
float getF32(const uint8_t* p) {
    const uint32_t bits = getU32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The flicker table's index of a time: the integer part of t·20, modulo 32
// as two's complement gives it. Times too large for an integer are whole
// multiples of 32 steps.
uint8_t flickerStep(float t) {
    const double steps = double(t) * 20.0;
    // The bound keeps the conversion below inside the range of int64_t, where a larger value would
    // be undefined.
    if (!std::isfinite(steps) || std::fabs(steps) >= 4.0e18) return 0;
    // Masking also wraps negative times: t = 1.75 gives 35 and index 3, t = -0.1 gives -2 and
    // index 30.
    return uint8_t(int64_t(steps) & 31);
}

}  // namespace

const float Light::kFlicker[32] = {
    0.242578f, 0.0134695f, 0.383139f, 0.414653f, 0.0677689f, 0.993127f, 0.484308f, 0.765338f,
    0.0318338f, 0.0309354f, 0.93264f, 0.887879f, 0.59133f, 0.478779f, 0.833354f, 0.186335f,
    0.735653f, 0.115053f, 0.698659f, 0.355604f, 0.6383f, 0.90821f, 0.294f, 0.264971f,
    0.377494f, 0.54162f, 0.00928175f, 0.999465f, 0.0129019f, 0.842497f, 0.85247f, 0.467011f};

Light::Light() : script{&kScriptTable} {
    identity(forward);
    identity(reverse);
    resetCycle();
}

// The base intensity and stamp are copied rather than made by resetCycle, which would take the
// other light's momentary intensity as the base. The attachment stays null, so the two lights
// never share a record to release.
Light::Light(const Light& o)
    : script{&kScriptTable},
      red(o.red),
      green(o.green),
      blue(o.blue),
      colour4(o.colour4),
      intensity(o.intensity),
      coneAngle(o.coneAngle),
      extra(o.extra),
      radius(o.radius),
      flags(o.flags),
      spare(o.spare),
      attenuation(o.attenuation),
      absoluteTime(o.absoluteTime),
      dynamic(o.dynamic),
      flickerIndex(o.flickerIndex),
      waveform(o.waveform),
      period(o.period),
      phase(o.phase),
      flicker(o.flicker),
      baseIntensity(o.baseIntensity),
      cycleStamp(o.cycleStamp) {
    std::memcpy(forward, o.forward, sizeof forward);
    std::memcpy(reverse, o.reverse, sizeof reverse);
    setName(o.name);
}

// The table's address serves as the type check; the cast back works because script is the first
// member of Light.
Light* Light::fromScript(v_ScriptObject* object) {
    return object && object->table == &kScriptTable ? reinterpret_cast<Light*>(object) : nullptr;
}

// Clearing the record first leaves zeros in the gaps (bytes 7 to 11 and 152 to 187) and after a
// short name. The order of the tail must match that in decode.
void Light::encode(uint8_t* out) const {
    std::memset(out, 0, kRecordSize);
    putU32(out, flags);
    out[4] = attenuation;
    out[5] = uint8_t(waveform);
    out[6] = absoluteTime ? 1 : 0;
    for (int i = 0; i < 12; ++i) putF32(out + 12 + 4 * i, forward[i]);
    for (int i = 0; i < 12; ++i) putF32(out + 60 + 4 * i, reverse[i]);
    const float tail[] = {red, green, blue, colour4, intensity, coneAngle, extra, radius, period, phase, flicker};
    for (int i = 0; i < 11; ++i) putF32(out + 108 + 4 * i, tail[i]);
    // The name field ends the record: 188 + 48 = 236. A name of 48 characters fills it with no
    // terminator.
    std::memcpy(out + 188, name, std::strlen(name));
}

bool Light::decode(const uint8_t* in, int32_t size) {
    if (!in || size < kRecordSize) return false;
    flags = uint16_t(getU32(in));
    attenuation = in[4];
    waveform = in[5];
    absoluteTime = in[6] ? 1 : 0;
    for (int i = 0; i < 12; ++i) forward[i] = getF32(in + 12 + 4 * i);
    for (int i = 0; i < 12; ++i) reverse[i] = getF32(in + 60 + 4 * i);
    float* tail[] = {&red, &green, &blue, &colour4, &intensity, &coneAngle, &extra, &radius, &period, &phase, &flicker};
    for (int i = 0; i < 11; ++i) *tail[i] = getF32(in + 108 + 4 * i);
    // One byte more than the field, zeroed, so a name that fills all 48 bytes still ends.
    char text[kNameLength + 1] = {};
    std::memcpy(text, in + 188, kNameLength);
    setName(text);
    return true;
}

uint32_t Light::read(GenericIO& stream, uint32_t status) {
    if (status != 0) return status;
    uint8_t record[kRecordSize];
    int32_t got = 0;
    stream.read(record, kRecordSize, &got);
    if (!decode(record, got)) {
        slog("^1Light: a light record is cut short (%d of %d bytes)", int(got), kRecordSize);
        return 0;
    }
    return resetCycle();
}

int Light::write(GenericIO& stream) const {
    uint8_t record[kRecordSize];
    encode(record);
    stream.write(record, kRecordSize);
    return stream.Status();
}

void Light::setName(const char* text) {
    if (!text) text = "";
    size_t n = 0;
    while (n < size_t(kNameLength) && text[n]) ++n;
    // memmove allows text to point into this light's own name.
    std::memmove(name, text, n);
    name[n] = '\0';
}

// The old record is released before the new one takes its place; its release function may be null.
void Light::setCallback(LightAttachment* record) {
    if (attachment && attachment->release) attachment->release(attachment);
    attachment = record;
}

void Light::releaseCallback() { setCallback(nullptr); }

// Takes the current intensity as the new base, so the wanted steady value has to be in intensity
// before the call.
uint32_t Light::resetCycle() {
    baseIntensity = intensity;
    cycleStamp = u_Clock_sample(kClockGame);
    return cycleStamp;
}

void Light::update() {
    const u_Time now = u_Clock_sample(kClockGame);
    const double rate = u_Clock_freq(kClockGame);
    // A clock without a rate gives a scale of 0, which leaves just the phase as the time.
    const double s = rate > 0.0 ? 1.0 / rate : 0.0;
    // With absoluteTime the cycle ignores the stamp, so lights of equal period and phase run in
    // step whenever they were started.
    const double ticks = absoluteTime ? double(now) : double(u_Time_diff(now, cycleStamp));
    updateAt(float(ticks * s + phase));
}

void Light::updateAt(float t) {
    // A period that is not a positive number has no cycle to run through:
    // every waveform then holds the base intensity.
    const bool cycles = waveform != kConstant && period > 0.0f && std::isfinite(period) && std::isfinite(t);
    if (waveform == kConstant || (!cycles && waveform <= kSquare)) {
        intensity = baseIntensity;
    } else {
        const double p = period;
        const double x = std::fmod(double(t), p);
        const double h = p / 2.0;
        switch (waveform) {
            case kSine:
                // The shift by three quarters of a period starts the wave at its lowest point:
                // with period 2, t = 0 gives 0, t = 0.5 half the base and t = 1 the full base.
                intensity = float((std::sin(kTwoPi * std::fmod(double(t) + 0.75 * p, p) / p) + 1.0) / 2.0 *
                                  baseIntensity);
                break;
            case kSaw: intensity = float(x / p * baseIntensity); break;
            case kInverseSaw: intensity = float((1.0 - x / p) * baseIntensity); break;
            case kTriangle:
                // Rises over the first half and falls over the second: with period 2, both t = 0.5
                // and t = 1.5 give half the base.
                intensity = float((x < h ? x / h : 1.0 - (x - h) / h) * baseIntensity);
                break;
            case kSquare: intensity = x < h ? 0.0f : baseIntensity; break;
            default: break;
        }
    }
    // Flicker scales what the waveform gave, a constant light included. With flicker 0.5 and table
    // entry 0.242578 the factor is about 0.879.
    if (flicker != 0.0f) {
        flickerIndex = flickerStep(t);
        intensity = (1.0f - kFlicker[flickerIndex] * flicker) * intensity;
    }
}

void Light::getBoundingPlanes(float* planes, const float* pair) const {
    float p[3] = {forward[9], forward[10], forward[11]};
    // Light to the planes' space (world, or the pair's local space).
    float m[9];
    // The transpose undoes the rotation in reverse, provided that its axes are orthonormal.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[3 * r + c] = reverse[3 * c + r];
    if (pair) {
        const float* rev = pair + 12;
        float q[3], mm[9];
        for (int r = 0; r < 3; ++r) {
            // Results go to q and mm first, because every row still reads the old p and m.
            q[r] = rev[3 * r] * p[0] + rev[3 * r + 1] * p[1] + rev[3 * r + 2] * p[2] + rev[9 + r];
            for (int c = 0; c < 3; ++c)
                mm[3 * r + c] = rev[3 * r] * m[c] + rev[3 * r + 1] * m[3 + c] + rev[3 * r + 2] * m[6 + c];
        }
        std::memcpy(p, q, sizeof p);
        std::memcpy(m, mm, sizeof m);
    }
    const float r = radius;
    // A cone angle of 0 means a light in all directions, bounded by a cube along the axes of the
    // planes' space. With p[0] = 10 and r = 4 the first plane is -x + 6, so x = 5 gives 1 and lies
    // outside.
    if (coneAngle == 0.0f) {
        const float cube[6][4] = {{-1, 0, 0, p[0] - r}, {1, 0, 0, -p[0] - r}, {0, -1, 0, p[1] - r},
                                  {0, 1, 0, -p[1] - r}, {0, 0, -1, p[2] - r}, {0, 0, 1, -p[2] - r}};
        std::memcpy(planes, cube, sizeof cube);
        return;
    }
    // A cone along the light's local +z gets four slanted sides through its position, a plane
    // behind it and a flat cap. The angle is the full opening in radians; at a right angle c and s
    // are equal and the sides slope at 45 degrees.
    const float c = std::cos(coneAngle / 2.0f);
    const float s = std::sqrt(std::fmax(0.0f, 1.0f - c * c));
    const float local[6][3] = {{-c, 0, -s}, {c, 0, -s}, {0, c, -s}, {0, -c, -s}, {0, 0, -1}, {0, 0, 1}};
    const float axis[3] = {m[2], m[5], m[8]};
    for (int i = 0; i < 6; ++i) {
        float* n = planes + 4 * i;
        for (int k = 0; k < 3; ++k) n[k] = m[3 * k] * local[i][0] + m[3 * k + 1] * local[i][1] + m[3 * k + 2] * local[i][2];
        float at[3] = {p[0], p[1], p[2]};
        // Only the cap is moved out, by the radius along the cone's axis; the other five planes
        // pass through the light itself.
        if (i == 5)
            for (int k = 0; k < 3; ++k) at[k] += r * axis[k];
        n[3] = -(n[0] * at[0] + n[1] * at[1] + n[2] * at[2]);
    }
}
