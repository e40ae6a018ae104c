#pragma once
// Screenshots as 24-bit bitmaps.
#include <cstdint>

class GenericIO;

// Fills `bgrRows` with height rows of width × 3 bytes (blue, green, red),
// tightly packed, bottom row first: the render core reads its framebuffer.
using ViewportReader = void (*)(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bgrRows,
                                void* context);

// Writes the viewport rectangle as a plain 24-bit bitmap, bottom row first.
bool writeViewportBMP(GenericIO& stream, int32_t x, int32_t y, int32_t width, int32_t height,
                      ViewportReader readPixels, void* context);
