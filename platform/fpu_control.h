#pragma once
// The x87 floating-point control word (precision, rounding, exception
// masks). On a processor without an x87 unit both calls do nothing and the
// word reads as 0.
#include <cstdint>

namespace plat {

uint16_t fpuControlWord();
void setFpuControlWord(uint16_t word);

}  // namespace plat
