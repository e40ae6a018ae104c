#pragma once
// A digest of a world's replicated state: what a newly joining peer would
// be sent of every live object. A recorded run and
// its playback that agree on it frame by frame agree on everything the
// world replicates.
#include <string>
#include <vector>

class wire_World;

// The MD5 of each live object's type id and its main version's creation
// image (its creation record and every group of its fields), the objects
// in the order of their images, a reference as the place of the object it
// names in that order; as 32 hex digits; `objects` counts the objects
// taken in. Neither the world's slots nor the handles count: a saved game
// loaded by another process has the digest of the game saved.
std::string replicatedStateDigest(const wire_World& world, unsigned& objects);

// What the digest is made of, an entry per object taken in: its type id and
// the image's length as 4-byte words, then the image.
std::vector<std::string> replicatedStateImages(const wire_World& world);
