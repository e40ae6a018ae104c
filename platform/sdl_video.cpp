#include "platform/sdl_video.h"

#include <SDL2/SDL.h>

namespace plat {
namespace {

struct SdlVideo {
    bool up = false;
    SdlVideo() {
        // The game's own key tables and window code handle these.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
};

}  // namespace

bool sdlVideoStarted() {
    static SdlVideo video;
    return video.up;
}

}  // namespace plat
