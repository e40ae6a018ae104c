#include "platform/fpu_control.h"

namespace plat {

#if defined(__x86_64__) || defined(__i386__)
uint16_t fpuControlWord() {
    uint16_t word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

void setFpuControlWord(uint16_t word) { __asm__ __volatile__("fldcw %0" : : "m"(word)); }
#else
uint16_t fpuControlWord() { return 0; }

void setFpuControlWord(uint16_t) {}
#endif

}  // namespace plat
