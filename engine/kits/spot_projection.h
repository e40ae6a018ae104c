#pragma once
// The texture projections of a light's filter. The cone angle is the light
// record's, the full opening in radians, held just below a half turn.
class Light;

// The projection that lays a spot light's filter over its cone: the axis
// onto the filter's centre, the cone's edge onto its border.
void spotFilterProjection(float coneAngle, float out[16]);

// Multiplies the current GL matrix by the map from a call's object space
// (`transform`, null: world space) to filter coordinates. A spot's cone as
// above; a point light (or none) puts `at`, the light in object space, at
// the unit cube's centre and its range at the cube's faces. A light
// without reach maps everything onto one point rather than dividing by zero.
void multLightFilterProjection(const Light* light, const float at[3], const float* transform);
