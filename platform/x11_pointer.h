#pragma once
// The X server's pointer control (a speed-up ratio and the threshold past
// which it applies), on a connection of our own to the display SDL uses,
// kept for the process. False without a display.
namespace plat {

bool readX11PointerControl(int& numerator, int& denominator, int& threshold);
bool writeX11PointerControl(int numerator, int denominator, int threshold);

}  // namespace plat
