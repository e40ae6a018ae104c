#pragma once
// Linear and quadratic equations in doubles. The result is the number of
// roots written, or -1 when a quadratic has none.

int solveLinear(double a, double b, double* x);
int solveQuadratic(double a, double b, double c, double* x);
