// The keyboard layout's keys for typed characters: the United States
// layout, the one the game's key tables are written for.
#include <cstring>

#include "platform/window.h"

namespace plat {

int16_t keyOfCharacter(char character) {
    const auto c = static_cast<unsigned char>(character);
    constexpr int16_t kShift = 0x100;
    if (c >= 'a' && c <= 'z') return int16_t('A' + (c - 'a'));
    if (c >= 'A' && c <= 'Z') return int16_t(kShift | c);
    if (c >= '0' && c <= '9') return int16_t(c);
    static const char kShiftedDigits[] = ")!@#$%^&*(";
    if (c != 0) {
        if (const char* p = std::strchr(kShiftedDigits, c)) return int16_t(kShift | ('0' + (p - kShiftedDigits)));
    }
    struct Key {
        char plain, shifted;
        int16_t key;
    };
    static const Key kPunctuation[] = {
        {';', ':', 0xBA}, {'=', '+', 0xBB}, {',', '<', 0xBC}, {'-', '_', 0xBD}, {'.', '>', 0xBE}, {'/', '?', 0xBF},
        {'`', '~', 0xC0}, {'[', '{', 0xDB}, {'\\', '|', 0xDC}, {']', '}', 0xDD}, {'\'', '"', 0xDE},
    };
    for (const Key& k : kPunctuation) {
        if (c == static_cast<unsigned char>(k.plain)) return k.key;
        if (c == static_cast<unsigned char>(k.shifted)) return int16_t(kShift | k.key);
    }
    switch (c) {
        case ' ': return 0x20;
        case '\b': return 0x08;
        case '\t': return 0x09;
        case '\r': return 0x0D;
        case '\n': return int16_t(0x200 | 0x0D);  // control and return
        case 27: return 0x1B;
        default: return -1;
    }
}

}  // namespace plat
