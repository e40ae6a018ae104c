#pragma once
// The two forms of the window system and of the GL driver, for the chooser.
#include "platform/gl_driver.h"
#include "platform/window.h"

namespace plat {

WindowSystem& nullWindowSystem();
WindowSystem& sdlWindowSystem();
GLDriver& nullGLDriver();
GLDriver& sdlGLDriver();

}  // namespace plat
