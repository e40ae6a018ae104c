#pragma once
// The level's damage types: names in order of first mention, each with the
// bit of its position (at most 32). Descriptions and scripts name them in
// "|"-separated lists; a name not seen before takes the next free bit.
#include <cstdint>
#include <string>
#include <vector>

class DamageTypes {
public:
    static constexpr size_t kMaxTypes = 32;
    static constexpr uint32_t kAllTypes = 0xFFFFFFFFu;

    // OR of every listed name's bit; a list that gives no bit at all (no
    // names, or only names that found no free bit) means every type.
    uint32_t mask(const char* names);
    // The name's bit, adding the name when it is new.
    uint32_t bit(const char* name);
    // Appends the name; 0 and a log line when all 32 bits are taken.
    uint32_t add(const char* name);
    // Whether the list's mask meets `mask`.
    bool has(const char* names, uint32_t mask);
    // Appends the names whose bits are in `mask` to `text`, "|" between;
    // "none" when the text is still empty.
    void names(uint32_t mask, std::string& text) const;

    const std::vector<std::string>& entries() const { return entries_; }

private:
    std::vector<std::string> entries_;
};
