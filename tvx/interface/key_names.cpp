/*
 * Translates between key names and key codes, and from scan codes to key codes. The name tables
 * are two maps filled by initKeyNames, and lookups find nothing before that or after
 * clearKeyNames. The scan code table needs no such call: it is built on first use through
 * scanCodeKey, which the other functions that read it call for that purpose. The same table can be
 * written to the journal, once.
 */
#include "tvx/interface/key_names.h"

#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/window.h"
#include "tvx/interface/window_journal.h"

namespace {

struct KeyNames {
    std::unordered_map<std::string, int32_t> codes;
    std::unordered_map<int32_t, std::string> names;
    void add(const std::string& name, int32_t code) {
        // emplace keeps an existing entry, so if a name or a code is added twice the first pairing
        // stays.
        codes.emplace(name, code);
        names.emplace(code, name);
    }
};

// Built on first use, so it is ready whatever the order in which static objects elsewhere are set
// up.
KeyNames& keyNames() {
    static KeyNames names;
    return names;
}

constexpr struct {
    const char* name;
    int32_t code;
} kNamedKeys[] = {
    {"wheeldown", -10}, {"wheelup", -9}, {"mouse1", 1}, {"mouse2", 2}, {"cancel", 3}, {"mouse3", 4},
    {"bs", 8}, {"tab", 9}, {"clear", 12}, {"return", 13}, {"shift", 16}, {"control", 17}, {"alt", 18},
    {"pause", 19}, {"capital", 20}, {"esc", 27}, {"space", 32}, {"pgup", 33}, {"pgdn", 34}, {"end", 35},
    {"home", 36}, {"left", 37}, {"up", 38}, {"right", 39}, {"down", 40}, {"select", 41}, {"print", 42},
    {"execute", 43}, {"snapshot", 44}, {"insert", 45}, {"delete", 46}, {"help", 47}, {"lwin", 91},
    {"rwin", 92}, {"apps", 93}, {"multiply", 106}, {"add", 107}, {"separator", 108}, {"subtract", 109},
    {"decimal", 110}, {"divide", 111}, {"numlock", 144}, {"scroll", 145}, {"lshift", 160}, {"rshift", 161},
    {"lcontrol", 162}, {"rcontrol", 163}, {"lalt", 164}, {"ralt", 165}, {"processkey", 229}, {"attn", 246},
    {"crsel", 247}, {"exsel", 248}, {"ereof", 249}, {"play", 250}, {"zoom", 251}, {"noname", 252},
    {"pa1", 253}, {"oem_clear", 254},
};

// One byte per scan code, so sizeof is also the number of entries. Entries that neither table
// below fills stay 0, which is also the answer for a scan code out of range.
uint8_t gScanCodes[512];
bool gScanCodesJournaled = false;

struct BuiltInScanCodes {
    BuiltInScanCodes() {
        static const uint8_t kPlain[] = {
            0,   27,  49,  50,  51,  52,  53,  54,  55,  56,  57,  48,  189, 187, 8,   9,   81,  87,  69,  82,
            84,  89,  85,  73,  79,  80,  219, 221, 13,  162, 65,  83,  68,  70,  71,  72,  74,  75,  76,  186,
            222, 192, 160, 220, 90,  88,  67,  86,  66,  78,  77,  188, 190, 191, 161, 106, 164, 32,  20,  112,
            113, 114, 115, 116, 117, 118, 119, 120, 121, 19,  145, 103, 104, 105, 109, 100, 101, 102, 107, 97,
            98,  99,  96,  110, 44,  0,   226, 122, 123, 101, 238, 241, 234, 249, 245, 243, 0,   0,   251, 47,
            124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 237, 0,   233, 0,   193, 0,   0,   135, 0,
            0,   0,   0,   235, 9,   0,   194,
        };
        std::memcpy(gScanCodes, kPlain, sizeof kPlain);
        // Pairs of index and key code; the indices are above 255, which is why the pairs are 16
        // bits wide although the stored value is a byte.
        static const uint16_t kExtended[][2] = {
            {284, 43}, {285, 163}, {309, 111}, {311, 44}, {312, 165}, {325, 144}, {327, 36}, {328, 38},
            {329, 33}, {331, 37},  {332, 12},  {333, 39}, {335, 35},  {336, 40},  {337, 34}, {338, 45}, {339, 46},
        };
        for (const auto& e : kExtended) gScanCodes[e[0]] = uint8_t(e[1]);
    }
};

}  // namespace

void initKeyNames() {
    KeyNames& names = keyNames();
    // Emptied first so that a repeated call starts afresh, since add would not replace old
    // entries.
    names.codes.clear();
    names.names.clear();
    names.codes.reserve(200);
    names.names.reserve(200);
    for (const auto& k : kNamedKeys) names.add(k.name, k.code);
    // f1 gets 111 + 1 = 112 and f24 gets 135.
    for (int i = 1; i <= 24; ++i) names.add("f" + std::to_string(i), 111 + i);
    for (int i = 0; i <= 9; ++i) names.add("numpad" + std::to_string(i), 96 + i);
    for (char c = '0'; c <= '9'; ++c) names.add(std::string(1, c), c);
    // The names are lower case but the codes are those of the capitals, so "a" gives 65.
    for (char c = 'a'; c <= 'z'; ++c) names.add(std::string(1, c), c - 'a' + 'A');
    for (char c : std::string(";'\\/.,[]=-`")) names.add(std::string(1, c), int32_t(plat::keyOfCharacter(c)));
}

void clearKeyNames() {
    keyNames().codes.clear();
    keyNames().names.clear();
}

int32_t keyNameToCode(const char* name) {
    if (!name) return 0;
    const auto& codes = keyNames().codes;
    auto it = codes.find(name);
    // The match is exact, case included, so "Esc" is not found. Zero stands for an unknown name;
    // wheel codes are negative, so test for nonzero rather than for greater than zero.
    return it == codes.end() ? 0 : it->second;
}

const char* keyCodeToName(int32_t code) {
    const auto& names = keyNames().names;
    auto it = names.find(code);
    // The text belongs to the table: the pointer holds only until the names are cleared or set up
    // again.
    return it == names.end() ? nullptr : it->second.c_str();
}

uint8_t scanCodeKey(uint32_t scanCode) {
    // The static's constructor fills the table on the first call and not again.
    static BuiltInScanCodes builtIn;
    return scanCode < sizeof gScanCodes ? gScanCodes[scanCode] : 0;
}

const uint8_t* scanCodeTable() {
    // Called only for its side effect, so that the table is filled before its address is given
    // out.
    scanCodeKey(0);
    return gScanCodes;
}

void journalScanCodes() {
    scanCodeKey(0);
    // The flag is set only when the journal is on, so a call made while it is off does not use up
    // the single record.
    if (gScanCodesJournaled || jmode == kJournalOff) return;
    gScanCodesJournaled = true;
    WindowRecord(kJournalTagScanCodes).bytes(gScanCodes, int(sizeof gScanCodes));
}
