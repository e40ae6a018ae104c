#pragma once
// The fields of the effects' creation data and saved records: the
// framework's little-endian fields under the names the effects use, and the
// cuts of description values into them.
#include <cstdint>

#include "tvx/framework/wire_bytes.h"

namespace effectbytes {

inline constexpr auto& putU8 = ::writeU8;
inline constexpr auto& putF32 = ::writeFloat;
inline constexpr auto& putF64 = ::writeDouble;
inline constexpr auto& getU8 = ::readU8;
inline constexpr auto& getF32 = ::readFloat;
inline constexpr auto& getF64 = ::readDouble;

// Seconds of a description value as whole milliseconds, truncated toward
// zero. A value past what 32 bits hold is cut to the nearest bound and a
// value that is not a number gives 0, each with a log line naming the key.
std::int32_t secondsToMilliseconds(float seconds, const char* key);
// A description number truncated toward zero into [low, high]; a value
// outside is cut to the bound with a log line naming the key.
std::int32_t boundedInteger(float value, std::int32_t low, std::int32_t high, const char* key);

}  // namespace effectbytes
