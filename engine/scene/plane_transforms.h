#pragma once
// Plane lists between a submesh's local space and world space by a
// Geometry's transform pair: forward (local to world) and reverse (world to
// local). Planes are {nx, ny, nz, d}; out may be in.

// World to local.
void transformPlanes(const float* forward, const float* reverse, const float* in, float* out, int count);
// Local to world.
void transformPlaneList(const float* forward, const float* reverse, const float* in, float* out, int count);
