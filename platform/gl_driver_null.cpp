// The null form of the GL driver: no library, no context.
#include "platform/device_forms.h"
#include "platform/window_forms.h"

namespace plat {
namespace {

class NullGLDriver : public GLDriver {
public:
    DeviceForm form() const override { return DeviceForm::null; }
    bool loadLibrary(const char*) override { return false; }
    void unloadLibrary() override {}
    void* procAddress(const char*) override { return nullptr; }
    int choosePixelFormat(Window*) override { return 0; }
    int describePixelFormat(Window*, int, PixelFormatInfo& info) override {
        // Clearing the record first means a caller that ignores the 0 reads zeros and not what an
        // earlier call left there.
        info = PixelFormatInfo{};
        return 0;
    }
    GLContext createContext(Window*) override { return nullptr; }
    bool makeCurrent(Window*, GLContext) override { return false; }
    void deleteContext(GLContext) override {}
    void swapBuffers(Window*) override {}
    bool setSwapInterval(int) override { return false; }
};

}  // namespace

GLDriver& nullGLDriver() {
    // Made at the first call and kept until the program ends, so the reference stays valid and
    // callers must not delete it.
    static NullGLDriver driver;
    return driver;
}

}  // namespace plat
