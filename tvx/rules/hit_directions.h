#pragma once
// Where a hit comes from and what it strikes: direction masks of six
// directions and "none" (the letters f l r u d b n for the bits 1 to 64),
// read from and written as text joined by "|", the direction bit of a hit,
// and the numbers of the body parts that armour covers.
#include <cstdint>
#include <string>

#include "tvx/framework/vec3.h"

enum : uint8_t {
    kHitFront = 1,
    kHitLeft = 2,
    kHitRight = 4,
    kHitUp = 8,
    kHitDown = 16,
    kHitBack = 32,
    kHitNone = 64,
};

// Unknown letters add nothing; a text with no known letter means every
// direction (255).
uint8_t parseDirectionMask(const char* text);
// Appends the letters of the low 8 bits to `out`, "none" for none.
void directionMaskToString(uint32_t mask, std::string& out);
// The bit of the axis direction the hit direction lies closest to; ties go
// to the earlier of forward, right, up, back, left, down.
uint8_t classifyHitDirection(const vec3& direction, const vec3& forward, const vec3& right, const vec3& up);
// "body" 0, "head" 1, "left leg" 2, "right leg" 3, "left arm" 4,
// "right arm" 5, in any case; -1 for anything else.
int32_t parseBodyPart(const char* name);
