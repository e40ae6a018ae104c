#pragma once
// The game's rule book. On a server it runs the server state machine once a
// frame: it loads the level named by levelName, counts the round down, ends
// rounds, waits on the score board and loads the same level again, telling
// every client each state and the round time through rules commands. On a
// client it counts the round time it was told down. Every hook the game
// calls is virtual, so another rule set can derive from it.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/framework/object_binding.h"
#include "tvx/framework/vec3.h"

class ModelJoint;
class tvx_Client;
class tvx_Game;
class tvx_ItemController;
class tvx_Player;
class wire_Object;
class tvx_PlayerController;
class tvx_PlayerModelType;
class wire_Observer;
struct DamageRecord;

class tvx_Rules {
public:
    enum ServerState : int32_t {
        SERVER_STARTUP = 0,
        SERVER_PLAYING = 1,
        SERVER_ROUND_OVER = 2,
        SERVER_NO_MAP = 3,
        SERVER_WAITING_FOR_SCORE_BOARD = 4,
        SERVER_WAITING_FOR_PLAYERS = 5,
    };
    // Rules commands: a server's to its clients, and a client's requests.
    enum Command : int32_t { kStateCommand = 0, kGreetingCommand = 1, kRoundTimerCommand = 2 };
    enum Request : int32_t { kSuicideRequest = 0, kGiveAllRequest = 5 };
    // On the wire a rules command is the game command index less this.
    static constexpr int32_t kCommandBase = 31;
    static constexpr int32_t kCommandIndexLimit = 1024;
    // Payload types: a command message, or a buffer command.
    static constexpr int32_t kMessagePayload = 1;
    static constexpr int32_t kBufferPayload = 11;
    static constexpr float kScoreBoardSeconds = 5.0f;
    static constexpr float kNoLimit = -1.0f;

    explicit tvx_Rules(tvx_Game& game);
    virtual ~tvx_Rules();
    tvx_Rules(const tvx_Rules&) = delete;
    tvx_Rules& operator=(const tvx_Rules&) = delete;

    // ---- the hooks of the game
    // Once at start-up: the map setting is the level to load.
    virtual void initLevel();
    // A client's controller was bound to it.
    virtual void onObjectAdded(tvx_Client* client);
    // "map": on a server the map setting loads on the next step; a client
    // plays it alone (at its next step unless it was started with a map,
    // then at once or, when it is connected, by asking its server).
    virtual void startMap();
    // A client plays the level alone: "Starting game...", one frame drawn,
    // its own background server for the level, then the link to it.
    virtual void startGame(const char* map);
    // One server step, with the frame's game time.
    virtual void update(float dt);
    // One client step.
    virtual void clientUpdate(float dt);
    // On a server, to a known level: in a round the round ends first (score
    // board, then the load), else it loads at once.
    virtual void changeLevel(const char* name);
    // Loads levelName, or restarts it in place when it is the current level
    // and no change forced a reload.
    virtual bool loadNextLevel();
    // A server loaded a saved game: its level is the one played, its round
    // goes on with the players as they were saved, its computer players
    // given brains of the fallback behaviour.
    virtual void onSavedGameLoaded();
    static constexpr const char* kLoadedBrainBehaviour = "default";
    // A rules command that arrived (the game command less 31).
    virtual void handleClientCommand(wire_Observer* observer, int32_t command, const uint8_t* data, int32_t length);
    virtual void onEnterState(int32_t state);
    virtual void endRound();
    virtual void roundOver();
    // A newly connected client's player waits for a spawn (or for a level)
    // and is told the round time.
    virtual void onPlayerAdded(tvx_Client* client);
    virtual void unloadLevel();
    // Stores the round time; a server tells every client.
    virtual void setRoundTimer(float seconds);
    virtual void updatePlaying(float dt);
    virtual bool isLevelValidForMode() { return true; }
    // Players without a client that would not respawn go; the others start
    // the level with no score.
    virtual void resetPlayers();

    // ---- the players under the rules (rules_players.cpp)
    // Every live player's step, at the start of each server step.
    void updatePlayers(float dt);
    virtual void updatePlayer(tvx_Player* player, float dt);
    // At the joint, or at a random free start point when none is given.
    virtual bool spawnPlayer(tvx_Player* player, ModelJoint* joint);
    virtual void onPlayerRespawnRequest(tvx_Player* player);
    // Whether a dead player waits for a respawn (else it watches).
    virtual bool mayAwaitRespawn(tvx_Player*) { return true; }
    // A frag for the killer, one less for a suicide, in a round only.
    virtual void onPlayerKilled(tvx_Player* victim, tvx_Player* killer);
    virtual void addFrags(tvx_Player* player, int32_t n);
    // What the item gives the player; a pickup taken tells the item.
    virtual void onItemTouched(tvx_Player* player, tvx_ItemController* item);
    virtual void onItemDestroyed(tvx_ItemController*) {}
    virtual void onItemDamaged(tvx_ItemController*, const DamageRecord*) {}
    virtual void onItemSpawned(tvx_ItemController*, int32_t) {}
    // True when a's name sorts after b's, without regard to case.
    static bool comparePlayerNames(tvx_Player* a, tvx_Player* b);
    // A player not playing reaches only players not playing either.
    static bool canSpeakTo(tvx_Player* from, tvx_Player* to);
    void setPlayerControllerValue(tvx_PlayerController* controller, int32_t value);
    // The scene's player type of the name (made on demand), logged when
    // there is none.
    bool validatePlayerModel(const char* name, tvx_PlayerModelType** type);
    // A bot (server only): behaviour, player type and creation text, each
    // defaulting as the one before it is missing.
    virtual void createPlayer(const char* behaviour, const char* playerType, const char* text);
    // A monster at the start joint; null when none was spawned.
    virtual tvx_Player* spawnMonsterAt(ModelJoint* joint, const char* playerType, const char* behaviour,
                                       const char* name);
    // Of `count` start points, the one a random value r in [0, 1) picks:
    // trunc(r (count - 1) + 0.5), so the first and last come up half as
    // often as the others.
    static size_t startPointIndex(float r, size_t count);
    // The team a start joint's flag word names: bit 22 team 1, 23 team 2,
    // 26 team 3, else 0.
    static int32_t teamFromJoint(ModelJoint* joint);
    // Every brain hears a shot fired there.
    void notifyShotFired(const vec3& position, float radius);
    // Bots and monsters of the name (exactly), one brain, or all go.
    void removeAIByName(const char* name);
    void removeAI(wire_Object* brain);
    void removeAllAI();
    static bool isLiveRef(wire_Object* object) { return object && !object->isDead(); }
    const std::vector<u_RefPtr<wire_Object>>& aiControllers() const { return aiControllers_; }

    // ---- the state machine and the commands
    // Stores the state, sends it to every client, logs it (not on a
    // background server process) and enters it.
    void setState(int32_t state);
    static const char* stateName(int32_t state);
    // A running timer counts down to 0, never below; 0 and "no limit" stay.
    void countDown(float dt);
    // To the clients of the game's players (of the team, 0: all).
    void sendCommand(int32_t command, const uint8_t* data, int32_t length, int32_t team, int32_t payloadType);
    void sendCommandToClient(int32_t command, wire_Observer* client, const uint8_t* data, int32_t length,
                             int32_t payloadType);
    // After a level load every connected client's player starts again.
    void announceAllClients();
    // The level's flags of the game mode "DM"; 0 without a scene.
    uint32_t modeFlags();
    // Every live player of the game goes to the player state.
    void setPlayersState(int32_t playerState);

    // ---- the client's view (tvx/players/view/client_view.cpp)
    // The view codes: 0 to 10 follow the local player's state, 11 a
    // connection that ended with a goodbye, 12 connecting.
    static constexpr int32_t kViewCodes = 13;
    enum View : int32_t { kGoodbyeView = 11, kConnectingView = 12 };
    static constexpr float kGoodbyeSeconds = 10.0f;
    // Shows and hides what the code asks for, then keeps it with its time
    // restarted. A code outside the thirteen changes nothing.
    virtual void setClientView(int32_t code);
    virtual void onConnecting();
    // A goodbye is shown for a while; a silent end clears the screen.
    virtual void onObserverLeft(const char* goodbye);
    virtual void onSavedGameLoading();
    virtual void onLocalPlayerSpawned();
    // A client's new level is in: the main menu and the console close.
    virtual void onScenePopulated();
    // A player in plain sight of the local one (nothing in this game).
    virtual void onViewTarget(tvx_Player* player);
    // An object arriving while a level is built: the level's name, the
    // load page and its progress.
    virtual void showLoadingProgress(wire_Object* object);
    // Hides the game's display and shows the level's load page; its name,
    // or empty for none.
    std::string showLoadPage();
    std::string showLoadPage(const std::string& page);
    // The load bar's percent for the types received of those expected;
    // -1 (no progress) when none are expected. Counts a server gave that
    // the level outgrows fill the bar, no more.
    static int32_t loadProgress(int32_t loaded, int32_t expected);
    // The health, armour, weapon and ammunition of the local player.
    void updateHud();
    int32_t clientView() const { return clientView_; }
    float viewTime() const { return viewTime_; }

    const std::string& levelName() const { return levelName_; }
    int32_t state() const { return state_; }
    float roundTimer() const { return roundTimer_; }
    bool forcedLevel() const { return forcedLevel_; }
    bool levelChangePending() const { return levelChangePending_; }
    int32_t startStep() const { return startStep_; }

protected:
    tvx_Game& game_;

private:
    void loadLevelSequence();
    void noMap();

    void hideGameHud(bool scoreboard);
    void showGameHud();
    void drawFrame();

    // Makes the brain of a bot or monster, lists it and hands it to the
    // player; false when none can be made.
    bool attachBrain(tvx_Player* player, const char* behaviour);
    void dropAIEntry(size_t index);

    // The brain of every bot and monster the rules made, in creation order.
    std::vector<u_RefPtr<wire_Object>> aiControllers_;
    std::string levelName_;
    int32_t clientView_ = 0;
    float viewTime_ = 0.0f;
    int32_t state_ = SERVER_STARTUP;
    float roundTimer_ = 0.0f;
    bool forcedLevel_ = false;
    // The game started with a map; 2 in startStep_ starts a client's game
    // at its next step.
    bool levelChangePending_ = false;
    int32_t startStep_ = 1;
    // The round's length in minutes: no setting changes it, so rounds end
    // only by a level change.
    float roundMinutes_ = 0.0f;
};
