#pragma once
// The game window of the framework's game object: titled after the game,
// its painting, sizing and resizing handed to the game.
#include "tvx/interface/aw_window.h"

class qx_Game;

class qx_Window : public AWWindow {
public:
    // The game is not owned; it outlives its window.
    explicit qx_Window(qx_Game* game);

    void onPaint() override;
    void snapClientRect(plat::ScreenRect& rect) override;
    void onResize(int width, int height) override;

    qx_Game* game() const { return game_; }

private:
    qx_Game* game_;
};
