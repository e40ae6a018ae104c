#pragma once
// A digest of a world's replicated state: what a newly joining peer would
// be sent of every live object, in the world's order. A recorded run and
// its playback that agree on it frame by frame agree on everything the
// world replicates.
#include <string>

class wire_World;

// The MD5 of each live object's type id and its main version's creation
// image (its creation record and every group of its fields), as 32 hex
// digits; `objects` counts the objects taken in.
std::string replicatedStateDigest(const wire_World& world, unsigned& objects);
