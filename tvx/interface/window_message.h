#pragma once
// The messages a game window handles, as the platform's events become
// them: one event may make several (a resize is first a sizing, then a
// size; focus is an application and a window activation).
#include <cstdint>
#include <vector>

#include "platform/window.h"

enum class WindowMessageKind : uint8_t {
    create,          // rect: the new client rectangle on the screen
    paint,
    close,           // the close box
    endSession,      // the platform asks the program to end
    move,            // x, y: the client area's new corner
    size,            // x, y: the new client size; on: minimised
    activate,        // on: activated; minimised: activated while minimised
    activateApp,     // on: the program came to the front
    sizing,          // rect: the client rectangle the user dragged to
    displayChanged,
    hitTest,         // on: the pointer is over the client area
    systemCommand,   // key: the command
    keyDown,         // key: virtual key; scanCode; repeat
    keyUp,
    character,       // character
    systemKeyDown,
    systemKeyUp,
    systemCharacter,
    mouseMove,       // x, y: client position
    buttonDown,      // key: 1 left, 2 right, 4 middle; x, y
    buttonUp,
    wheel,           // y: the wheel's delta, 120 per notch
};

// System commands.
constexpr uint32_t kCommandMaximize = 0xF030;
constexpr uint32_t kCommandClose = 0xF060;
constexpr uint32_t kCommandKeyMenu = 0xF100;

struct WindowMessage {
    WindowMessageKind kind = WindowMessageKind::paint;
    uint32_t key = 0;
    uint32_t scanCode = 0;
    bool repeat = false;
    bool on = false;
    bool minimised = false;
    uint32_t character = 0;
    int32_t x = 0, y = 0;
    plat::ScreenRect rect;
};

// The messages of one platform event for its window.
void messagesOf(const plat::WindowEvent& event, const plat::Window* window, std::vector<WindowMessage>& out);
