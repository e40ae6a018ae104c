#pragma once
// The description of one dynamic light of an effect: colour, peak intensity
// and the waveform that modulates its brightness. It only holds and carries
// the values; the light records an effect makes from it evaluate the wave.
#include <cstdint>

#include "vorn2/god.h"

class qx_DynLightDescriptor : public v_GODFileObject {
public:
    enum WaveType : std::int32_t { kConstant = 0, kSine, kSaw, kInverseSaw, kTriangle, kPulse };
    // The wire form after the wave type's zigzag varint.
    static constexpr int kFixedBytes = 29;

    qx_DynLightDescriptor() = default;
    qx_DynLightDescriptor(std::int32_t wave, float period, float offset, float flicker, bool globalClock, float red,
                          float green, float blue, float intensity);

    // "LT_CONSTANT" ... "LT_PULSE", exact case; anything else is constant.
    static std::int32_t parseWaveType(const char* name);

    // "type" (a word), "period", "offset", "flicker" (numbers), exact case.
    void setProperty(const char* name, const v_GODValue* value, std::int32_t kind) override;

    int wireLength() const;
    void write(char** cursor) const;
    // False when a field would pass the end; the count is not part of it.
    bool read(const char** cursor, const char* end);

    std::int32_t waveType = kConstant;
    float period = 1.0f;
    float offset = 0.0f;
    float flicker = 0.0f;
    bool globalClock = false;
    float colour[3] = {1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    // How many light records an effect makes from it; set by the owner.
    std::int32_t count = 1;
};
