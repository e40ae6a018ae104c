#pragma once
// Linear and quadratic equations in doubles. The result is the number of
// roots written, or -1 when a quadratic has none. solveQuadratic is
// exported (vorn2/geometry.h): the game module solves with it.
#include "vorn2/geometry.h"

int solveLinear(double a, double b, double* x);
