#pragma once
// Game folders "demogame", as the demo's folder script builds them, each
// under a root of its own in one scratch folder (a run writes into the
// folder under its working directory), and the launcher run in one.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/device_forms.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/tests/peer_waits.h"

struct DemoFolders {
    explicit DemoFolders(const char* name) : scratch(name) {}
    // The folder under `root`.
    bool build(const std::string& root) const {
        const std::string folder = scratch.path() + "/" + root + "/demogame";
        std::filesystem::create_directories(folder);
        const std::string command = "bash " + std::string(VORN_SOURCE_DIR) + "/tools/demo-tvx/make-folder.sh " +
                                    VORN_BIN_DIR + " " + VORN_GAME_DIR + "/render " + folder + " >/dev/null";
        return std::system(command.c_str()) == 0;
    }
    bool start(const std::string& root, const std::string& arguments, plat::Process& child) const {
        const std::string saved = plat::currentDirectory();
        plat::setCurrentDirectory((scratch.path() + "/" + root).c_str());
        const std::string command = std::string(VORN_BIN_DIR) + "/run " + arguments;
        const int started = plat::startProcess(command.c_str(), child);
        plat::setCurrentDirectory(saved.c_str());
        return started == 0;
    }
    std::string path(const std::string& root, const std::string& name) const {
        return scratch.path() + "/" + root + "/demogame/" + name;
    }
    std::string file(const std::string& root, const std::string& name) const { return readText(path(root, name)); }
    // Waits for the line in a run's trace, on the run's own pace.
    bool waitFor(const std::string& root, const std::string& name, const std::string& line) const {
        return waitForLine(path(root, name), line);
    }

    ScratchFolder scratch;
};

// Whether a window can open; the demo's sound goes to SDL's silent driver.
inline bool hasDisplay() {
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    return plat::deviceForm() == plat::DeviceForm::real;
}
