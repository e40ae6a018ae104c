#pragma once
// The damage code's level, loaded in the server game the rules' tests use:
// the tests' fixture and the benchmarks build on it.
#include "tvx/rules/tests/server_level_game.h"

namespace combat_level {

using LevelGame = ServerLevelGame;

// One hall from -4000 to 4000 on every axis, open but for a wall between
// x = 50 and x = 60 with a gap between y = 20 and y = 40: solid hulls for
// rays, and the same two boxes in the collision map for moving bounds,
// which the level's one map section (over sub-mesh 0) holds.
inline const char* kWalledHall =
    "submesh 0 0 0\n"
    "room hall submesh 0 box -4000 -4000 -4000 4000 4000 4000\n"
    "bsp 0\n"
    "  plane 1 0 0 -50\n"
    "  plane 1 0 0 -60\n"
    "  plane 0 1 0 -20\n"
    "  plane 0 1 0 -40\n"
    "  node 0 plane 0 front node 1 back hull 0\n"
    "  node 1 plane 1 front hull 1 back node 2\n"
    "  node 2 plane 2 front node 3 back hull 2\n"
    "  node 3 plane 3 front hull 3 back hull 4\n"
    "  hull 2 flags 0x04\n"
    "  hull 3 flags 0x04\n"
    "end\n"
    "collision 0 fixed\n"
    "bound low\n"
    "  box 50 -4000 -4000 60 20 4000\n"
    "bound high\n"
    "  box 50 40 -4000 60 4000 4000\n"
    "group low high\n"
    "group low high\n"
    "group low high\n"
    "group low high\n"
    "group low high\n"
    "end\n"
    "joints\njoint root\njoint hall kind 20 flags 0 data 0 0 0\nend\n";

// The hall's two wall boxes (least x, y, z, then greatest).
inline constexpr float kWallBoxes[2][6] = {{50, -4000, -4000, 60, 20, 4000}, {50, 40, -4000, 60, 4000, 4000}};

}  // namespace combat_level
