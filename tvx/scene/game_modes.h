#pragma once
// The level's game modes: the names under "gamemode0" … "gamemode11" of the
// pack's "GAME.CFG", name n with the bit 1 << n. Rebuilt from the pack on
// every peer; "|"-separated lists of names become masks.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

class GameModes {
public:
    static constexpr int kMaxModes = 12;

    // Duplicates are reported to `errors` (the error stream by default).
    GameModes();
    explicit GameModes(std::ostream& errors);

    // OR of the listed names' bits; unknown names add nothing.
    uint32_t mask(const char* names) const;
    // The name's bit, 0 for a name the table does not hold.
    uint32_t bit(const char* name) const;
    // Enters a new name with its bit; an empty name is ignored and a name
    // already held keeps its bit, with a line on the error stream.
    void add(const char* name, uint32_t bit);
    void clear() { modes_.clear(); }

    // Empties the table and fills it from the "GAME.CFG" entry of the level
    // pack at `path`; a missing pack or entry leaves the table empty.
    void readPack(const char* path);

    const std::map<std::string, uint32_t>& entries() const { return modes_; }

private:
    std::ostream* errors_;
    std::map<std::string, uint32_t> modes_;
};
