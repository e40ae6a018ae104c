#pragma once
// The game module's cubic-equation solver and a measure of how closely two
// doubles agree.

// a·x³ + b·x² + c·x + d = 0: the number of real roots written (1 or 3).
// With a = 0 the quadratic solver's answer: up to 2 roots, 0 for a
// constant, -1 when a quadratic has none.
int solveCubic(double a, double b, double c, double d, double* roots);

// About the number of leading bits in which a and b agree: 32767 when they
// are equal, 0 when either is 0.
int bitsOfAgreement(double a, double b);
