#include "tvx/models/eighth_grid.h"

#include <cmath>

void snapToEighth(float v[3]) {
    for (int i = 0; i < 3; ++i) v[i] = float(std::floor(8.0 * double(v[i]) + 0.5) * 0.125);
}
