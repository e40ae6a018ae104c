#pragma once
// A named periodic function of time that animates a shader layer: "Wave"
// blocks of a layer, evaluated at the material time whenever the layer binds.
#include <cstdint>
#include <string>

#include "vorn2/god.h"

class s_Waveform : public v_GODFileObject {
public:
    enum Form : uint8_t { kNone = 0, kSin, kTriangle, kSquare, kSaw, kInverseSaw };

    // Named by the block's label (null for none); evaluated at time 0.
    explicit s_Waveform(const char* name);
    s_Waveform(const s_Waveform& other);
    s_Waveform& operator=(const s_Waveform&) = delete;
    virtual ~s_Waveform() = default;

    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    // Computes, stores and answers the value at `time`.
    float evaluate(float time);

    const char* name() const { return hasName_ ? name_.c_str() : nullptr; }

    s_Waveform* next = nullptr;  // the owning layer's wave list
    uint8_t form = kNone;
    float value = 0.0f;
    float frequency = 1.0f;
    float phase = 0.0f;
    float bias = 0.0f;
    float amplitude = 1.0f;
    float start = 0.0f;
    float lastTime = 0.0f;

    // The wave of colour operations that name none: always 1.0.
    static s_Waveform& defaultWave();

private:
    bool hasName_;
    std::string name_;
};
