#pragma once
// Little-endian fields of the effects' creation data and saved records.
// Writers move the cursor on; readers take the end of the data, never read
// at or past it and leave the cursor where it was when a field does not fit.
#include <cstdint>

namespace effectbytes {

void putU8(char** cursor, std::uint8_t value);
void putF32(char** cursor, float value);
void putF64(char** cursor, double value);
bool getU8(const char** cursor, const char* end, std::uint8_t& value);
bool getF32(const char** cursor, const char* end, float& value);
bool getF64(const char** cursor, const char* end, double& value);

// Seconds of a description value as whole milliseconds, truncated toward
// zero. A value past what 32 bits hold is cut to the nearest bound and a
// value that is not a number gives 0, each with a log line naming the key.
std::int32_t secondsToMilliseconds(float seconds, const char* key);
// A description number truncated toward zero into [low, high]; a value
// outside is cut to the bound with a log line naming the key.
std::int32_t boundedInteger(float value, std::int32_t low, std::int32_t high, const char* key);

}  // namespace effectbytes
