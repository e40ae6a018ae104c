#pragma once
// A material drawn over a rectangle through the engine's immediate mode:
// its own size unless one is given, texture coordinates as fractions of the
// material's size.
#include <cstdint>

#include "vorn2/engine.h"

void drawMaterialRect(bool sizeGiven, MaterialRef* material, int32_t x, int32_t y, int32_t width, int32_t height,
                      float depth, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, float textureLeft,
                      float textureTop, float textureRight, float textureBottom);
