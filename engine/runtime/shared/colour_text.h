#pragma once
// Colour codes: "^" and a digit select a colour in console and log text.

// Writes `src` without its colour codes into `dst`, which may be `src`.
void removeColourCodes(char* dst, const char* src);
