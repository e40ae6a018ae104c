/*
 * Computes a wave's value by folding time into a position within one cycle, shaping it by form,
 * then scaling and shifting it. setProperty fills the parameters from parsed items, and they show
 * in value only after the next evaluate. With no form set the shape is constant 1.
 */
#include "engine/render/waveform.h"

#include <cmath>
#include <cstring>

#include "vorn2/runtime.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

s_Waveform::s_Waveform(const char* name) : hasName_(name != nullptr), name_(name ? name : "") {
    // Sets value to 1.0 from the default fields, which is what defaultWave relies on.
    evaluate(0.0f);
    next = nullptr;
}

// The list link and lastTime are left at their defaults, so a copy belongs to no layer's list.
s_Waveform::s_Waveform(const s_Waveform& other)
    : v_GODFileObject(other),
      form(other.form),
      value(other.value),
      frequency(other.frequency),
      phase(other.phase),
      bias(other.bias),
      amplitude(other.amplitude),
      start(other.start),
      hasName_(other.hasName_),
      name_(other.name_) {}

void s_Waveform::setProperty(const char* item, const v_GODValue* v, int32_t kind) {
    if (!item || !v) return;
    if (kind == kGodIdentifier) {
        if (std::strcmp(item, "form") != 0 || !v->text) return;
        static const char* const kForms[] = {"SIN", "TRIANGLE", "SQUARE", "SAW", "INVERSESAW"};
        // The names must stay in the order of Form, whose first shape is 1; an unknown name leaves
        // form unchanged.
        for (int i = 0; i < 5; ++i)
            if (std::strcmp(v->text, kForms[i]) == 0) form = uint8_t(i + 1);
        return;
    }
    if (kind != kGodNumber) return;
    if (std::strcmp(item, "frequency") == 0) {
        frequency = v->number;
    } else if (std::strcmp(item, "period") == 0) {
        // A period of 0 has no frequency: keep the one there is.
        if (v->number == 0.0f) {
            slog("^1wave %s: period 0 ignored", hasName_ ? name_.c_str() : "(unnamed)");
            return;
        }
        frequency = float(1.0 / double(v->number));
    } else if (std::strcmp(item, "phase") == 0) {
        phase = v->number;
    } else if (std::strcmp(item, "bias") == 0) {
        bias = v->number;
    } else if (std::strcmp(item, "amplitude") == 0) {
        amplitude = v->number;
    }
}

float s_Waveform::evaluate(float time) {
    // At frequency 2, time 0.25 gives position 0.5. fmod keeps the sign, so a result of -0.25 is
    // moved to 0.75.
    double x = std::fmod((double(time) + phase - start) * frequency, 1.0);
    if (x < 0.0) x += 1.0;
    // Times or frequencies beyond what a double folds give no position in
    // the cycle; the wave then starts its cycle.
    if (!std::isfinite(x)) x = 0.0;
    float shape;
    switch (form) {
        case kSin: shape = float(std::sin((x + x) * kPi)); break;
        case kTriangle: shape = float(x <= 0.5 ? 2.0 * x : 2.0 - 2.0 * x); break;
        case kSquare: shape = x <= 0.5 ? 1.0f : 0.0f; break;
        case kSaw: shape = float(x); break;
        case kInverseSaw: shape = float(1.0 - x); break;
        default: shape = 1.0f; break;
    }
    // Sine runs from -1 to 1 and the other shapes from 0 to 1, so amplitude 2 with bias 1 spans -1
    // to 3 for sine but 1 to 3 for a triangle.
    value = amplitude * shape + bias;
    lastTime = time;
    return value;
}

s_Waveform& s_Waveform::defaultWave() {
    static s_Waveform wave(nullptr);
    return wave;
}
