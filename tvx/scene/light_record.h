#pragma once
// What the game adds to the engine's light: the 236-byte record of
// "LIGHTS2.BIN" read and written through stream handles, comparison,
// placement, lights from the older attenuation form, the level byte and the
// two triangle waveforms.
#include <cstdint>

#include "engine/scene/shared/light.h"
#include "vorn2/streams.h"

namespace LightRecord {

// Size of one attenuation-form record: fifteen 32-bit values.
constexpr int kAttenuationFormSize = 60;
// Range of a light whose falloff never reaches 1/32.
constexpr float kUnboundedRange = 16384.0f;
constexpr uint8_t kMaxLevel = 15;

// Format 0 reads one record and restarts the light's cycle; a record cut
// short leaves the light as it was, with a log line. Other formats read
// nothing. True when a record was read.
bool read(Light& light, GenericIORef* stream, uint32_t format);
// One record; false when the stream reports a failure.
bool write(const Light& light, GenericIORef* stream);

// Placement, reach, colour, brightness, the shadow bit and the falloff mode
// compared exactly; names and waveforms do not take part.
bool equals(const Light& a, const Light& b);

// Moves the light, keeping its inverse transform the inverse.
void setPosition(Light& light, const float position[3]);

// A light from position, attenuation coefficients and colour: colour scaled
// to a largest component of 1, range where the falloff reaches 1/32. A
// colour without a positive component gives a dark light of range 0. A
// record cut short leaves the light as it was (log line, false).
bool readAttenuationForm(Light& light, GenericIORef* stream);

// The light level, 0 to 15 (larger values are stored as 15).
void setLevel(Light& light, uint8_t level);
uint8_t level(const Light& light);

// Current brightness from the cycle time `x` and the base brightness; a
// period that is not positive holds the base brightness.
void evaluateTriangle(Light& light, float x);
void evaluateInverseTriangle(Light& light, float x);

}  // namespace LightRecord
