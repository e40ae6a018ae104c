#pragma once
// The key codes of the game's input, the names bindings use for them, and
// the scan-code table that turns a keyboard's scan codes into virtual keys.
#include <cstdint>

// Key codes beside the virtual-key numbers 3 and 5 to 255.
enum KeyCode : int32_t {
    kKeyMouseLeft = 1,
    kKeyMouseRight = 2,
    kKeyMouseMiddle = 4,
    kKeyWheelUp = -9,
    kKeyWheelDown = -10,
    kKeyMouseMoved = -11,
    kKeyLeftReleased = -12,
    kKeyMiddleReleased = -13,
    kKeyRightReleased = -14,
};

// Builds the two maps of key names; the punctuation keys take the codes the
// keyboard layout gives now.
void initKeyNames();
void clearKeyNames();
// 0 for a name that is not known (names are matched exactly).
int32_t keyNameToCode(const char* name);
// Null for a code that has no name.
const char* keyCodeToName(int32_t code);

// The scan-code table: 512 entries, a scan code with the extended flag as
// bit 8 to a virtual-key number, 0 for none. It passes through the journal
// once per run (the first window records or replays it).
uint8_t scanCodeKey(uint32_t scanCode);
void journalScanCodes();
// The table's bytes, for the tests of its journal record.
const uint8_t* scanCodeTable();
