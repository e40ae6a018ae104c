#pragma once
// The texture projection that lays a spot light's filter over its cone: the
// axis onto the filter's centre, the cone's edge onto its border. The cone
// angle is the light record's, the full opening in radians, held just below
// a half turn.
void spotFilterProjection(float coneAngle, float out[16]);
