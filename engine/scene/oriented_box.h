#pragma once
// Boxes: axis-aligned bounds of six floats (min x, y, z, max x, y, z) and
// oriented boxes given by a corner and three edge vectors, with the culling
// tests of the room and BSP code.

struct BoundingBox {
    float v[6];
    // Widens the box by the points, walked from the last to the first; the
    // caller starts the box at one of the points.
    static void addPoints(float* box, const float* points, int count);
};

struct OrientedBox {
    float c[3];
    float e[3][3];

    static OrientedBox fromBounds(const float* box);
    // The box's corners under the 3x4 transform.
    static OrientedBox fromTransformedBounds(const float* box, const float* transform);
    void transform(const float* transform);
    // True when every corner lies on or outside one of the planes.
    bool outsideAnyPlane(const float* planes, int count) const;
    // True when one of the three axes separates the two boxes; touching
    // counts as separated.
    bool separatedFromBounds(const float* box) const;
    void getBounds(float* box) const;

    // n·e summed over the edges whose projection is negative (sign bit set),
    // or over those that are not.
    float lowProjection(const float* n) const;
    float highProjection(const float* n) const;
};

void boundsOfTransformedBox(float* out, const float* box, const float* transform);
