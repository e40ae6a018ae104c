#include "tvx/framework/transform.h"

// Spelt out, so that both are constant-initialised before any other code
// of the module runs.
const Transform Transform::kIdentity{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}};
const TransformPair TransformPair::kIdentity{{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}},
                                             {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}}};
