#pragma once
// The normalisation cube map: a cube texture whose texels hold the unit
// direction through their centres, so that a lookup with any vector gives
// that vector normalised, packed as colour bytes.
#include <cstdint>
#include <vector>

class Pixmap;

// Replaces `faces` with six new BGR888 images of size x size (+X, -X, +Y,
// -Y, +Z, -Z), each direction component c stored as
// floor((c * 0.5 + 0.5) * 255 + 0.5), x in red, y in green, z in blue. The
// caller owns the images. False (and no images) for a size below 1 or one an
// image cannot hold.
bool buildNormalizationCubeMap(std::vector<Pixmap*>& faces, int32_t size);
