/*
 * Keeps the requested device form and the settled one apart, so that the environment is consulted
 * on first use and the answer then stays until selectDeviceForm is called again.
 */
#include "platform/device_forms.h"

#include <cstdlib>
#include <cstring>

namespace plat {
namespace {

DeviceForm gRequested = DeviceForm::automatic;
// Here `automatic` means not settled yet; settle itself returns only real or null.
DeviceForm gSettled = DeviceForm::automatic;

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// An explicit request wins over VORN_DEVICES, which wins over the display variables. An
// unrecognised value falls through to the display test.
DeviceForm settle(DeviceForm requested) {
    if (requested != DeviceForm::automatic) return requested;
    if (const char* choice = std::getenv("VORN_DEVICES")) {
        if (std::strcmp(choice, "null") == 0) return DeviceForm::null;
        if (std::strcmp(choice, "sdl") == 0) return DeviceForm::real;
    }
    return named("DISPLAY") || named("WAYLAND_DISPLAY") ? DeviceForm::real : DeviceForm::null;
}

}  // namespace

void selectDeviceForm(DeviceForm form) {
    gRequested = form;
    gSettled = DeviceForm::automatic;
}

DeviceForm deviceForm() {
    if (gSettled == DeviceForm::automatic) gSettled = settle(gRequested);
    return gSettled;
}

}  // namespace plat
