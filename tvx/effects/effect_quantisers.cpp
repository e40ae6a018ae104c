#include "tvx/effects/effect_quantisers.h"

namespace {

const VectorQuantiser kUnitGrid[4] = {
    VectorQuantiser(11, 13, 16, false),
    VectorQuantiser(5, 8, 13, false),
    VectorQuantiser(5, 9, 12, false),
    VectorQuantiser(5, 8, 13, false),
};

const VectorQuantiser kEighthGrid[4] = {
    VectorQuantiser(13, 16, 18, true),
    VectorQuantiser(8, 11, 16, true),
    VectorQuantiser(8, 12, 15, true),
    VectorQuantiser(8, 11, 16, true),
};

}  // namespace

const VectorQuantiser& effectQuantiser(bool eighths, int index) {
    const int i = index & 3;
    return eighths ? kEighthGrid[i] : kUnitGrid[i];
}
