// The game's console: its command lists by role, the lines that run on
// behalf of a player, settings files, key bindings and the settings whose
// setters do more than store.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "engine/runtime/shared/text_compare.h"
#include "platform/files.h"
#include "tvx/interface/qx_window.h"
#include "tvx/rules/console/console_commands.h"
#include "tvx/rules/console/settings_files.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/journal.h"
#include "vorn2/runtime.h"
#include "vorn2/script.h"

namespace {

// Settings files that run each other stop here.
constexpr size_t kSettingsNesting = 8;

}  // namespace

// ---- command lists and lines

void tvx_Game::installCommandLists() {
    console_.addCommandList(alwaysCommands());
    if (client_) {
        console_.addCommandList(clientCommands());
        console_.addCommandList(clientForwardedCommands());
    }
    if (server_) {
        console_.addCommandList(serverCommands());
        console_.addCommandList(serverCheckedCommands());
    }
}

void tvx_Game::executeCommand(const char* line) { executeCommandFrom(line, nullptr); }

bool tvx_Game::executeCommandFrom(const char* line, wire_Observer* sender) {
    wire_Observer* outer = std::exchange(commandSender_, sender);
    const bool ok = line && console_.execute(line, 0);
    commandSender_ = outer;
    return ok;
}

bool tvx_Game::setCommandText(const char* name, const char* text) { return console_.executeArgs(name, text, 0); }

bool tvx_Game::setCommandNumber(const char* name, float number) { return console_.executeValue(name, number); }

void tvx_Game::runScriptFunction(const char* name) {
    v_ScriptThread** thread = v_ScriptKernel_newThread();
    if (!thread) return;
    v_ScriptKernel_callMethod(*thread, this, name, 0, nullptr);
    // A thread that waits goes on in the kernel, which holds it.
    u_Refcount_deref(*thread);
}

// ---- settings files

void tvx_Game::openSettings(const char* name) {
    std::string path;
    if (!settingsFilePath(name, path)) return;
    config_ = std::make_unique<tvx_Config>(path);
    if (client_)
        for (const char* key : kClientSettingsKeys) config_->addKey(key);
    else
        for (const char* key : kServerSettingsKeys) config_->addKey(key);
    config_->load();
}

void tvx_Game::preExecSettings(const char* name) {
    std::string path;
    if (!client_ || !name || !*name || !settingsFilePath(name, path)) return;
    SettingsLines file(path);
    for (std::string line; file.next(line);) {
        size_t nameStart, nameLength, argumentStart, argumentLength;
        if (!file.playing() &&
            (!splitCommandLine(line.c_str(), nameStart, nameLength, argumentStart, argumentLength) ||
             !isPreSetting(line.substr(nameStart, nameLength).c_str())))
            continue;
        file.take(line);
        console_.execute(line.c_str(), 0);
    }
}

bool tvx_Game::execSettings(const char* name) {
    if (!name || !*name) {
        slog("%s", getMessageText("MSG_EMPTY_FILENAME"));
        return false;
    }
    std::string path;
    if (!settingsFilePath(name, path)) return false;
    // A file that runs itself, directly or through others, would run without
    // end (or, running itself twice, for ever longer).
    for (const std::string& running : settingsRunning_)
        if (textCompareNoCase(running.c_str(), path.c_str()) == 0) {
            slog("^1Settings file %s not run: it is running already", name);
            return false;
        }
    if (settingsRunning_.size() >= kSettingsNesting) {
        slog("^1Settings file %s not run: settings files run %zu deep", name, kSettingsNesting);
        return false;
    }
    SettingsLines file(path);
    if (!file.found()) return false;
    settingsRunning_.push_back(path);
    // Each line runs as the line that ran the file did: the operator's own
    // files with full rights, one a player reached with that player's.
    for (std::string line; file.next(line);) {
        file.take(line);
        console_.execute(line.c_str(), 0);
    }
    settingsRunning_.pop_back();
    return true;
}

bool tvx_Game::saveSettings(const char* name) {
    if (journal::playing() || !config_) return false;
    std::string path;
    if (!name || !*name)
        path = config_->fileName();
    else if (!settingsFilePath(name, path))
        return false;
    std::string text;
    if (client_) keyBindings_.writeBindLines(text);
    config_->save(console_, {{"password", settings_.password}, {"adminpassword", settings_.adminpassword}}, text);
    plat::makeFolder("settings");
    return writeSettingsFile(path, text);
}

// ---- key bindings

bool tvx_Game::bindKey(const char* text) { return keyBindings_.bind(text); }

const char* tvx_Game::getKeyForCommand(const char* command) { return keyBindings_.keyForCommand(command); }

void tvx_Game::setKeyBindingSkip(int32_t code, int32_t count) { keyBindings_.setSkip(code, count); }

void tvx_Game::runKeyBindings() {
    if (!window()) return;
    keyBindings_.run([](void* game, int32_t key) { return static_cast<tvx_Game*>(game)->window()->isKeyDown(key); },
                     [](void* game, const char* line) { static_cast<tvx_Game*>(game)->executeCommand(line); },
                     this);
}

// ---- settings with setters of their own

bool tvx_Game::setDriver(const char* name) {
    if (!name || textCompareNoCase(name, settings_.driver.c_str()) == 0) return true;
    // Only the system's OpenGL: a settings file must not make the game load
    // a library of its choosing.
    if (textCompareNoCase(name, "opengl32") != 0 && textCompareNoCase(name, "opengl32.dll") != 0) {
        slog("^1driver: %.64s is not an OpenGL driver of this system", name);
        return false;
    }
    settings_.driver = name;
    return true;
}

bool tvx_Game::setResolution(const char* text) {
    if (!text || !*text) return false;
    if (textCompareNoCase(text, settings_.res.c_str()) == 0) return true;
    settings_.res = text;
    int width = 640, height = 480;
    std::sscanf(text, "%dx%d", &width, &height);
    setDisplaySize(width, height);
    return true;
}

bool tvx_Game::setPlayerName(const char* name) {
    settings_.playername.assign(name, std::min<size_t>(std::strlen(name), 32));
    return true;
}

bool tvx_Game::setPlayerModel(const char* name) {
    settings_.playermodel = name;
    return true;
}
