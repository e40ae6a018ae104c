/*
 * Turns lists of damage type names into bit masks and back, where a lookup can also write: mask()
 * and has() pass their names through bit(), and bit() hands a name it can't find to add().
 */
#include "tvx/scene/damage_types.h"

#include "tvx/framework/tokeniser.h"
#include "vorn2/runtime.h"

namespace {

// Unsigned, so that the last entry's bit 31 is made without overflow.
uint32_t bitOf(size_t index) { return uint32_t(1) << index; }

}  // namespace

uint32_t DamageTypes::mask(const char* names) {
    const Tokeniser tokens(RefString(names ? names : ""), RefString("|"));
    uint32_t result = 0;
    for (int32_t i = 0; i < tokens.count(); ++i) result |= bit(tokens.getToken(i).c_str());
    // In an empty table the list "fire|ice" takes the bits 1 and 2 and gives 3, while a full table
    // that holds none of the listed names gives 0 here and so 0xFFFFFFFF.
    return result ? result : kAllTypes;
}

uint32_t DamageTypes::bit(const char* name) {
    const std::string key = name ? name : "";
    for (size_t i = 0; i < entries_.size() && i < kMaxTypes; ++i)
        if (entries_[i] == key) return bitOf(i);
    return add(key.c_str());
}

uint32_t DamageTypes::add(const char* name) {
    if (entries_.size() >= kMaxTypes) {
        slog("Max number of damage types already reached");
        return 0;
    }
    entries_.emplace_back(name ? name : "");
    return bitOf(entries_.size() - 1);
}

bool DamageTypes::has(const char* names, uint32_t mask) { return (this->mask(names) & mask) != 0; }

void DamageTypes::names(uint32_t mask, std::string& text) const {
    for (size_t i = 0; i < entries_.size() && i < kMaxTypes; ++i) {
        if (!(mask & bitOf(i))) continue;
        if (!text.empty()) text += '|';
        text += entries_[i];
    }
    if (text.empty()) text = "none";
}
