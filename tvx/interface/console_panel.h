#pragma once
// The drop-down console panel: it shows the game's console while open and,
// while closed, its newest lines as a strip at the top of the screen that
// fades one line a second (the last after two).
#include <cstdint>

#include "tvx/interface/game_host.h"
#include "tvx/interface/interface_item.h"

class v_Console;

class tvx_Console : public qx_InterfaceItem {
public:
    tvx_Console(tvx_GameHost* game, const char* name);

    // Called by the game's console toggle.
    void setClosed(bool closed);

    void end() override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    void setVisible(bool visible, bool recursive) override;
    void draw() override;
    // Key events of the window: a key's own event (no character) carries the
    // console's editing and browsing keys, a character event the text typed,
    // so that "&", "(", "!" and '"' type while the arrow and page keys browse.
    void onKey(uint32_t character, int32_t code) override;
    qx_InterfaceItem* getFocusTarget() override;

    bool closed() const { return closed_; }
    int32_t shownLines() const { return shownLines_; }
    int32_t maxLines() const { return maxLines_; }

private:
    // The console and a font whose bitmap is loaded.
    bool ready();

    tvx_GameHost* game_;
    v_Console* console_;
    bool closed_ = false;
    int32_t openRect_[4] = {0, 0, 0, 0};
    uint32_t seenLines_ = 0;
    int32_t maxLines_ = 4;
    int32_t shownLines_ = 4;
    u_Time lastTime_;
};
