// The game's per-frame work: the server's and the client's frame steps,
// window input, mouse look, drawing with screenshots, and the display the
// framework creates.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/std_streams.h"
#include "tvx/interface/console_panel.h"
#include "tvx/interface/desktop.h"
#include "tvx/interface/display_modes.h"
#include "tvx/interface/key_names.h"
#include "tvx/models/camera_view.h"
#include "tvx/scene/level_scene.h"
#include "tvx/interface/qx_window.h"
#include "tvx/rules/state_digest.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/journal.h"
#include "vorn2/runtime.h"
#include "vorn2/sound.h"
#include "vorn2/wire_world.h"

namespace {

// Status bits of a connection that is up or only quiet.
constexpr uint32_t kConnectionOk = 0x4000000, kConnectionFailing = 0x8000000;
// The most a frame takes from standard input, and the longest console line
// kept from it (the rest of a longer line is dropped).
constexpr uint32_t kInputChunk = 1024;
constexpr size_t kInputLine = 1024;
// The key whose holding takes a screenshot while a journal plays back.
constexpr int32_t kScreenshotKey = 0x75;  // F6

}  // namespace

// ---- the server

void tvx_Game::acceptConnections() {
    step("acceptConnections");
    qx_Game::acceptConnections();
    receiveBufferCommands();
    if (!process_ && (!window() || !window()->isIconic())) processWindowInput();
    processAcknowledgements();
}

void tvx_Game::serverFrameEnd() {
    qx_Game::serverFrameEnd();
    // A recorded or replayed server says what its world holds at the end of
    // every frame, so that a playback is compared with its recording frame
    // by frame.
    if (jmode == kJournalOff) return;
    unsigned objects = 0;
    const std::string digest = replicatedStateDigest(*this, objects);
    slog("state %u %u %s", wire_World_getFrameCount(world()), objects, digest.c_str());
}

void tvx_Game::readStandardInput() {
    // Recorded every frame, so that a playback reads the same lines at the
    // same frames without touching the input.
    std::string chunk;
    if (journal::live()) {
        char buffer[kInputChunk];
        const long got = plat::readStandardInput(buffer, sizeof buffer);
        if (got > 0) chunk.assign(buffer, size_t(got));
    }
    journal::Item(kJournalTagConsoleInput).text(chunk, kInputChunk, "console input longer than 1024 bytes");
    for (char c : chunk) {
        if (c == '\n') {
            if (!inputLine_.empty() && inputLine_.back() == '\r') inputLine_.pop_back();
            const std::string line = std::move(inputLine_);
            inputLine_.clear();
            if (!line.empty()) executeCommand(line.c_str());
        } else if (inputLine_.size() < kInputLine) {
            inputLine_ += c;
        }
    }
}

// ---- the client

void tvx_Game::clientFrame() {
    qx_Game::clientFrame();
    fpsSeconds_ += frameSeconds();
    ++fpsFrames_;
    if (fpsSeconds_ >= 1.0) {
        framesPerSecond_ = int32_t(std::floor(fpsFrames_ + 0.5));
        fpsSeconds_ = 0.0;
        fpsFrames_ = 0;
    }
    if (fpsItem_) fpsItem_->setText(std::to_string(framesPerSecond_).c_str());
    receiveBufferCommands();
    if (!wire_World_isGamePaused(world()) && countdown_ > 0.0f) countdown_ -= wire_World_elapsedGame(world());
    processWindowInput();
    updateCameraMode();
}

void tvx_Game::processWindowInput() {
    if (server_) {
        if (window())
            for (KeyEvent e = window()->popKeyEvent(); e.character || e.code; e = window()->popKeyEvent()) {
                const bool taken = e.character ? console_.typeCharacter(char(e.character))
                                               : console_.onKey(v_ConsoleKey{e.code, true});
                if (!taken) break;
            }
        readStandardInput();
        return;
    }
    qx_Window* w = window();
    if (!w) return;
    const bool active = w->isActive();
    if (active != windowActive_) {
        windowActive_ = active;
        qx_SoundSystemRef* sound = *qx_SoundSystem_getSystem();
        if (active) {
            if (sound) qx_SoundSystem_windowGotFocus(sound);
        } else {
            if (sound) qx_SoundSystem_windowLostFocus(sound);
            clearActions();
            keyBindings_.release();
        }
    }
    clearActions();
    w->sampleMouse();
    ScreenPoint pointer;
    w->getPointerPosition(pointer);
    for (KeyEvent e = w->popKeyEvent(); e.character || e.code; e = w->popKeyEvent()) routeKeyEvent(e, pointer);
    if (qx_Desktop* desktop = interfaceRoot()) desktop->onPointer(pointer.x, pointer.y);
}

void tvx_Game::routeKeyEvent(const KeyEvent& e, const ScreenPoint& pointer) {
    qx_Desktop* desktop = interfaceRoot();
    qx_InterfaceItem* intro = findInterfaceItem("intro");
    const bool introShown = intro && intro->isShown();
    if (e.character == 0x60) {
        if (introShown && desktop) desktop->onKey(e.character, e.code);
        toggleConsole();
    } else if (e.character == 0x1b) {
        if (introShown && desktop) desktop->onKey(e.character, e.code);
        auto* panel = dynamic_cast<tvx_Console*>(findInterfaceItem("console"));
        if (!panel || (panel->isShown() && !panel->closed())) return;
        qx_InterfaceItem* menu = findInterfaceItem("mainmenu");
        if (menu && menu->isShown()) {
            uint32_t status = 0;
            if (serverConnectionStatus(status) && (status & (kConnectionOk | kConnectionFailing)) && hasScene())
                toggleMainMenu();
        } else {
            toggleMainMenu();
        }
    } else if (desktop) {
        switch (e.code) {
            case kKeyMouseMoved: desktop->onMouseMove(pointer.x, pointer.y); break;
            case kKeyMouseLeft: desktop->onLeftDown(pointer.x, pointer.y); break;
            case kKeyLeftReleased: desktop->onLeftUp(pointer.x, pointer.y); break;
            case kKeyMouseRight: desktop->onRightDown(pointer.x, pointer.y); break;
            case kKeyRightReleased: desktop->onRightUp(pointer.x, pointer.y); break;
            case kKeyMouseMiddle: desktop->onMiddleDown(pointer.x, pointer.y); break;
            case kKeyMiddleReleased: desktop->onMiddleUp(pointer.x, pointer.y); break;
            default: desktop->onKey(e.character, e.code); break;
        }
    }
}

void tvx_Game::handleViewportInput(int32_t dx, int32_t dy) {
    runKeyBindings();
    if (!window() || !settings_.mouselook) return;
    const float s = mouseScale_;
    const float vertical = settings_.mousevert * s * 0.01f;
    const float horizontal = float(settings_.mousehorz * s * 0.01f);
    if (settings_.invertmouse) dy = -dy;
    if (dy < 0)
        actions_[kActionLookUp].amount += float(-dy) * vertical;
    else
        actions_[kActionLookDown].amount += float(dy) * vertical;
    if (dx < 0)
        actions_[kActionLookLeft].amount += float(-dx) * horizontal;
    else
        actions_[kActionLookRight].amount += float(dx) * horizontal;
}

// ---- drawing

void tvx_Game::draw() {
    // The engine saves a frame only while it is drawn: the screenshot is
    // taken by the frame's last drawing step, before the frame ends.
    screenshotDue_ = false;
    if (client_) {
        bool f6 = false;
        // Read from the keyboard itself, outside the journal, and only where
        // a window exists to have the key.
        if (journal::playing() && window()) f6 = window()->isKeyHeld(kScreenshotKey);
        screenshotDue_ = screenshotRequested_ || f6;
    }
    qx_Game::draw();
    screenshotDue_ = false;
    if (window() && window()->displayChanged()) {
        window()->clearDisplayChanged();
        Engine_set(Engine_GetEngine(), 12, double(settings_.vsync));
    }
}

void tvx_Game::takeScreenshot() {
    if (!screenshotDue_) return;
    screenshotDue_ = false;
    screenshotRequested_ = false;
    const std::string file = "vorn2" + std::to_string(screenshotCounter_) + ".bmp";
    ++screenshotCounter_;
    Engine_saveFrame(Engine_GetEngine(), file.c_str());
    if (!journal::playing()) slog("%s", messageWithName(getMessageText("MSG_SCREENSHOT_IN"), file.c_str()).c_str());
}

void tvx_Game::drawWithoutScene() {
    EngineRef* engine = Engine_GetEngine();
    if (!interfaceView() || !Engine_beginFrame(engine, double(gameClock().sample()) * gameClock().secondsPerTick, true)) return;
    Engine_selectPrimitive(engine, 2);
    Engine_selectCamera(engine, interfaceView()->getEngineCamera());
    Engine_disable(engine, 1);
    if (interfaceRoot()) interfaceRoot()->draw();
    Engine_freeAllVertices(engine);
    Engine_enable(engine, 1);
    takeScreenshot();
    Engine_endFrame(engine);
}

void tvx_Game::drawOverlay() {
    EngineRef* engine = Engine_GetEngine();
    if (interfaceView()) {
        Engine_disable(engine, 1);
        Engine_selectPrimitive(engine, 2);
        Engine_selectCamera(engine, interfaceView()->getEngineCamera());
        drawScreenOverlays();
        if (interfaceRoot()) interfaceRoot()->draw();
        Engine_freeAllVertices(engine);
        Engine_enable(engine, 1);
    }
    takeScreenshot();
}

// ---- a newly received scene

void tvx_Game::populateScene() {
    step("populateScene");
    qx_Game::populateScene();
    qx_Scene* scene = getScene();
    if (!client_ || !scene) return;
    scene->resetObjects();
    scene->startSceneSounds();
    if (auto* level = dynamic_cast<tvx_Scene*>(scene)) level->startAmbientSounds();
    populatePending_ = false;
    attachInterfaceItem("viewport");
    showInterfaceItem("viewport");
    if (rules_) rules_->onScenePopulated();
}

bool tvx_Game::createDisplay(int width, int height, int flags) {
    if (server_) return qx_Game::createDisplay(480, 240, flags);
    (void)width;
    (void)height;
    // The settings may name any size: it is held within the smallest window
    // the interface lays out and the largest mode the display offers.
    int w = std::max(displayWidth_, 320), h = std::max(displayHeight_, 240);
    int widest = 0, tallest = 0;
    for (const plat::DisplayMode& m : displayModes())
        if (int64_t(m.width) * m.height > int64_t(widest) * tallest) widest = m.width, tallest = m.height;
    if (widest > 0) w = std::min(w, widest), h = std::min(h, tallest);
    int displayFlags = 0;
    if (settings_.fullscreen) {
        displayFlags = 0x04;
        if (settings_.colordepth == 1) displayFlags |= 0x10;
        if (settings_.colordepth == 2) displayFlags |= 0x20;
    }
    return qx_Game::createDisplay(w, h, displayFlags);
}
