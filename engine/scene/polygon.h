#pragma once
// Polygons as arrays of 3-float vertices with a count.

double vec3dLengthSquared(const double* v);
// Newell normal, unnormalised; zero for count < 1.
void polygonNormal(float* out, const float* points, int count);
float polygonPlaneDistance(const float* normal, const float* points, int count);
// False (out holding the unnormalised sum) when the normal has length 0.
bool polygonUnitNormal(float* out, const float* points, int count);
// False when count < 3 or the polygon has no area.
bool polygonPlane(float* plane, const float* points, int count);
// Angle-sum test of the point against the polygon seen along the normal.
bool pointInPolygon(const float* points, int count, const float* point, const double* normal);
// The angle sum itself (about ±2π inside, about 0 outside).
double polygonAngleSum(const float* points, int count, const float* point, const double* normal);
