#include "platform/x11_pointer.h"

#include <X11/Xlib.h>

namespace plat {
namespace {

Display* display() {
    static Display* opened = XOpenDisplay(nullptr);
    return opened;
}

}  // namespace

bool readX11PointerControl(int& numerator, int& denominator, int& threshold) {
    Display* d = display();
    if (!d) return false;
    XGetPointerControl(d, &numerator, &denominator, &threshold);
    return true;
}

bool writeX11PointerControl(int numerator, int denominator, int threshold) {
    Display* d = display();
    if (!d) return false;
    XChangePointerControl(d, True, True, numerator, denominator, threshold);
    XFlush(d);
    return true;
}

}  // namespace plat
