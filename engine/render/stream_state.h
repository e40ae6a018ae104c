#pragma once
// The immediate-mode stream and current draw, as handed to a material with
// each triangle flush and read by the render kits.
#include <cstdint>

struct r_StreamState {
    uint8_t vertexColours = 1;
    uint8_t fogOn = 0;
    uint8_t noArrayLocking = 0;
    // The camera's forward and reverse 3x4 transforms (12 floats each).
    const float* cameraForward = nullptr;
    const float* cameraReverse = nullptr;
    // The object transform of the current draw (3x4), or null.
    const float* objectTransform = nullptr;
    uint32_t counters[2] = {0, 0};
    float frameTime = 0.0f;
    float objectTime = 0.0f;
    uint32_t vertexCount = 0;
    const float* positions = nullptr;  // x, y, z, 0 per vertex: 16-byte stride
    uint32_t positionType = 0x1406;    // GL_FLOAT
    const float* texCoords0 = nullptr;
    const float* texCoords1 = nullptr;
    const float* normals = nullptr;    // never set by the immediate-mode stream
    const uint8_t* colours = nullptr;  // r, g, b, a per vertex, or null
    uint8_t defaultColour[4] = {255, 255, 255, 255};
    float fogStart = 0.0f;
    float fogEnd = 1.0f;
    uint8_t fogColour[4] = {0, 0, 0, 0};
    // Scratch marks of the drawing material and kit.
    uint8_t multiPass = 0;
    uint8_t arraysLocked = 0;
    uint8_t depthWritten = 0;
    float materialTime = 0.0f;
};
