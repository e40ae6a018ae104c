#pragma once
// Whether a movement-command queue read back from what another wrote holds
// the same commands. Positions off the 1/8 grid travel as differences in
// single precision: each difference rounds at the magnitude of the largest
// position, and a position is its older neighbour's read back plus a
// difference, so the rounding adds up along the list.
#include <cmath>

#include "tvx/players/controller/move_command_queue.h"

inline bool sameCommands(const MoveCommandQueue& a, const MoveCommandQueue& b) {
    if (a.size() != b.size()) return false;
    float largest = 0;
    for (int i = 0; i < a.size(); ++i)
        for (float v : {a.at(i).vector.x, a.at(i).vector.y, a.at(i).vector.z}) largest = std::fmax(largest, std::fabs(v));
    for (int i = 0; i < a.size(); ++i) {
        const MoveCommand &x = a.at(i), &y = b.at(i);
        const float slack = float(i + 1) * 2.5e-7f * largest + 1e-5f;
        if (x.kind != y.kind || x.sequence != y.sequence || std::fabs(x.vector.x - y.vector.x) > slack ||
            std::fabs(x.vector.y - y.vector.y) > slack || std::fabs(x.vector.z - y.vector.z) > slack)
            return false;
    }
    return true;
}
