/*
 * Builds the six faces by taking the direction through each texel's centre, normalising it and
 * packing it into bytes. Either all six images are handed over or none.
 */
#include "engine/render/normal_cube.h"

#include <cmath>

#include "engine/render/shared/pixmap.h"

namespace {

// The ends land exactly: -1 gives 0 and 1 gives 255, while 0 gives 128 because 127.5 is rounded
// up.
uint8_t packComponent(float c) { return uint8_t(std::floor((c * 0.5f + 0.5f) * 255.0f + 0.5f)); }

// The direction through texel (s, t) of a face, s and t in -1..1.
void faceDirection(int face, float s, float t, float out[3]) {
    switch (face) {
        case 0: out[0] = 1, out[1] = -t, out[2] = -s; break;
        case 1: out[0] = -1, out[1] = -t, out[2] = s; break;
        case 2: out[0] = s, out[1] = 1, out[2] = t; break;
        case 3: out[0] = s, out[1] = -1, out[2] = -t; break;
        case 4: out[0] = s, out[1] = -t, out[2] = 1; break;
        default: out[0] = -s, out[1] = -t, out[2] = -1; break;
    }
}

}  // namespace

bool buildNormalizationCubeMap(std::vector<Pixmap*>& faces, int32_t size) {
    faces.clear();
    if (size < 1) return false;
    for (int face = 0; face < 6; ++face) {
        auto* image = new Pixmap;
        if (!image->create(BGR888, size, size, 1, false)) {
            delete image;
            // The faces already finished are freed as well, so a failure part way leaves nothing
            // for the caller to own.
            for (Pixmap* made : faces) delete made;
            faces.clear();
            return false;
        }
        image->setFlags((image->flags() & ~0x280u) | 0x500u);
        image->selectLevel(0);
        uint8_t* data = image->levelData();
        for (int32_t j = 0; j < size; ++j) {
            // Samples at texel centres: a size of 4 gives -0.75, -0.25, 0.25 and 0.75, never the
            // edge itself.
            float t = float(2 * j + 1) / float(size) - 1.0f;
            for (int32_t i = 0; i < size; ++i) {
                float s = float(2 * i + 1) / float(size) - 1.0f;
                float d[3];
                faceDirection(face, s, t, d);
                float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                if (length > 0.0f)
                    for (float& c : d) c /= length;
                uint8_t* texel = data + size_t(i) * size_t(image->bytesPerPixel()) + size_t(j) * size_t(image->rowBytes());
                // BGR888 puts blue first, so z is written before y and x.
                texel[0] = packComponent(d[2]);
                texel[1] = packComponent(d[1]);
                texel[2] = packComponent(d[0]);
            }
        }
        faces.push_back(image);
    }
    return true;
}
