#pragma once
// SDL's video subsystem, started on first use by the real window and GL
// forms and stopped at process exit.
namespace plat {

// False when SDL cannot reach a display.
bool sdlVideoStarted();

}  // namespace plat
