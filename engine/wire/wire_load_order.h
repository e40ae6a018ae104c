#pragma once
// The order in which a saved game's objects are made: an object's saved
// record resolves the references it holds when the object is made, so every
// object comes after the objects it names. Objects that name each other in
// a cycle cannot all come after one another; among them the save order is
// kept, so each still finds every one saved before it (the loader hands a
// member its record again once the rest are made).
#include <cstdint>
#include <vector>

// names[i]: the save indexes object i names (indexes outside the table and
// repeats allowed). The result holds every index once.
std::vector<int32_t> wire_loadOrder(const std::vector<std::vector<int32_t>>& names);
