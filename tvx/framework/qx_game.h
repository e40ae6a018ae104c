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

#include "engine/runtime/shared/script_value.h"
#include "platform/process_watch.h"
#include "tvx/framework/observer_binding.h"
#include "tvx/framework/option_parser.h"
#include "tvx/framework/script_dispatch.h"
#include "tvx/framework/url.h"
#include "tvx/framework/world_binding.h"
#include "tvx/interface/interface_host.h"
#include "vorn2/clock.h"
#include "vorn2/engine.h"
#include "vorn2/god.h"

namespace plat {
struct ScreenRect;
}
class CameraView;
class qx_Desktop;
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

    // ---- hooks of the game's own object
    virtual bool startClient() = 0;
    virtual bool startServer() = 0;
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

    // ---- frame steps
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
    double tickSeconds_ = 0;
    double frameSeconds_ = 0;
    u_Time lastFrameSample_ = 0;
    bool quitRequested_ = false;
    bool shuttingDown_ = false;
    ScriptMethodNames scriptNames_{"BaseGame"};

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

protected:
    // Fonts by name, each held with one reference.
    std::map<std::string, qx_FontObject*> fonts_;
};
