#pragma once
// One light source: placement, colour, reach, a time-varying intensity
// (waveform and flicker) and the renderer's per-light record. Compiled into
// both libraries; the game module adds operations of its own. Script code
// sees a light as an object of type "Light".
#include <cstdint>

#include "engine/runtime/shared/script_value.h"

class GenericIO;

// The renderer's per-light record starts with the function that releases
// it, called by the light when it drops the record (null: nothing to do).
struct LightAttachment {
    void (*release)(LightAttachment* self);
};

class Light {
public:
    enum Waveform : uint32_t { kConstant = 0, kSine, kSaw, kInverseSaw, kTriangle, kSquare };
    enum : uint16_t { kCastsShadows = 2, kNeverDrawn = 4 };
    static constexpr int kNameLength = 48;
    static constexpr int kRecordSize = 236;

    Light();
    // Copies everything but the list position, the attachment and the
    // uninterpreted first word; the cycle goes on where the other's is.
    Light(const Light& other);
    Light& operator=(const Light&) = delete;
    ~Light() = default;

    // With a non-zero status nothing is read and the status comes back.
    // Otherwise reads one file record and starts a new cycle; the answer is
    // the new cycle stamp. A record cut short leaves the light as it was,
    // with a log line, and answers 0.
    uint32_t read(GenericIO& stream, uint32_t status);
    // The file record; the stream's status.
    int write(GenericIO& stream) const;
    // The record's bytes without a stream; `decode` is false for fewer than
    // kRecordSize bytes and then changes nothing.
    void encode(uint8_t* out) const;
    bool decode(const uint8_t* in, int32_t size);

    void setName(const char* text);
    void setCallback(LightAttachment* record);
    void releaseCallback();
    uint32_t resetCycle();

    // Evaluates the waveform and flicker at the game clock's present.
    void update();
    // The same at a time already in seconds since the cycle start (or the
    // game clock's absolute time); what `update` runs.
    void updateAt(float t);

    // Six planes {nx, ny, nz, d} around the light's reach, outside where
    // n·p + d > 0; in the local space of `pair` (forward then reverse 3x4)
    // when it is given, else in world space.
    void getBoundingPlanes(float* planes, const float* pair) const;

    const float* position() const { return forward + 9; }
    // The flicker table the intensity is scaled down by.
    static const float kFlicker[32];

    // The script-visible face, first so that `fromScript` can go back; the
    // object is not counted (ref and deref do nothing): its owner keeps it.
    v_ScriptObject script;
    static Light* fromScript(v_ScriptObject* object);
    static const v_ScriptObjectTable kScriptTable;

    uint32_t firstWord = 0;
    int32_t visibleIndex = -1;
    float forward[12];
    float reverse[12];
    float red = 1.0f, green = 1.0f, blue = 1.0f;
    float colour4 = 1.0f;
    float intensity = 1.0f;
    float coneAngle = 0.0f;
    float extra = 0.0f;
    float radius = 256.0f;
    uint16_t flags = kCastsShadows;
    uint8_t spare = 0;
    uint8_t attenuation = 0;
    char name[kNameLength + 1] = {};
    uint8_t absoluteTime = 0;
    uint8_t dynamic = 0;
    uint8_t flickerIndex = 0;
    uint32_t waveform = kConstant;
    float period = 1.0f;
    float phase = 0.0f;
    float flicker = 0.0f;
    float baseIntensity = 1.0f;
    uint32_t cycleStamp = 0;
    LightAttachment* attachment = nullptr;
};
