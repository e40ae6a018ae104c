#pragma once
// The game's one game object: the replicated world of the game through the
// framework's game object, the owner of this process's role (client,
// dedicated server or background server process), the console, the
// settings values the console commands read and write, the players list,
// the local player's action inputs and the game's interface items. Every
// operation of the game's control is an operation of this class or is
// reached from one.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/process_server.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/object_binding.h"
#include "tvx/interface/aw_window.h"
#include "tvx/interface/game_host.h"
#include "tvx/interface/v_console.h"
#include "tvx/rules/game_services.h"
#include "tvx/rules/messages/message_state.h"
#include "tvx/rules/server/login.h"
#include "tvx/rules/server/tvx_rules.h"
#include "tvx/rules/console/key_bindings.h"
#include "tvx/rules/console/tvx_config.h"
#include "vorn2/engine.h"
#include "vorn2/refcount.h"

class BitmapFont;

// One text of a drawn histogram: where, in which colour, at what width.
struct tvx_CountDraw {
    std::string text;
    int32_t x, y;
    uint8_t colour[4];
    float scaleX;
};
class qx_InterfaceItem;
class qx_Message;
class qx_Model;
class tvx_FPCamera;
class tvx_Player;
class tvx_PlayerController;
class tvx_PlayerHUD;
class tvx_PrivatePlayer;
class tvx_WeaponHUD;
class qx_MonsterStartJoint;
class tvx_ItemController;

// The player actions, in the order of their console commands; the four look
// actions hold amounts, the others on/off values.
enum tvx_Action : int {
    kActionFwd,
    kActionBack,
    kActionLeft,
    kActionRight,
    kActionCrouch,
    kActionFire1,
    kActionFire2,
    kActionLookUp,
    kActionLookDown,
    kActionLookRight,
    kActionLookLeft,
    kActionFast,
    kActionJump,
    kActionZoom,
    kActionNextWeapon,
    kActionPrevWeapon,
    kActionWeapon0,
    kActionWeapon11 = kActionWeapon0 + 11,
    kActionReloadWeapon,
    kActionUse,
    kActionCount
};
static_assert(kActionCount == 30);

// One action's 32-bit state: a look amount or an on/off value.
union tvx_ActionState {
    int32_t value;
    float amount;
};

// The values of the console's settings, each read and written by the
// console command of the same name.
struct tvx_Settings {
    float roll_angle = 0.007f;
    float roll_freq = 2.0f;
    float strafe_roll_angle = 0.018f;
    float strafe_roll_rate = 1.0f;
    float max_cam_tilt = 0.3f;
    float fov = 90.0f;
    float gamma = 1.0f;
    float mousewheel = 60.0f;
    float mousehorz = 7.0f;
    float mousevert = 7.0f;
    float keysens = 0.0f;
    bool autochange = true, autopickup = true, firstperson = true, mouselook = true, music = true,
         exitsave = true, mixbgnd = true, trackcam = true;
    bool invertmouse = false, reversepan = false, fullscreen = false, publicize = false, remoteadmin = false,
         verbose = false, clearback = false, echo = false, mixnodsound = false, mixpoll = false;
    int32_t maxconnect = 0;
    int32_t volume = 100;
    int32_t bandwidthin = 15000;
    int32_t bandwidthout = 15000;
    int32_t colordepth = 0;
    int32_t mixdsbuflen = 50;
    int32_t mixwwbuflen = 200;
    int32_t mixquality = 2;
    int32_t vsync = 0;
    int32_t score_limit = 0;
    int32_t texdetail = 1;
    int32_t difficulty = 0;
    // The engine's defaults at construction.
    int32_t packetrate = 0;
    int32_t packetsize = 0;
    std::string playername, playermodel, res, driver, localurl, host;
    std::string password, spassword, adminpassword, devpassword, firewall, sfirewall, location, servername,
        greeting1, greeting2, greeting3, greeting4, map, play;
};

class OptionParser;

// Registers the game's options with a parser.
void addGameOptions(OptionParser& parser);

class tvx_Game : public qx_Game, public tvx_GameHost {
public:
    static constexpr const char* kTitle = "Varnholt";
    static constexpr const char* kLoopbackHost = "localhost";
    static constexpr const char* kDefaultPort = "27777";

    tvx_Game();
    ~tvx_Game() override;

    // The game object of the process while it is a tvx_Game, else null.
    static tvx_Game* get();

    // ---- life of the module
    // The framework's start (options, log, world construction with the
    // start-up by role); then the registry root of the settings sections.
    bool init(const char* parameters) override;
    int run() override;
    const char* getTitle() override { return kTitle; }
    // Steps the rules before the objects age, not while paused.
    void ageObjects() override;

    // ---- start-up by role
    bool preConstruct() override;
    bool postConstruct() override;
    // Loads "SYMBOLS.TXT" into the message table, which becomes the
    // description reader's symbol table either way.
    void loadSymbolTable();
    // The working folder's "*.vsc" files in ascending byte order of names.
    void compileScripts();
    void printVersion();

    // The steps of start-up, shutdown and the frame that a watcher is told
    // of by name, in order; null stops the telling.
    using StepWatcher = void (*)(const char* step);
    static void setStepWatcher(StepWatcher watcher);

    // ---- settings
    tvx_Settings& settings() { return settings_; }
    // Stores the host; a local address with a scheme is set again from it.
    bool setHost(const char* host);
    int32_t displayWidth() const { return displayWidth_; }
    int32_t displayHeight() const { return displayHeight_; }
    void setDisplaySize(int32_t width, int32_t height);
    float mouseScale() const { return mouseScale_; }
    void setMouseScale(float scale) { mouseScale_ = scale; }
    tvx_ActionState& action(tvx_Action which) { return actions_[which]; }
    void clearActions();

    // ---- the players, in order of arrival (dead entries dropped lazily)
    std::vector<u_WeakPtr<wire_Object>>& players() { return players_; }

    // ---- the console
    v_Console& gameConsole() { return console_; }
    // Prints a log line into the console (cut to the console's line length).
    void logLine(const char* line) { console_.print(line); }

    // ---- the interface host (the widgets' view of the game)
    qx_FontObject* findFont(const char* name) override { return qx_Game::findFont(name); }
    qx_InterfaceItem* createInterfaceItem(const char* typeName, const char* itemName) override;
    void registerInterfaceItem(qx_InterfaceItem* item) override { qx_Game::registerInterfaceItem(item); }
    bool interfaceViewSize(int32_t& width, int32_t& height) override {
        return qx_Game::interfaceViewSize(width, height);
    }
    bool windowPointer(ScreenPoint& point) override { return qx_Game::windowPointer(point); }
    bool moveWindowPointer(int32_t x, int32_t y) override { return qx_Game::moveWindowPointer(x, y); }
    bool centreWindowPointer() override { return qx_Game::centreWindowPointer(); }
    v_Console* console() override { return &console_; }
    void executeCommand(const char* line) override;
    const char* getKeyForCommand(const char* command) override;
    void setKeyBindingSkip(int32_t code, int32_t count) override;
    qx_InterfaceItem* findInterfaceItem(const char* name) override { return qx_Game::findInterfaceItem(name); }
    bool showInterfaceItem(const char* name) override { return interfaceItemOperation(name, kShowItem); }
    bool hideInterfaceItem(const char* name) override { return interfaceItemOperation(name, kHideItem); }
    bool attachInterfaceItem(const char* name) { return interfaceItemOperation(name, kAttachItem); }
    bool detachInterfaceItem(const char* name) { return interfaceItemOperation(name, kDetachItem); }
    void hideSubMenus() override;
    void updateInputGrab() override;
    void handleViewportInput(int32_t dx, int32_t dy) override;
    void setWindowGrab(bool grabbed) override;
    bool scoreboardShown() override { return scoreboardHeld_; }
    void scoreboardPlayers(std::vector<ScoreboardEntry>& out) override;
    bool serverConnectionStatus(uint32_t& status) override;
    bool hasScene() override { return getScene() != nullptr; }
    void printBanner() override;
    u_APIClock<kClockApplication>& clockApplication() override { return applicationClock(); }
    u_APIClock<kClockGame>& clockGame() override { return gameClock(); }

    // ---- interface items, menus and mouse grab (a client's; a server's
    // calls do nothing)
    void createDesktop();
    void destroyDesktop();
    void showIntro();
    void showConsole(bool show);
    void toggleConsole();
    void showMainMenu(bool show);
    void toggleMainMenu();
    void hideLoadScreens();

    // ---- per-frame work
    void acceptConnections() override;
    void serverFrameEnd() override;
    void clientFrame() override;
    void draw() override;
    void drawWithoutScene() override;
    void drawOverlay() override;
    bool createDisplay(int width, int height, int flags) override;
    void processWindowInput();
    // One key or mouse event of the window, with the pointer's position.
    void routeKeyEvent(const KeyEvent& event, const ScreenPoint& pointer);
    void requestScreenshot() { screenshotRequested_ = true; }
    // Prepares a received scene for play: its objects reset, its sounds
    // started and the 3-D view shown.
    void populateScene() override;
    // A new scene arrived on this client: populated before its first use.
    void requestPopulateScene() { populatePending_ = true; }
    bool populatePending() const { return populatePending_; }
    int32_t framesPerSecond() const { return framesPerSecond_; }
    int32_t screenshotCounter() const { return screenshotCounter_; }
    float countdown() const { return countdown_; }
    void setCountdown(float seconds) { countdown_ = seconds; }

    // ---- networking
    bool startServer() override;
    bool startClient() override;
    // The server's listening address from the prefix and the host setting,
    // with the default port when the host names none.
    void setListenAddress();
    // A dedicated server on the local transport at the default port uses
    // the background server's mailslot: it holds that server's lock, so
    // none starts beside it and a client's "connect localhost" joins it, or,
    // where one runs already, serves over udp alone; false with no transport
    // left.
    bool shareLoopbackMailslot();
    wire_ObjectFactory* createObjectFactory() override;

    // ---- game data and the stock digest (tvx_game_data.cpp)
    // The maker of a section type's object whose class lives in the combat
    // or player folders ("Weapon", "Explosion", "DamageVolume",
    // "TrackedDamage", "Projectile", "Armour", "Player", "PlayerMod"),
    // given by that class; null takes it back. A section of a type without
    // one is skipped.
    using SectionFactory = u_RefPtr<wire_Object> (*)(const char* name, qx_Scene* scene);
    static void setSectionFactory(const char* sectionType, SectionFactory factory);
    // The maker given for the section type, or null.
    static SectionFactory sectionFactory(const char* sectionType);
    // The level's pack, the game's description files (or the level's own
    // copies) and the player types, under the stock digest; false when the
    // level or its scene is missing.
    bool loadGameData(const char* level);
    v_GODFileObject* createChild(const char* typeName, const char* label) override;
    v_GODFileObject* createDescriptionChild(const char* typeName, const char* name);
    void readDescriptionFile(const char* file);
    // The level's own copy of the file in place of the general one (or,
    // with `both`, after it); whether a file was read.
    bool loadDataFile(const char* file, bool both);
    // A level's name to its pack path; false, with a log line, for a name
    // that is a path or names no pack.
    bool resolveLevelPack(std::string& level);
    bool isCurrentLevel(const char* level);
    void loadPlayerTypes(const char* folder);
    bool isStockData() const { return stockData_; }
    bool gameDataLoaded() const { return gameDataLoaded_; }
    const std::vector<std::string>& playerTypeNames() const { return playerTypeNames_; }
    const std::string& currentDescriptionFile() const { return currentDescriptionFile_; }
    // The folder the player types are read from.
    const std::string& playersFolder() const { return playersFolder_; }

    // ---- the level object and the overlays (tvx_game_view.cpp)
    u_RefPtr<qx_Scene> createScene(const char* description) override;
    qx_ModelController* createSceneController(qx_Scene* scene, uint32_t requiredGroups) override;
    // A client that received its level asks its server whether the
    // server's game data are loaded (command 19, answered 20 or 21).
    void askWhetherGameDataLoaded();
    // Ends the connection to the server; a goodbye, when given, is what
    // this side shows as the server's word.
    void closeServerConnection(const char* goodbye);
    // The white flash and the exhaustion fade, under the desktop.
    void drawScreenOverlays();
    void drawServerInterface() override;
    // The alpha of the white flash for the seconds left (opaque above
    // seven), and of the exhaustion fade for a stamina below 0 against the
    // player type's lowest; -1 for none.
    static int32_t flashAlpha(float blindTime);
    static int32_t exhaustionAlpha(float stamina, int32_t minimumStamina);
    static constexpr float kFullFlashSeconds = 7.0f;
    static constexpr float kOverlayDepth = 400.0f;

    // ---- the local player's objects and the view (tvx_game_view.cpp)
    // On a client: the live local controller, its player and private
    // player, and the view camera (the framework's camera slot when it is a
    // first-person camera); dead ones are let go.
    tvx_PlayerController* localController();
    tvx_Player* localPlayer();
    tvx_PrivatePlayer* localPrivatePlayer();
    tvx_FPCamera* viewCamera();
    // Each client frame: the view camera's mode from the local player's
    // state and the firstperson and trackcam settings.
    void updateCameraMode();
    // The model now bound to the local player: the scene populated first
    // when it waits, the spawn told, the view in first person.
    void attachLocalPlayerModel(qx_Model* model);
    // The eye at the local model's "Camera" joint; on a client every
    // player in plain sight of the local one goes to the rules.
    void updateView() override;
    const vec3& eyePosition() const { return eyePosition_; }
    // Every type or level model a scene registers goes to the rules'
    // loading progress.
    void onSceneObjectAdded(wire_Object* object) override;
    // Whether the player is in plain sight ahead of the local player.
    bool isViewTarget(tvx_Player* player);
    static constexpr float kViewTargetLimit = 16777216.0f;
    static constexpr float kViewTargetWidth = 600.0f;
    // The displays of the local player's health, armour and weapon, found
    // once per desktop; null without them.
    tvx_PlayerHUD* playerHud() const { return playerHud_; }
    tvx_WeaponHUD* weaponHud() const { return weaponHud_; }

    // ---- shutdown and reset
    void preDestroy() override;
    void resetGame() override;

    // ---- messages to players, command carriers and the command dispatcher
    // (tvx/rules/messages/)
    // The parts of the game above the messages (clients, players, rules,
    // controllers) that answer them; none until they exist.
    void setMessageServices(tvx_MessageServices* services) { messages_.services = services; }
    tvx_MessageServices* messageServices() const { return messages_.services; }

    // Recipients and notices. A team of 0 is every observer with a player.
    void getTeamObservers(std::vector<u_RefPtr<wire_Observer>>& list, int32_t team);
    void sendTextToPlayers(const char* text, int32_t team);
    void sendTextToObserver(wire_Observer* observer, const char* text);
    void sendIndexMessage(wire_Observer* observer, uint32_t index);
    void broadcastPlayerMessage(wire_Object* sender, const char* text, int32_t team);
    void sendPlayerIndexMessage(uint32_t index, wire_Object* player, wire_Observer* observer);
    void sendPlayerIndexMessage(uint32_t index, wire_Object* player, const std::vector<wire_Observer*>& list);
    void sendPlayersIndexMessage(uint32_t index, wire_Object* player, wire_Object* other, wire_Observer* observer);
    void sendPlayersIndexMessage(uint32_t index, wire_Object* player, wire_Object* other,
                                 const std::vector<wire_Observer*>& list);
    // The game's text output: at most 255 characters; logged without colour
    // codes; `broadcast` sends it to every peer.
    void printMessage(int log, int broadcast, const char* text) override;
    void printTo(bool log, wire_Observer* observer, const char* text);
    void onTextMessage(qx_Message* message) override;
    // A chat line from a client's connection, spoken by its player (never
    // by a name the client wrote), relayed to those who may hear it.
    void relayChat(wire_Observer* from, const char* text, int32_t senderField);
    // What a client shows of the notices that arrive.
    void showIndexMessage(tvx_IndexMessage* message);
    void showPlayerMessage(tvx_PlayerMessage* message);
    void showPlayerIndexMessage(tvx_PlayerIndexMessage* message);
    void showPlayersIndexMessage(tvx_PlayersIndexMessage* message);
    void playSoundMessage(qx_SoundRef* sound);

    // Numbered commands, as command messages or buffer commands.
    void sendCommandMessage(wire_Observer* observer, int32_t command, const uint8_t* payload, int32_t length,
                            int32_t priority, int32_t acknowledgementId);
    void broadcastCommandMessage(int32_t command, const uint8_t* payload, int32_t length, int32_t team,
                                 wire_Observer* except, uint32_t priority, uint32_t acknowledgementId) override;
    void sendHandleCommandMessage(wire_Observer* observer, const std::vector<wire_Object*>& handles, int32_t command,
                                  const uint8_t* payload, int32_t length, int32_t priority,
                                  int32_t acknowledgementId);
    void broadcastHandleCommand(const std::vector<wire_Object*>& handles, int32_t command, const uint8_t* payload,
                                int32_t length, int32_t team, wire_Observer* except, int32_t priority,
                                int32_t acknowledgementId);
    void broadcastHandleCommand(wire_Object* object, int32_t command, const uint8_t* payload, int32_t length,
                                int32_t team, wire_Observer* except, int32_t priority, int32_t acknowledgementId);
    void sendBufferCommand(wire_Observer* observer, int32_t command, const uint8_t* payload, int32_t length,
                           int32_t acknowledgementId = 0);
    void broadcastBufferCommand(int32_t command, const uint8_t* payload, int32_t length, int32_t team = 0,
                                wire_Observer* except = nullptr, int32_t acknowledgementId = 0);
    // Every frame: the buffers waiting on each connection, and the awaited
    // deliveries.
    void receiveBufferCommands();
    void processAcknowledgements();
    void executeCommandMessage(tvx_CommandMessage* message, wire_Observer* sender);
    void executeHandleCommandMessage(tvx_HandleCommandMessage* message, wire_Observer* sender);

    // The one entry of every command that arrives.
    void handleClientCommand(wire_Observer* observer, int32_t command, const uint8_t* payload, int32_t length);
    void applyDirectionalKick(uint32_t direction, float amount);
    void applyTeleportCommand(const uint8_t* payload, int32_t length);
    float blindTime() const { return messages_.blindTime; }
    void setBlindTime(float seconds) { messages_.blindTime = seconds; }
    int32_t accessLevel() const { return accessLevel_; }

    // ---- logins and client event lines (tvx/rules/server/)
    // One line about a client in the log: its id, its player's name (or
    // "player") and its peer name, then the text.
    void logClientEvent(wire_Observer* observer, const char* text);
    // A server's: a fresh login challenge for a connection, as command 9.
    void sendLoginChallenge(wire_Observer* observer);
    // The server's side of command 8: a connection's answer to its last
    // challenge, granted, refused or, the third time, disconnected.
    void login(wire_Observer* observer, const uint8_t* proof, int32_t length);
    // A client's: command 9's challenge, kept for the next login.
    void takeLoginChallenge(const uint8_t* nonce, int32_t length);
    // A client's "login": the password's answer to the last challenge, as
    // command 8; the password itself never leaves.
    void sendLogin(const char* password);
    bool loginChallenged() const { return loginChallenged_; }
    // The user list: every client with a player by id, its name, peer
    // address (for the server's console and administrators only), ping and
    // frags; logged for the server's console, sent to a connection.
    void listUsers(wire_Observer* to);

    // ---- joining and leaving (tvx/rules/server/)
    // The game's client of every connection; a server's greets with
    // serverGreeting.
    wire_Observer* createObserver() override;
    // "stock " or "modified ", " server" and the four greeting lines, cut at
    // a line end to what the engine sends.
    std::string serverGreeting() const;
    // A server's join password, which its transports check every joining
    // peer's against.
    bool setServerPassword(const char* text);

    // ---- the rules and the game's levels (tvx/rules/server/)
    tvx_Rules* getRules() const { return rules_.get(); }
    // The rule set the game plays by, made at start-up and at every reset.
    virtual std::unique_ptr<tvx_Rules> newRules();
    void createRules();
    // The connection whose client plays the player; null for a bot, a
    // monster or a player whose client has gone.
    tvx_Client* clientOfPlayer(wire_Object* player);
    // A server's unload of its level: the players and their controllers
    // stay, every other object it made goes, with the level's name.
    void clearLevel();
    // The level's objects go (not its types, the players or the scene),
    // the scene stops and no client keeps it.
    void clearLevelObjects();
    // The same level again: cleared, activated with the game-mode flags and
    // its monsters spawned anew.
    void changeLevelScene(uint32_t modeFlags);

    // ---- the game's bookkeeping of objects (tvx/rules/server/)
    // Players join the players list; on a server a client's controller is
    // bound to its client, which must bring one fresh controller only.
    void objectAdded(u_RefPtr<wire_Object> object) override;
    void objectDeleted(u_RefPtr<wire_Object> object) override;
    // True while a saved game loads, else only for a controller that never
    // moved.
    bool acceptsNewController(wire_Object* controller);
    // Drops the player, and every dead entry, from the players list.
    void removePlayer(wire_Object* player);
    void dropDeadPlayers() { removePlayer(nullptr); }
    // On a server a joining player is admitted and challenged, or refused
    // while its host is kept out for bad logins; on a client the link to the
    // server is up.
    void observerAdded(wire_Observer* observer) override;
    // A server tells every player who leaves and logs it.
    void observerDisconnecting(wire_Observer* observer) override;
    void observerDeleted(wire_Observer* observer) override;
    // ---- bots, monsters, items (tvx/rules/server/tvx_game_bots.cpp)
    // Server only: a bot's controller (kept on the server) and player in
    // the current scene, both given to the world; null on a client.
    tvx_Player* createBotPlayer(const char* name);
    // Server only: an item with its version, given to the world.
    tvx_ItemController* createItemController();
    // An item for a start joint of kind 1 with the model; null otherwise.
    tvx_ItemController* createMapItem(qx_Model* model, qx_MonsterStartJoint* joint);
    // A model spawned at a start joint becomes a map item, or goes again.
    u_RefPtr<qx_Model> spawnMonster(qx_Scene* scene, qx_MonsterStartJoint* joint) override;
    // The rules' monster at the level's joint of that name; null, logged,
    // when the level has none.
    tvx_Player* spawnMonsterAtJoint(const char* jointName, const char* playerType, const char* behaviour,
                                    const char* name);

    // ---- the script class "Game" and the game thread (tvx/rules/tvx_game_script.cpp)
    static void registerScriptFunctions();
    // A level a script, a peer or the console names: a name, never a path.
    static bool isLevelName(const std::string& name);
    bool scriptCall(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) override;
    bool scriptGetValue(const char* name, v_ScriptValue* result) override;
    bool scriptIsKindOf(const char* className) override;
    // The game's function of the name on a thread of its own.
    void runGameFunction(const char* name);
    // To the game thread, when there is one.
    void postScriptMessage(int32_t id, const v_ScriptValue& first, const v_ScriptValue& second);
    // A different thread becomes the game thread; an unfinished one it
    // replaces ends.
    void setGameThread(v_ScriptThread* thread);
    v_ScriptThread* gameThread() const { return gameThread_; }

    // ---- object counts by type (tvx/rules/tvx_game_counts.cpp)
    void drawEffectCounts(BitmapFont* font);
    void drawModelCounts(BitmapFont* font);
    // The histogram of the counts by type name as drawing steps, the peaks
    // raised and new names added; in screen units of the 640 x 480
    // interface, the origin at the centre.
    static std::vector<tvx_CountDraw> countHistogram(const char* title, const std::map<std::string, int32_t>& counts,
                                                     std::map<std::string, int32_t>& peaks, int32_t charWidth);
    // The live objects of the world by the name `nameOf` gives (null: not
    // counted).
    std::map<std::string, int32_t> countObjects(const char* (*nameOf)(wire_Object*));
    // The highest count seen of each type name, by name.
    std::map<std::string, int32_t> effectPeaks;
    std::map<std::string, int32_t> modelPeaks;

    // ---- console commands, settings files and key bindings
    // The command lists of the role: every role's, then a client's or a
    // server's, each restricted or forwarded list after the one it wraps.
    void installCommandLists();
    // Runs a line on behalf of a player's connection: the server commands
    // check its access, a cheat acts on its player. Lines it runs in turn
    // (a settings file's) run on its behalf too.
    bool executeCommandFrom(const char* line, wire_Observer* sender);
    // The connection whose line runs now; null for the local console, the
    // operator's settings files, key bindings and the game's own lines.
    wire_Observer* commandSender() const { return commandSender_; }
    bool setCommandText(const char* name, const char* text);
    bool setCommandNumber(const char* name, float number);
    // On a server: true for no sender (its own console) or a sender of at
    // least the level; on a client: the level its server granted.
    bool hasAccess(wire_Observer* sender, int32_t level);
    virtual int32_t senderAccessLevel(wire_Observer* sender);
    // Tells the player and the log that a command needs the level.
    virtual void refuseAccess(wire_Observer* sender, int32_t level);
    enum CheatChange { kClearCheat, kSetCheat, kToggleCheat };
    // Changes a cheat bit of the sender's player; false when it has none.
    virtual bool setSenderCheat(wire_Observer* sender, uint32_t bit, CheatChange change);
    void runScriptFunction(const char* name);

    // Settings files, under "settings\": the role's file held for saving,
    // the client's display and mixer settings before the display exists,
    // a whole file run, and the save of the whitelisted values.
    void openSettings(const char* name);
    void preExecSettings(const char* name);
    bool execSettings(const char* name);
    bool saveSettings(const char* name);
    tvx_Config* config() const { return config_.get(); }

    KeyBindings& keyBindings() { return keyBindings_; }
    bool bindKey(const char* text);
    // The frame's run of the bindings of the keys that are down.
    void runKeyBindings();

    bool setDriver(const char* name);
    // "WIDTHxHEIGHT" gives the display size to make next; 640 and 480 for
    // what the text does not give.
    bool setResolution(const char* text);
    bool setPlayerName(const char* name);
    bool setPlayerModel(const char* name);
    void setScoreboardHeld(bool held) { scoreboardHeld_ = held; }

    // ---- connecting and game controls
    // False only for an address without an address part.
    bool connect(const char* address);
    using wire_World::connect;
    bool disconnect();
    bool endGame();
    bool pauseGame();
    bool resumeGame();
    bool setBandwidthIn(int32_t value);
    bool setBandwidthOut(int32_t value);
    // Hand the world its limits (apart, so that a test sees each call).
    virtual void applyConnectionLimit(int32_t count);
    virtual void applyBandwidth(int32_t in, int32_t out);
    // A client's line for its server, sent while joined.
    bool forwardCommand(const char* line);
    // A client's: its link to the server is up.
    bool joined() const { return joined_; }
    void reloadScripts();

    // ---- playing alone: the background server process, banner, credits,
    // bots and play (tvx_game_process.cpp, tvx_game_play.cpp)
    // A client's: starts the program again as a background server process
    // of this client (its arguments as an array, in the folder above the
    // game folder) and waits until it serves; a map that is not a level
    // name is refused. False on a server, when one was started already, or
    // when the start failed (logged, "MSG_SERVER_STARTUP_FAIL").
    bool startServerProcess(const char* map);
    // Asks the process this client started to quit, lets it go and logs
    // its exit code.
    void stopServerProcess();
    bool serverProcessStarted() const { return serverProcessRunning_; }
    // Whether a background server process of this user runs: its lock is
    // held by a live process.
    bool serverProcessRunning();
    // The arguments the process is started with, the program first.
    std::vector<std::string> serverProcessArguments(const char* map) const;
    // Connects the world to the connect address; the link becomes the
    // server connection and the rules are told.
    bool openServerConnection();
    // The lock a background server process holds while it runs.
    std::string serverLockName() const { return gameName() + "-server"; }
    // "help" and "credits": log lines only.
    void printCredits();
    // "addbot NAME[,TYPE[,BEHAVIOUR]]" and "delbot NAME|all" (servers).
    bool addBot(const char* text);
    bool removeBot(const char* text);
    // Bots asked for before a level is in (a server's settings file runs
    // first) wait for it: the player types come with the level.
    void addWaitingBots();
    // "play FUNCTION" (clients): the server of this client's own game runs
    // the script function, starting that game first when needed.
    bool play(const char* function);

    // ---- the game's part of a saved game (tvx_game_saved.cpp)
    void _postSave(wire_SavedGame* saver) override;
    bool _postLoad(wire_SavedGame* loader, int phase) override;
    // The first of its chunks: the flags, the screenshot counter, the
    // countdown and the player type names. A chunk cut short leaves the
    // fields after the cut as they were.
    std::vector<char> savedState() const;
    void takeSavedState(const char* at, const char* end);
    // The server's notice that a saved game loads: the rules show it.
    void onSavedGameLoading();
    void onRemoteLoadCommand() override { onSavedGameLoading(); }
    // "savegame NAME" and "loadgame NAME" on a server: the whole world under
    // a plain name in the game's folder. A saved game loads only into a
    // server without a level, and the rules then play the level it holds.
    bool saveGameCommand(const char* name);
    bool loadGameCommand(const char* name);

protected:
    static void step(const char* name);

private:
    enum ItemOperation { kAttachItem = 0, kDetachItem = 1, kShowItem = 2, kHideItem = 3 };
    bool interfaceItemOperation(const char* name, ItemOperation operation);
    void releaseHuds();
    // Starts the renderer with the driver setting and makes the two stock
    // textures and their overlay materials; false when the renderer fails.
    bool startRenderer();
    void makeOverlayMaterials();
    // Reads a description file of the working folder into the game.
    void readDescriptions(const char* file);
    // Console lines typed on a headless server's standard input.
    void readStandardInput();
    void takeScreenshot();

    tvx_ActionState actions_[kActionCount] = {};
    tvx_Settings settings_;
    int32_t displayWidth_ = 640;
    int32_t displayHeight_ = 480;
    float mouseScale_ = 1.0f;
    v_Console console_;
    // The overlay materials "blindinglight" and "#black", one reference each.
    MaterialRef* blindingLight_ = nullptr;
    MaterialRef* blackOverlay_ = nullptr;
    std::vector<u_WeakPtr<wire_Object>> players_;
    std::vector<std::string> playerTypeNames_;
    bool scoreboardHeld_ = false;
    bool gameDataLoaded_ = false;
    bool stockData_ = false;
    bool populatePending_ = true;
    bool connectStarted_ = false;
    bool disconnected_ = true;
    bool introWanted_ = false;
    bool screenshotRequested_ = false;
    bool screenshotDue_ = false;
    // Set once the framework's construction began: a failed start then
    // destroys the world to undo it.
    bool frameworkConstructed_ = false;
    int32_t accessLevel_ = 0;
    bool joined_ = false;
    int32_t screenshotCounter_ = 0;
    float countdown_ = 0.0f;
    double fpsSeconds_ = 0.0;
    int32_t fpsFrames_ = 0;
    int32_t framesPerSecond_ = 0;
    bool windowActive_ = true;
    std::string pickupsFile_ = "pickups.god";
    std::string playersFolder_;
    std::string currentDescriptionFile_;
    // The frame-rate item "fps", held (one count) while the desktop exists.
    qx_InterfaceItem* fpsItem_ = nullptr;
    // The heads-up displays, held the same way.
    tvx_PlayerHUD* playerHud_ = nullptr;
    tvx_WeaponHUD* weaponHud_ = nullptr;
    // The local player's objects on a client.
    u_RefPtr<tvx_PlayerController> localController_;
    u_RefPtr<tvx_PrivatePlayer> localPrivatePlayer_;
    vec3 eyePosition_{0, 0, 0};
    float viewTargetLimit_ = kViewTargetLimit;
    // The partial line of a headless server's standard input.
    std::string inputLine_;
    // The messages' and commands' own state.
    tvx_MessageState messages_;
    // A server's intake of command 26: a client's console line runs, as
    // that client, only when it is short, printable and names a command
    // clients send.
    void runForwardedLine(wire_Observer* sender, const uint8_t* payload, int32_t length);
    // Logins: a server's challenges and bad-login hosts, a client's last
    // challenge.
    bool refuseKeptOutHost(wire_Observer* observer);
    tvx_Logins logins_;
    std::unique_ptr<tvx_Rules> rules_;
    tvx_LoginNonce loginNonce_{};
    bool loginChallenged_ = false;
    // One strong reference, or null.
    v_ScriptThread* gameThread_ = nullptr;

    // ---- console commands, settings files and key bindings
    wire_Observer* commandSender_ = nullptr;
    // The settings files running now, outermost first.
    std::vector<std::string> settingsRunning_;
    std::vector<std::string> waitingBots_;
    std::unique_ptr<tvx_Config> config_;
    KeyBindings keyBindings_;
    bool reconnectPending_ = false;

    // ---- playing alone
    // Starts the program; false, with the log line, when it cannot.
    virtual bool launchServerProcess(const std::vector<std::string>& arguments);
    plat::Process serverProcess_;
    bool serverProcessRunning_ = false;
    // A background server process's own lock, held while it runs.
    plat::ProcessLock processLock_;
    // What the messages ask of the players, the rules, the local player's
    // controller and the view camera.
    tvx_GameServices services_{*this};
};

// The engine's exports of the game module.
extern "C" {
__attribute__((visibility("default"))) const char* rules_init(const char* parameters);
__attribute__((visibility("default"))) uint32_t rules_run();
__attribute__((visibility("default"))) void rules_uninit();
__attribute__((visibility("default"))) void rules_log(const char* line);
}
