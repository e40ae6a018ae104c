#include "tvx/rules/tvx_game.h"

#include <cstdio>

#include "tvx/framework/config_data.h"
#include "tvx/interface/game_huds.h"
#include "tvx/interface/interface_item.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_private_player.h"
#include "vorn2/wire_observer.h"
#include "vorn2/wire_world.h"

namespace {

tvx_Game::StepWatcher gStepWatcher = nullptr;
// The live game object made last: the current game is nearly always it,
// and knowing it spares a cast on every call of get().
tvx_Game* gLastMade = nullptr;

// The game's options, in the order of their summary.
struct GameOption {
    const char *longName, *type, *help, *defaultValue;
};
constexpr GameOption kGameOptions[] = {
    {"playername", "s", "Player Name", ""},
    {"password", "s", "Password", ""},
    {"playermodel", "s", "Player Model", ""},
    {"load", "s", "Load External Config File", ""},
    // Accepted so that command lines that give them still start; the game
    // does not read them.
    {"connect", "s", "Host to Connect to", ""},
    {"rules", "f", "Rules to load", ""},
    {"gamemode", "f", "Game mode to play", ""},
    {"makestock", "b", "", ""},
    {"gamespyoff", "b", "", "0"},
};

}  // namespace

void addGameOptions(OptionParser& parser) {
    for (const GameOption& o : kGameOptions) parser.addOption("", o.longName, o.type, o.help, o.defaultValue);
}

tvx_Game::tvx_Game() {
    settings_.packetrate = wire_Observer_getPacketRate(nullptr);
    settings_.packetsize = wire_Observer_getPacketSize(nullptr);
    addGameOptions(options());
    setHost(kLoopbackHost);
    settings_.playermodel = "player";
    settings_.playername = "player";
    settings_.driver = "opengl32";
    settings_.localurl = std::string("@local::") + kLoopbackHost;
    settings_.res = "640x480";
    setMessageServices(&services_);
    gLastMade = this;
}

tvx_Game::~tvx_Game() {
    if (gLastMade == this) gLastMade = nullptr;
    if (fpsItem_) fpsItem_->deref();
    releaseHuds();
}

tvx_Game* tvx_Game::get() {
    qx_Game* game = qx_Game::getGame();
    if (game && game == gLastMade) return gLastMade;
    return dynamic_cast<tvx_Game*>(game);
}

void tvx_Game::setStepWatcher(StepWatcher watcher) { gStepWatcher = watcher; }

void tvx_Game::step(const char* name) {
    if (gStepWatcher) gStepWatcher(name);
}

bool tvx_Game::init(const char* parameters) {
    if (!qx_Game::init(parameters)) {
        // What the framework's construction made goes again, so that a
        // failed start leaves nothing behind.
        if (frameworkConstructed_) uninit();
        return false;
    }
    ConfigData::setRootKey("Vesk Software", gameName().c_str());
    return true;
}

int tvx_Game::run() { return qx_Game::run(); }

void tvx_Game::ageObjects() {
    if (rules_ && !wire_World_isGamePaused(world())) {
        const float dt = wire_World_elapsedGame(world());
        if (server_)
            rules_->update(dt);
        else
            rules_->clientUpdate(dt);
    }
    qx_Game::ageObjects();
}

bool tvx_Game::setHost(const char* host) {
    if (!host || !*host) return false;
    settings_.host = host;
    if (address().scheme && *address().scheme) {
        char text[256];
        std::snprintf(text, sizeof text, "%s://%s", address().scheme, host);
        setAddress(text);
    }
    return true;
}

void tvx_Game::setDisplaySize(int32_t width, int32_t height) {
    displayWidth_ = width;
    displayHeight_ = height;
}

void tvx_Game::clearActions() {
    for (tvx_ActionState& a : actions_) a.value = 0;
    scoreboardHeld_ = false;
}
