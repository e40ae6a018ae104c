// Picks the window system and GL driver of the chosen device form.
#include "platform/device_forms.h"
#include "platform/window_forms.h"

namespace plat {

WindowSystem& windowSystem() {
    return deviceForm() == DeviceForm::real ? sdlWindowSystem() : nullWindowSystem();
}

GLDriver& glDriver() { return deviceForm() == DeviceForm::real ? sdlGLDriver() : nullGLDriver(); }

}  // namespace plat
