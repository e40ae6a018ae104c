#pragma once
// A sound made from a readable description: a 16-bit mono PCM WAV whose
// layers are mixed, each from its own start, clipped to 16 bits. Lines,
// "#" to the end of a line is a comment:
//
//   sound
//   rate HZ                          (8000..48000; must come first)
//   tone FREQ SECONDS LEVEL [at S] [decay S] [sweep FREQ]
//                                    (a sine from FREQ Hz, towards the
//                                     sweep's FREQ at its end; LEVEL of
//                                     full scale, 0..1)
//   noise SECONDS LEVEL [at S] [decay S] [seed N]
//                                    (white noise)
//
// A layer fades by e^(-t / decay) when it has one; its start `at` and its
// length are seconds, and the sound is as long as its longest layer, at
// most 10 s. Unknown keys and values out of range are refused with the
// line's number.
#include <cstdint>
#include <string>
#include <vector>

namespace levelkit {

bool isSoundDescription(const std::string& text);
// The WAV's bytes; false with a message naming the line on a fault.
bool buildSound(const std::string& text, std::vector<uint8_t>& out, std::string& error);
bool buildSoundFile(const std::string& text, const char* path, std::string& error);

}  // namespace levelkit
