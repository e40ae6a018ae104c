#pragma once
// The two sets of position quantisers of effect spawns, built when the
// library loads: whole units, or eighths for types with high_res_pos. Index
// 0 the first free-standing position of a batch, 1 the position of a single
// attached entry, 2 further free-standing positions as offsets from the
// first, 3 the positions of the entries of an attached batch.
#include "tvx/framework/vector_quantiser.h"

const VectorQuantiser& effectQuantiser(bool eighths, int index);
