#pragma once
// Which form of each device the process runs with: the real one (SDL2 window,
// GL context, audio) or the null one (no display, no sound), as a dedicated
// server and the CPU-only tests need. The choice is made once at start-up.
namespace plat {

enum class DeviceForm { automatic, real, null };

// Chooses the form; call it before a device is opened (devices already open
// keep their form). `automatic` reads the environment variable
// "VORN_DEVICES" ("null" or "sdl") and otherwise picks the null form when no
// display server is named (neither DISPLAY nor WAYLAND_DISPLAY).
void selectDeviceForm(DeviceForm form);

// The form in use; the first call settles an automatic choice.
DeviceForm deviceForm();

}  // namespace plat
