#pragma once
// The script functions of waypoint texts. Every waypoint of one text shares
// the function compiled from it: a text is compiled once, however many
// models carry it, and its function goes when its last waypoint does. The
// names are serial, so no two texts ever share one.
#include <cstdint>

namespace waypoint_scripts {

// "void NAME(HANDLE joint) { text }" compiled through the game's compiler
// under the label. True when the caller now holds the text (it must
// release it); `function` is the function's name, or null when the text
// does not compile (a failed text is not compiled again while a waypoint
// still holds it). Without a text or a game nothing is held.
bool acquire(const char* text, const char* label, const char*& function);
// One holder of the text lets go.
void release(const char* text);
// Functions held now, for diagnostics and tests.
int32_t liveCount();

}  // namespace waypoint_scripts
