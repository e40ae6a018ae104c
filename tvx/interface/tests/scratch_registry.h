#pragma once
// The registry in a scratch folder of the test's own, and the null window
// form, for as long as the object lives: the window reads its display
// settings from there, never from the user's.
#include <cstdlib>
#include <string>

#include "platform/device_forms.h"
#include "tests/support/scratch_folder.h"

class ScratchRegistry {
public:
    ScratchRegistry() {
        const char* old = std::getenv("VORN_REGISTRY");
        had_ = old != nullptr;
        if (old) old_ = old;
        ::setenv("VORN_REGISTRY", folder_.path().c_str(), 1);
        plat::selectDeviceForm(plat::DeviceForm::null);
    }
    ~ScratchRegistry() {
        had_ ? ::setenv("VORN_REGISTRY", old_.c_str(), 1) : ::unsetenv("VORN_REGISTRY");
        plat::selectDeviceForm(plat::DeviceForm::automatic);
    }
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;

private:
    ScratchFolder folder_{"registry"};
    bool had_ = false;
    std::string old_;
};
