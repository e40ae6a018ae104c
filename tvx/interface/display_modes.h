#pragma once
// The display modes the game may switch to when it goes fullscreen: one
// list for the program, filled once at start-up.
#include <string>
#include <vector>

#include "platform/window.h"

void enumerateDisplayModes();
// Keeps the modes of more than 8 bits per pixel of the given ones.
void enumerateDisplayModes(const std::vector<plat::DisplayMode>& offered);
void clearDisplayModes();
const std::vector<plat::DisplayMode>& displayModes();
// Appends "WIDTHxHEIGHT" for each mode whose size differs from the mode
// before it.
void listDisplayModes(std::vector<std::string>& list);
// The mode nearest in width + height, the later one among equals; null for
// an empty list.
const plat::DisplayMode* nearestDisplayMode(int width, int height);
