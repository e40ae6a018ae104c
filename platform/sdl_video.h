#pragma once
// SDL's video subsystem, started on first use by the real window and GL
// forms. It stays up until the process ends: quitting it unloads the GL
// driver, whose remaining blocks the leak checker could then no longer
// place.
namespace plat {

// False when SDL cannot reach a display.
bool sdlVideoStarted();

}  // namespace plat
