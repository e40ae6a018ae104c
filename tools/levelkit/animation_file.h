#pragma once
// Animation files (".dan") from a readable description of tracks and keys,
// in any version the game reads, or with the "GPOS" header. Lines, "#" to
// the end of a line is a comment:
//
//   animation [version 0x1000000|0x1000001|0x1000002] [gpos]
//   blend IN_MS OUT_MS         (default 250 250; one value in 0x1000001)
//   class N                    (0..255; 0x1000001 and later)
//   group N                    (0..255; 0x1000001 and later)
//   speed X                    (reference speed; 0x1000001 and later)
//   track NAME duration MS [loop 0|1] [weight W] [trim START_MS END_MS]
//   key MS PX PY PZ AX AY AZ [scale SX SY SZ] [tag T] [event E]
//
// Keys belong to the track above them; angles are radians. A weight is
// written from version 0x1000002 on, trims only in version 0x1000000 (the
// old track form, whose keys are written as given, before trimming).
#include <cstdint>
#include <string>
#include <vector>

namespace levelkit {

bool isAnimationDescription(const std::string& text);
// The file's bytes; false with a message naming the line on a fault.
bool buildAnimation(const std::string& text, std::vector<uint8_t>& out, std::string& error);
bool buildAnimationFile(const std::string& text, const char* path, std::string& error);

}  // namespace levelkit
