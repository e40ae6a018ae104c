#pragma once
// The framework's game object: the one object through which the game module
// lives. It is the replicated world (its construction, frame, observers and
// objects arrive here through the world binding), a receiver of description
// text and the script object "BaseGame". The game's own game object derives
// from it and fills the hooks marked as the game's.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/shared/script_value.h"
#include "platform/process_watch.h"
#include "tvx/framework/observer_binding.h"
#include "tvx/framework/option_parser.h"
#include "tvx/framework/quaternion.h"
#include "tvx/framework/random.h"
#include "tvx/framework/vec3.h"
#include "tvx/framework/script_dispatch.h"
#include "tvx/framework/url.h"
#include "tvx/framework/symbol_table.h"
#include "tvx/framework/world_binding.h"
#include "tvx/interface/interface_host.h"
#include "vorn2/clock.h"
#include "vorn2/engine.h"
#include "vorn2/god.h"

namespace plat {
struct ScreenRect;
}
class CameraView;
class qx_Camera;
class qx_CharacterModel;
class qx_Client;
class qx_Desktop;
class qx_GameDataDigest;
class qx_Message;
class qx_Model;
class qx_ModelController;
class qx_MonsterStartJoint;
class qx_Scene;
class qx_SceneInfo;
class qx_Window;

class qx_Game : public wire_World, public v_GODFileObject, public v_ScriptObject, public qx_InterfaceHost {
public:
    qx_Game();
    ~qx_Game() override;

    // The process's game object, or null.
    static qx_Game* getGame();
    // The world's frame count at the start of the frame being run.
    static uint32_t frameNumber();

    // ---- the world's steps (the game's object calls these from its own)
    bool preConstruct() override;
    bool postConstruct() override;
    void preDestroy() override;
    void postDestroy() override;
    bool update() override;
    wire_ObjectFactory* createObjectFactory() override;
    void ageObjects() override;
    void syncOutbound() override;

    // ---- life of the module
    // Reads the options and constructs the world; false when the calling
    // process cannot be watched or the construction fails.
    virtual bool init(const char* parameters);
    // One frame: 0 to go on, 2 to stop.
    virtual int run();
    virtual void uninit();
    virtual void requestQuit() { quitRequested_ = true; }
    // Starts the orderly end once: every observer is told goodbye, and the
    // frames go on until the last one is gone.
    void quit();

    // ---- connections
    // A server listens on every transport at the address; a client takes the
    // loopback host as its address, which the game's object replaces and
    // connects to.
    virtual bool startClient();
    virtual bool startServer();
    // One pending connection per frame, refused when its name is banned.
    virtual void acceptConnections();
    wire_Observer* createObserver() override;
    void observerAdded(wire_Observer* observer) override;
    void observerDeleted(wire_Observer* observer) override;
    // Drops the scene and the camera before the world's reset.
    void resetGame() override;
    // The world's step; the caches are purged after the last phase.
    bool _postLoad(wire_SavedGame* loader, int phase) override;
    void onPauseGameRequest(wire_Observer* observer) override;
    void onResumeGameRequest(wire_Observer* observer) override;
    void onResetGameRequest(wire_Observer* observer) override;
    void _pauseGame() override;
    void _resumeGame() override;
    // Appends every observer of the world, each with a reference.
    virtual void getObservers(std::vector<u_RefPtr<wire_Observer>>& list);
    // Names compare without regard to case; timed bans run on the game
    // clock, so they stand still while the game is paused.
    bool isBanned(const char* name);
    void ban(const char* name);
    void tempBan(const char* name, float seconds);
    // The text of a "MSG_" key of the message table; empty when it has none.
    const char* getMessageText(const char* key);
    // A message text with one text argument put in at its first "%s" ("%%"
    // a percent sign), so the argument is never read as a format.
    static std::string messageWithName(const char* text, const char* name);
    qx_SymbolTable& messageTable() { return messageTable_; }
    void setAddress(const char* address) { address_.set(address); }
    // ---- saved games coordinated with the peers
    enum SaveOperation { kNoOperation = 0, kSaveOperation = 1, kLoadOperation = 3 };
    struct SaveReply {
        bool saveAnswered = false, saveSucceeded = false;
        bool loadAnswered = false, loadSucceeded = false;
        int32_t value = 0;
    };
    // A game control message from a peer.
    virtual void handleControlMessage(qx_Client* sender, unsigned code, const char* name, int a, int b);
    // Nothing while an operation is pending; else the game pauses and the
    // operation begins, for the game's object to carry out and end.
    void startSave(const char* name, int a, int b);
    void startLoad(const char* name, int a, int b);
    void endOperation() { pendingOperation_ = kNoOperation; }
    int pendingOperation() const { return pendingOperation_; }
    const std::string& operationName() const { return operationName_; }
    int operationArgument(int i) const { return operationArgs_[i & 1]; }
    u_Time operationStart() const { return operationStart_; }
    // The answers of the peers the game's object asked; it adds the entries.
    std::vector<std::pair<u_WeakPtr<wire_Observer>, SaveReply>>& saveReplies() { return saveReplies_; }
    // The file of a saved game's name: its extension becomes "sgs" on a
    // server, "sgc" on a client ("sgs_", "sgc_" while a live journal is
    // played back). False, with a log line, for a name that would leave the
    // game's folder.
    bool savedGameFileName(const char* name, std::string& file);
    // The ids of the saved game of the name; false when it is missing,
    // unreadable, of another format or not of the ids asked for (0 or more).
    bool savedGameInfo(const char* name, int& gameId, int& clientId);
    // The whole world into the saved game of the name, its header holding
    // the name; a game id of 0 or more replaces the save's time. False, with
    // a log line, when a state or a peer not yet synchronised cannot be
    // saved; the file of an earlier save then stays as it was.
    bool saveGame(const char* name, int gameId = -1, int clientId = -1);
    // The saved game of the name into this world. The peers it was saved
    // with are not this world's: dummy observers stand in for them while it
    // loads, and the objects they owned go with them afterwards. False, with
    // a log line, for a missing or damaged file; what it loaded is destroyed.
    bool loadGame(const char* name);
    // The same from a saved game's bytes in a stream (the caller's), named
    // in the log by `what`.
    bool loadGameFrom(GenericIORef* stream, const char* what);
    virtual void onRemoteLoadCommand() {}

    // ---- hooks of the game's own object
    virtual void printMessage(int /*flags*/, int /*more*/, const char* /*text*/) {}
    virtual void onTextMessage(qx_Message* /*message*/) {}
    virtual void drawServerInterface() {}
    qx_InterfaceItem* createInterfaceItem(const char*, const char*) override { return nullptr; }

    // ---- the window, the engine display and the interface (game_display.cpp)
    // A background server process has none; a client fails without its
    // display, after telling the user why.
    virtual bool createDisplay(int width, int height, int flags);
    void destroyDisplay();
    void getWindowSize(int& width, int& height);
    virtual void snapWindowRect(plat::ScreenRect& rect);
    virtual void onWindowResized(const std::pair<int, int>& size);
    void updateDisplaySize();
    virtual void onResize(int width, int height);
    void createDesktop();
    void destroyDesktop();
    void deleteInterfaceView();
    // Empties the font table, releasing each font.
    void clearFonts();
    void registerInterfaceItem(qx_InterfaceItem* item) override;
    qx_InterfaceItem* findInterfaceItem(const char* name);
    // The registered items by name, in name order.
    const std::map<std::string, qx_InterfaceItem*>& interfaceItems() const { return namedItems_; }
    static void drawMaterialRect(bool sizeGiven, MaterialRef* material, int32_t x, int32_t y, int32_t width,
                                 int32_t height, float depth, uint8_t red, uint8_t green, uint8_t blue,
                                 uint8_t alpha, float textureLeft, float textureTop, float textureRight,
                                 float textureBottom);
    qx_FontObject* findFont(const char* name) override;
    bool interfaceViewSize(int32_t& width, int32_t& height) override;
    bool windowPointer(ScreenPoint& point) override;
    bool moveWindowPointer(int32_t x, int32_t y) override;
    bool centreWindowPointer() override;
    qx_Window* window() const { return window_; }
    DisplayRef* display() const { return display_; }
    CameraView* interfaceView() const { return interfaceView_; }
    qx_Desktop* interfaceRoot() const { return interfaceRoot_; }
    virtual const char* getTitle() { return "Varnholt"; }
    virtual const char* getPrefix() { return "vorn2demo"; }
    virtual void clientFrame() {}
    virtual void serverFrameEnd() {}
    virtual void updateView() {}
    virtual void drawOverlay() {}
    virtual void drawWithoutScene() {}

    // ---- levels (qx_game_levels.cpp): one folder per level in the level
    // directory, holding the pack "<folder>.tv".
    void setLevelDirectory(const char* folder);
    const std::string& levelDirectory() const { return levelDirectory_; }
    // Rebuilds the level table from the level directory.
    void scanLevels();
    // The levels found, by folder name, each held with one reference.
    const std::map<std::string, qx_SceneInfo*>& levels() const { return levels_; }
    void clearLevels();
    // Reads the pack's load description (a plain scene with gravity -800
    // without one) with the game object as its root; false, with the
    // message "MSG_NOSCENEFILE", when there is no such file.
    virtual bool loadScene(const char* file);
    const std::string& levelFile() const { return levelFile_; }
    // A level unloaded by the game's rules is no current level.
    void forgetLevelFile() { levelFile_.clear(); }
    // The scene's model types resolve the other types they name (after the
    // game's data files are read), then the scene's objects are reset.
    virtual bool loadGameData();
    virtual void resolveTypeLinks();
    // The scene readies its map actors; then the caches are purged.
    virtual void populateScene();
    // The unused character meshes are unloaded and the sample data of
    // sounds that no live instance uses dropped.
    virtual void purgeCaches();
    // A model at each monster start of the scene model, depth first; the
    // model of one start (none for a missing or map-object type).
    virtual void spawnMonsters(qx_Scene* scene);
    virtual u_RefPtr<qx_Model> spawnMonster(qx_Scene* scene, qx_MonsterStartJoint* joint);

    // ---- the objects the game keeps (qx_game_children.cpp)
    v_GODFileObject* createChild(const char* typeName, const char* label) override;
    virtual u_RefPtr<qx_Scene> createScene(const char* name);
    // The current scene while it is alive, else null.
    qx_Scene* getScene();
    // A client's current camera, else null.
    qx_Camera* getCamera() const { return camera_.get(); }
    void objectAdded(u_RefPtr<wire_Object> object) override;
    void objectDeleted(u_RefPtr<wire_Object> object) override;
    virtual void onSceneAdded(qx_Scene* scene);
    virtual void onSceneRemoved();
    virtual void onCameraAdded(qx_Camera* camera);
    virtual void onCameraDeleted(qx_Camera* camera);
    // The character models drawn each frame, in the order they came.
    virtual void onCharacterModelAdded(qx_CharacterModel* model);
    // The first entry that is empty, dead or the model goes; dead ones
    // later are pruned by the frame's scene build.
    virtual void onCharacterModelDeleted(qx_CharacterModel* model);
    const std::vector<u_RefPtr<qx_CharacterModel>>& characterModels() const { return characterModels_; }
    // The scene that owns a model's type, held, or null: only for a model
    // whose type and the type's owner are alive.
    u_RefPtr<qx_Scene> getModelOwner(wire_Object* object);
    // Turns an orientation to face the current camera from `position`;
    // nothing without a camera.
    void orientToCamera(Quaternion& orientation, const vec3& position);
    // The world's dump, then the model types in use.
    void dumpObjects() override;
    // Hooks of the game's own object: told of every type and scene model a
    // scene registers; makes the scene controller of a level, new (the
    // scene takes it over), none here.
    virtual void onSceneObjectAdded(wire_Object* /*object*/) {}
    virtual qx_ModelController* createSceneController(qx_Scene* /*scene*/, uint32_t /*requiredGroups*/) {
        return nullptr;
    }

    // ---- frame steps
    // Clears the scene's drawing mark; a client with a display, a scene and
    // an active camera begins the frame's 3-D drawing for the camera.
    virtual void beginRender();
    virtual bool buildScene();
    virtual void draw();
    virtual void pumpMessages();
    virtual void updateSound();

    // ---- the script object "BaseGame"
    virtual bool scriptCall(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread);
    virtual bool scriptGetValue(const char* name, v_ScriptValue* result);
    virtual bool scriptSetValue(const char* name, v_ScriptValue* value);
    virtual bool scriptIsKindOf(const char* className);
    // The compiler's "#define" headers: "int" reads as float, then the
    // definitions of "system.h" and "symbols.h".
    virtual void loadScriptHeaders();
    // Compiles a script file or text and registers its functions with the
    // script kernel; a failure (logged) registers nothing.
    bool compileScriptFile(const char* path);
    bool compileScript(const char* text, int length, const char* sourceName);

    // ---- the game-data digest: the description readers feed the active
    // one (set and cleared by the game's object); nothing while none is.
    void setActiveDigest(qx_GameDataDigest* digest) { activeDigest_ = digest; }
    qx_GameDataDigest* activeDigest() const { return activeDigest_; }
    void digestProperty(const char* name, const v_GODValue* value, int32_t kind);
    void digestList(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds);
    void suspendDigest();
    void resumeDigest();

    OptionParser& options() { return OptionParser::instance(); }
    const std::string& gameName() const { return gameName_; }
    const std::string& programName() const { return programName_; }
    // A server's listening address, a client's connect address.
    const URL& address() const { return address_; }
    double tickSeconds() const { return tickSeconds_; }
    double frameSeconds() const { return frameSeconds_; }
    bool isServer() const { return server_; }
    bool isProcess() const { return process_; }
    bool isClient() const { return client_; }
    bool isShuttingDown() const { return shuttingDown_; }
    bool quitRequested() const { return quitRequested_; }
    // The game's own random numbers (state 0 at construction), beside the
    // framework's process-wide ones.
    qx_Random& random() { return random_; }

    // The program's name as the process started it: its file name without
    // folder and extension.
    static std::string programNameOf(const std::string& programPath);

protected:
    // Role flags: the game's own object sets them before the framework's
    // first construction step.
    bool server_ = false;
    bool process_ = false;
    bool client_ = false;
    bool displayEnabled_ = true;
    bool soundEnabled_ = true;
    bool clearColour_ = false;
    bool noDirectSound_ = false;
    bool soundInBackground_ = false;
    bool soundPoll_ = false;
    // A client's connection to its server, set by the game's own object.
    u_WeakPtr<wire_Observer> serverConnection_;

private:
    std::string gameName_;
    std::string programName_;
    URL address_;
    // The process named by "cp"; the frame asks to quit once it has ended.
    plat::ProcessWatch callingProcess_;
    // Started with a caller to watch ("cp"), as recorded in a playback.
    bool hasCaller_ = false;
    qx_Random random_;
    double tickSeconds_ = 0;
    double frameSeconds_ = 0;
    u_Time lastFrameSample_ = 0;
    bool quitRequested_ = false;
    bool shuttingDown_ = false;
    ScriptMethodNames scriptNames_{"BaseGame"};
    struct TimedBan {
        std::string name;
        u_Time expiry;
    };
    std::vector<std::string> banList_;
    std::vector<TimedBan> timedBans_;
    qx_SymbolTable messageTable_;
    qx_GameDataDigest* activeDigest_ = nullptr;
    int pendingOperation_ = kNoOperation;
    int32_t operationArgs_[2] = {-1, -1};
    u_Time operationStart_ = 0;
    std::string operationName_;
    std::vector<std::pair<u_WeakPtr<wire_Observer>, SaveReply>> saveReplies_;

    bool createWindow(int width, int height, int flags);
    void createInterfaceView();
    void deleteWindow();
    // The texts of a message key for the player.
    std::string messageText(const char* key);
    qx_Window* window_ = nullptr;
    DisplayRef* display_ = nullptr;
    CameraView* interfaceView_ = nullptr;
    qx_Desktop* interfaceRoot_ = nullptr;
    std::map<std::string, qx_InterfaceItem*> namedItems_;

    bool sceneShown_ = false;
    bool cameraPresent_ = false;
    std::string levelDirectory_;
    std::string levelFile_;
    std::map<std::string, qx_SceneInfo*> levels_;
    u_RefPtr<qx_Scene> scene_;
    u_RefPtr<qx_Camera> camera_;
    std::vector<u_RefPtr<qx_CharacterModel>> characterModels_;

protected:
    // Fonts by name, each held with one reference.
    std::map<std::string, qx_FontObject*> fonts_;
};
