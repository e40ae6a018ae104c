/*
 * Runs a match as a state machine: update() loads the level at startup, counts the round down
 * while playing, and after the score board loads again, which starts the next round. setState()
 * and setRoundTimer() both store a value and send it to the clients, whose own rules count the
 * timer down between messages. levelName_ names the level to load, and forcedLevel_ decides
 * whether the current one is merely restarted or read again in full. On a client the same class
 * starts a server process or forwards the map to the server it is linked to.
 */
#include "tvx/rules/server/tvx_rules.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/runtime/shared/file_path.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/server/rules_ai.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_world.h"

namespace {

// Indexed by the state's number, so the order here has to follow the SERVER_ constants.
constexpr const char* kStateNames[] = {"SERVER_STARTUP",  "SERVER_PLAYING",
                                       "SERVER_ROUND_OVER", "SERVER_NO_MAP",
                                       "SERVER_WAITING_FOR_SCORE_BOARD", "SERVER_WAITING_FOR_PLAYERS"};

// The live players of the game, in order of arrival.
std::vector<tvx_Player*> livePlayers(tvx_Game& game) {
    // A copy of the list, so a loop over it may destroy players while players() changes
    // underneath. The pointers are not held: take a new list after destroying any.
    std::vector<tvx_Player*> out;
    for (const u_WeakPtr<wire_Object>& p : game.players())
        if (auto* player = dynamic_cast<tvx_Player*>(p.get()); player && !p.isDead()) out.push_back(player);
    return out;
}

}  // namespace

tvx_Rules::tvx_Rules(tvx_Game& game) : game_(game) {}

tvx_Rules::~tvx_Rules() {
    removeAllAI();
    if (game_.getScene()) game_.clearLevel();
}

const char* tvx_Rules::stateName(int32_t state) {
    // Six names cover states 0 to 5. A value of -1 or 6 gets the fallback text instead of a read
    // outside the array.
    return state >= 0 && state < int32_t(std::size(kStateNames)) ? kStateNames[state] : "BAD STATE VALUE!";
}

// Only remembers which map is wanted. startMap() acts on it, and an empty map setting leaves no
// change pending.
void tvx_Rules::initLevel() {
    levelName_ = game_.settings().map;
    levelChangePending_ = !levelName_.empty();
}

void tvx_Rules::onObjectAdded(tvx_Client* client) { onPlayerAdded(client); }

void tvx_Rules::startMap() {
    const std::string& map = game_.settings().map;
    if (game_.isServer()) {
        levelName_ = map;
        // The server only enters the state here, and the level is loaded by the next update().
        setState(SERVER_STARTUP);
        return;
    }
    // Connected or on the way (status bits 25 to 27).
    uint32_t status = 0;
    const bool linked = game_.serverConnectionStatus(status) && (status & 0x0E000000u);
    if (!levelChangePending_) {
        // On its own background server the client already plays alone (a
        // level's play function runs here too once the server was asked to
        // run it): a game started again would end that server under its link.
        if (!(linked && game_.serverProcessStarted())) startStep_ = 2;
        return;
    }
    if (linked) {
        game_.forwardCommand(("map " + map).c_str());
    } else {
        startGame(map.c_str());
    }
}

void tvx_Rules::startGame(const char* map) {
    slog("Starting game...");
    // A frame is drawn before the server process is started, so the screen is up to date while
    // that goes on.
    drawFrame();
    game_.startServerProcess(map);
    game_.connect(tvx_Game::kLoopbackHost);
}

// Stores the state, tells the clients and then runs the entry action, which may itself call
// setState(). Entering SERVER_WAITING_FOR_PLAYERS goes straight on to SERVER_PLAYING, so after
// setState(SERVER_WAITING_FOR_PLAYERS) returns, state_ is SERVER_PLAYING and clients have been
// sent both, in that order.
void tvx_Rules::setState(int32_t state) {
    state_ = state;
    // Five bytes are enough for a 32 bit value at seven bits a byte.
    char bytes[5];
    char* end = bytes;
    writeSignedVarint32(&end, state);
    sendCommand(kStateCommand, reinterpret_cast<const uint8_t*>(bytes), int32_t(end - bytes), 0, kMessagePayload);
    if (!game_.isProcess()) slog("Server State: %s", stateName(state));
    // Has to stay last: a nested change sent before this state's own message would leave clients
    // with the older state.
    onEnterState(state);
}

void tvx_Rules::onEnterState(int32_t state) {
    if (state == SERVER_PLAYING) {
        const float seconds = roundMinutes_ * 60.0f;
        // A round of 10 minutes sets 600 seconds. Zero minutes cannot be passed on as it is,
        // because updatePlaying() takes a timer of 0 as the end of the round.
        setRoundTimer(seconds == 0.0f ? kNoLimit : seconds);
    } else if (state == SERVER_WAITING_FOR_PLAYERS) {
        setState(SERVER_PLAYING);
    }
}

// Stops at exactly 0: with 0.01 left and a step of 0.016 the result is 0, not -0.006.
// updatePlaying() compares with 0 and depends on this. A timer already at or below 0 is left as it
// is.
void tvx_Rules::countDown(float dt) {
    if (roundTimer_ <= 0.0f) return;
    roundTimer_ -= dt;
    if (roundTimer_ < 0.0f) roundTimer_ = 0.0f;
}

void tvx_Rules::update(float dt) {
    updatePlayers(dt);
    switch (state_) {
        case SERVER_STARTUP:
            loadLevelSequence();
            return;
        case SERVER_PLAYING:
            updatePlaying(dt);
            return;
        case SERVER_ROUND_OVER:
            // This state lasts for one update. The timer set next is the time the score board
            // stays up before the next load.
            setState(SERVER_WAITING_FOR_SCORE_BOARD);
            setRoundTimer(kScoreBoardSeconds);
            return;
        case SERVER_WAITING_FOR_SCORE_BOARD:
            countDown(dt);
            if (roundTimer_ <= 0.0f) loadLevelSequence();
            return;
        default:
            return;
    }
}

void tvx_Rules::clientUpdate(float dt) {
    // A frame time that is no number keeps every timer as it is.
    if (!std::isfinite(dt)) return;
    viewTime_ += dt;
    // The start that startMap() asked for happens here, one client update later, with the map
    // setting as it is now. The step is cleared afterwards, so it runs once.
    if (startStep_ == 2) startGame(game_.settings().map.c_str());
    startStep_ = 0;
    countDown(dt);
    if (clientView_ == tvx_Player::kPlaying || clientView_ == tvx_Player::kWaitingToRespawn) updateHud();
    if (clientView_ == kGoodbyeView && viewTime_ > kGoodbyeSeconds) setClientView(0);
}

// Players are reset before the load, so computer players of the last round are gone and scores are
// at zero when the next one begins.
void tvx_Rules::loadLevelSequence() {
    resetPlayers();
    if (loadNextLevel()) {
        setState(SERVER_WAITING_FOR_PLAYERS);
        return;
    }
    if (!levelName_.empty()) slog("^1Failed to load %s", levelName_.c_str());
    noMap();
}

void tvx_Rules::noMap() {
    // update() does nothing in this state beyond the players' own update, so the server stays here
    // until something such as changeLevel() moves it on.
    setState(SERVER_NO_MAP);
    setPlayersState(tvx_Player::kNoLevel);
}

void tvx_Rules::updatePlaying(float dt) {
    countDown(dt);
    if (roundTimer_ == 0.0f) endRound();
}

void tvx_Rules::endRound() { roundOver(); }

void tvx_Rules::roundOver() {
    setState(SERVER_ROUND_OVER);
    setPlayersState(tvx_Player::kRoundOver);
}

// During play the round is ended first and the new level loads after the score board. In other
// states it loads at once, without the score reset that loadLevelSequence() does. An unknown level
// returns before anything is changed.
void tvx_Rules::changeLevel(const char* name) {
    if (!game_.isServer() || !name || !*name) return;
    std::string level = name;
    if (!game_.resolveLevelPack(level)) return;
    levelName_ = name;
    // Without this, naming the level already loaded would only restart its scene.
    forcedLevel_ = true;
    if (state_ == SERVER_PLAYING) {
        roundOver();
    } else if (loadNextLevel()) {
        setState(SERVER_WAITING_FOR_PLAYERS);
    } else {
        noMap();
    }
}

void tvx_Rules::onSavedGameLoaded() {
    qx_Scene* scene = game_.getScene();
    if (!game_.isServer() || !scene) return;
    // The pack's path names the level: "levels\\NAME\\NAME.tvs".
    levelName_ = FilePath(scene->packPath().c_str()).getBaseName().c_str();
    // The game has not read this level's files: the next round loads it whole.
    forcedLevel_ = true;
    // Brains are no saved objects, and a bot's behaviour went with its
    // brain: a computer player (no client plays it, it never respawns by
    // itself) thinks again by the behaviour every unknown name falls back to.
    int32_t brains = 0;
    for (tvx_Player* player : livePlayers(game_)) {
        // Skips players a client plays, those that respawn by themselves, those that still have a
        // brain, and those with no live controller.
        if (game_.clientOfPlayer(player) || player->respawnOnDeath || !player->ai.isDead() || !player->liveController())
            continue;
        if (!attachBrain(player, kLoadedBrainBehaviour)) continue;
        ++brains;
        // A player in the level thinks from now; one still to spawn, once it does.
        if (player->liveModel()) rulesAIOf(player->ai.get())->restart();
    }
    if (brains) slog("loadgame: %d computer players think by \"%s\" again", int(brains), kLoadedBrainBehaviour);
    // Entering the playing state also sets the round timer, so the loaded game gets a full round.
    setState(SERVER_PLAYING);
}

bool tvx_Rules::loadNextLevel() {
    if (levelName_.empty()) {
        slog("^1Can't determine next level to load");
        return false;
    }
    // The short way: the level is already loaded, so its objects are cleared and its scene
    // activated again without reading files.
    if (!forcedLevel_ && game_.isCurrentLevel(levelName_.c_str())) {
        game_.changeLevelScene(modeFlags());
        setPlayersState(tvx_Player::kWaitingToRespawn);
        return true;
    }
    // Cleared before the load, so a failed load does not leave the request standing.
    forcedLevel_ = false;
    game_.clearLevelObjects();
    unloadLevel();
    // The old level is already gone at this point, so a failure leaves no level, and callers
    // answer it with noMap().
    if (!game_.loadGameData(levelName_.c_str())) return false;
    announceAllClients();
    game_.changeLevelScene(modeFlags());
    setPlayersState(tvx_Player::kDead);
    // The mode can only be checked once the scene is there, so an unsuitable level is loaded first
    // and then unloaded again.
    if (isLevelValidForMode()) return true;
    unloadLevel();
    slog("^1%s %s", levelName_.c_str(), game_.getMessageText("MSG_INVALID_GAME_MODE_LEVEL"));
    return false;
}

void tvx_Rules::unloadLevel() {
    if (!game_.getScene()) return;
    game_.clearLevel();
    // clearLevel() spares the players, so they are still there to be told. Without a scene neither
    // step runs.
    setPlayersState(tvx_Player::kLevelUnloading);
}

void tvx_Rules::announceAllClients() {
    std::vector<u_RefPtr<wire_Observer>> observers;
    game_.qx_Game::getObservers(observers);
    for (const u_RefPtr<wire_Observer>& o : observers)
        if (tvx_Client* client = clientOf(o.get())) onPlayerAdded(client);
}

uint32_t tvx_Rules::modeFlags() {
    qx_Scene* scene = game_.getScene();
    return scene ? scene->gameModeMask("DM") : 0;
}

void tvx_Rules::setPlayersState(int32_t playerState) {
    for (tvx_Player* player : livePlayers(game_)) player->setState(playerState);
}

void tvx_Rules::resetPlayers() {
    // A player with no client that does not respawn by itself is a computer player and is removed.
    // The second loop takes a new list, so it does not touch those just destroyed.
    for (tvx_Player* player : livePlayers(game_))
        if (!game_.clientOfPlayer(player) && !player->respawnOnDeath) player->destroy();
    for (tvx_Player* player : livePlayers(game_)) {
        if (tvx_PlayerVersion* v = player->state()) v->frags = v->secondScore = v->thirdCounter = 0;
        if (tvx_Client* client = game_.clientOfPlayer(player)) client->setWaitForReady(false);
        player->respawnTimer = -1.0f;
    }
}

// Puts a player at the start of its life in the current level. It runs when a controller joins and
// again for each client after a level load, so it must bear being repeated. A client without a
// player yet is passed over.
void tvx_Rules::onPlayerAdded(tvx_Client* client) {
    tvx_Player* player = client ? client->player() : nullptr;
    if (!player) return;
    player->respawnTimer = -1.0f;
    client->setWaitForReady(false);
    player->setState(state_ == SERVER_NO_MAP ? tvx_Player::kNoLevel : tvx_Player::kDead);
    // Someone who joins mid-round needs the time left, since setRoundTimer() sends only when the
    // timer is set. The float goes as its four raw bytes, which handleClientCommand() copies back.
    uint8_t bytes[4];
    std::memcpy(bytes, &roundTimer_, sizeof bytes);
    sendCommandToClient(kRoundTimerCommand, client, bytes, sizeof bytes, kBufferPayload);
}

void tvx_Rules::setRoundTimer(float seconds) {
    roundTimer_ = seconds;
    // On a client the value is only stored, which is how handleClientCommand() applies the
    // server's timer.
    if (!game_.isServer()) return;
    uint8_t bytes[4];
    std::memcpy(bytes, &seconds, sizeof bytes);
    sendCommand(kRoundTimerCommand, bytes, sizeof bytes, 0, kBufferPayload);
}

void tvx_Rules::sendCommand(int32_t command, const uint8_t* data, int32_t length, int32_t team,
                            int32_t payloadType) {
    for (tvx_Player* player : livePlayers(game_)) {
        tvx_Client* client = game_.clientOfPlayer(player);
        // Team 0 means everyone. For another team, a player without a state is skipped because its
        // team cannot be known.
        if (!client || (team != 0 && (!player->state() || player->state()->team != team))) continue;
        sendCommandToClient(command, client, data, length, payloadType);
    }
}

void tvx_Rules::sendCommandToClient(int32_t command, wire_Observer* client, const uint8_t* data, int32_t length,
                                    int32_t payloadType) {
    const int32_t index = command + kCommandBase;
    // The lower bound catches negative commands: -1 would give an index just below kCommandBase,
    // outside the range kept for the rules.
    if (index >= kCommandIndexLimit || index < kCommandBase) {
        std::fprintf(stderr, "Command index out of range\n");
        return;
    }
    if (payloadType == kBufferPayload)
        game_.sendBufferCommand(client, index, data, length);
    else
        game_.sendCommandMessage(client, index, data, length, payloadType, 0);
}

// Serves both directions: a client takes only the round timer, of exactly four bytes, and a server
// takes requests from its clients.
void tvx_Rules::handleClientCommand(wire_Observer* observer, int32_t command, const uint8_t* data,
                                    int32_t length) {
    if (!game_.isServer()) {
        if (command == kRoundTimerCommand && data && length == 4) {
            float seconds;
            std::memcpy(&seconds, data, sizeof seconds);
            // A timer that is no number would never run out.
            if (std::isfinite(seconds)) setRoundTimer(seconds);
        }
        return;
    }
    tvx_Client* client = clientOf(observer);
    if (!client) return;
    tvx_Player* player = client->player();
    if (command == kSuicideRequest) {
        if (!player) return;
        // The kill applies only to someone in play, but the change to watching follows in either
        // case. The kill comes first, while the player is still in the playing state.
        if (player->state() && player->state()->rulesState == tvx_Player::kPlaying) client->killPlayer();
        player->setState(tvx_Player::kWatching);
    } else if (command == kGiveAllRequest) {
        if (!client->hasAccess(tvx_Client::kDeveloperAccess)) {
            game_.sendTextToObserver(observer, game_.getMessageText("MSG_DEVELOPER_ACCESS_REQ"));
        } else if (tvx_PrivatePlayer* pp = player ? player->livePrivatePlayer() : nullptr) {
            pp->giveAll();
        }
    }
}
