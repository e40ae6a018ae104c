// The demo game on the framework, until the game's own game object plays
// it: a dedicated server loads the demo level ("levels\demo\demo.tv" of the
// folder tools/demo-tvx/make-folder.sh writes) and runs it, with a walker
// (a character model of the type "walker.god" describes) walking a route
// over the level's navigation map and back, moved by its model controller
// through the level's collision, its walk animation playing. A client in a
// window shows the "menu" page of its "interface.god" first, then joins and
// shows the level through its camera with the walker, lit by the level's
// lamp, with the looping sound "hum" playing. The walker's first leg runs
// straight at the hall's west wall and stops against it; then it follows
// its route. On its way it crosses a plate whose trigger opens the door by the
// south wall (a movable map section the level script slides aside), which
// uncovers a sign; the client's last frame waits for the door to stand
// open. North of the route an endless effect launcher throws sparks, each
// carrying a small blue light. The client's game screen lies over the 3-D view as the game's will:
// the view's own item, the console's strip of newest lines (the client's
// news of the door and the walker) and the health and armour display.
// Both write what they see to the file of --trace in their folder.
//   --server          serve (else join)
//   --frames N        a client quits after N frames of the level with the
//                     walker in view, once the door is open, the walker on
//                     the stretch from 205,350 to 500,500 and three of the
//                     fountain's embers flying above the floor (default 60;
//                     3000 frames on it quits without them, as on a hung
//                     server); a server once a client that joined has
//                     left (a peer whose handshake fails leaves it
//                     running), or after 100 N frames without one
//   --stall MS        a client's frame before the first that may be its
//                     last takes MS milliseconds longer, as a frame of a
//                     loaded machine can
//   --menu N          frames of the menu before the level (default 10)
//   --crowd N         a server's N walkers go round the hall in place of
//                     the one walking its route (the benchmark's crowd); a
//                     client traces when all N have come
//   --save FILE       a client saves its last frame
//   --menusave FILE   a client saves the menu's last frame
//   --connect ADDRESS, --port N, --maxconn N   as the connection tests give
//                     them
//   --savegame NAME   a server saves the game under NAME --saveat N frames
//                     (default 20) after its client joined
//   --loadgame NAME   a server starts from the saved game of NAME instead
//   --state FILE      the replicated state at the save or after the load
//   --frametrace FILE one line a frame: its number and the digest of the
//                     replicated state
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "platform/sleep.h"
#include "tests/modules/tvx/demo_walker.h"
#include "tests/modules/tvx/game_scene_controller.h"
#include "tests/modules/tvx/level_start.h"
#include "tests/modules/tvx/module_entries.h"
#include "tests/modules/tvx/module_game.h"
#include "tests/modules/tvx/world_state.h"
#include "tvx/effects/effect_launcher.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/interface/desktop.h"
#include "tvx/interface/console_panel.h"
#include "tvx/interface/game_host.h"
#include "tvx/interface/game_huds.h"
#include "tvx/interface/interface_group.h"
#include "tvx/interface/menu_items.h"
#include "tvx/interface/qx_window.h"
#include "tvx/interface/v_console.h"
#include "tvx/interface/view_items.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/character_model.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/model_controller.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/map_entity.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/navigation_map.h"
#include "tvx/scene/scene_controller.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/engine.h"
#include "vorn2/geometry.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/scene.h"
#include "vorn2/sound.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_observer.h"

namespace {

constexpr const char* kLevel = "levels\\demo\\demo.tv";
// The walker's pace in units a second, its body's half width and height.
constexpr float kPace = 150.0f;
constexpr float kHalfWidth = 30.0f, kHeight3d = 180.0f;
// The two ends of its walk, on either side of the hall's pillar.
const vec3 kStart{200, 500, 0}, kGoal{1800, 500, 0};
// Where a client's last frame finds the walker: on its way from the west
// wall to the route's first turn, south of the pillar (its way back may
// lead north of it).
constexpr float kLastFrameFrom = 205, kLastFrameTo = 500, kLastFrameSouth = 350, kLastFrameNorth = 500;
// The fountain's embers flying well above the floor that its last frame
// waits for: only those light it (one just launched or falling through
// hardly does). About 20 burn at once, one launched every 0.15 s (at most
// one a frame) for up to 4 s, and each spark falls through the floor
// within a second; after one long frame none flies until the next
// launches.
constexpr size_t kEmbersInFlight = 3;
constexpr float kFloor = -1.0f, kFlight = 30.0f;
// Level frames after which a client stops waiting for its last frame.
constexpr int kLastFrameWait = 3000;
// How far the door slides when it opens.
constexpr float kDoorOpen = 260;

std::string whole(float value) { return std::to_string(std::lround(value)); }

// The rotation whose +Y looks from `eye` to `at`, +Z the image's up.
Quaternion lookingAt(const vec3& eye, const vec3& at) {
    vec3 f{at.x - eye.x, at.y - eye.y, at.z - eye.z};
    const float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    f = vec3{f.x / fl, f.y / fl, f.z / fl};
    vec3 r{f.y, -f.x, 0};
    const float rl = std::sqrt(r.x * r.x + r.y * r.y);
    r = vec3{r.x / rl, r.y / rl, 0};
    const vec3 u{r.y * f.z - r.z * f.y, r.z * f.x - r.x * f.z, r.x * f.y - r.y * f.x};
    mat3 m;
    const float rows[9] = {r.x, f.x, u.x, r.y, f.y, u.y, r.z, f.z, u.z};
    for (int i = 0; i < 9; ++i) m.m[i] = rows[i];
    Quaternion q;
    q.fromMatrix(m);
    return q;
}

// The world's movable map section, the door.
qx_DynamicMapEntityController* findDoor(wire_WorldRef* world) {
    for (unsigned i = wire_World_objectsBegin(world); i < wire_World_objectsEnd(world); i = wire_World_objectsNext(world, i))
        if (auto* door = dynamic_cast<qx_DynamicMapEntityController*>(qx_Game::getGame()->getObject(i));
            door && !door->isDead() && door->isDynamic())
            return door;
    return nullptr;
}

class DemoGame : public ModuleGame, public tvx_GameHost {
public:
    DemoGame() {
        options().addOption("", "frames", "i", "Frames of the level", "60");
        options().addOption("", "menu", "i", "Frames of the menu", "10");
        options().addOption("", "crowd", "i", "Walkers round the hall", "0");
        options().addOption("", "save", "s", "Last frame", "");
        options().addOption("", "menusave", "s", "Last frame of the menu", "");
        options().addOption("", "stall", "i", "Milliseconds one late frame takes longer", "0");
        addSaveOptions();
    }
    const char* getTitle() override { return "Varnholt demo"; }

    bool preConstruct() override {
        takeRole();
        displayEnabled_ = client_;
        soundEnabled_ = client_;
        clearColour_ = true;
        frames_ = options().getInt("frames");
        menuFrames_ = options().getInt("menu");
        return startRenderer() && qx_Game::preConstruct();
    }

    // ---- the server
    bool startServer() override {
        if (!listen()) return false;
        setLevelDirectory("levels");
        if (!options().getString("loadgame").empty()) return startFromSavedGame();
        // The scene model reaches the client, which reads the whole pack
        // into its engine scene.
        if (!startLevel(*this, kLevel, trace)) return false;
        qx_Scene* scene = getScene();
        scene->activate(0, nullptr);
        trace(std::string("level ") + (scene->collisionSystem() ? "with collision" : "without collision") +
              (scene->navigationMap() ? " and navigation" : " without navigation"));
        if (int crowd = options().getInt("crowd")) {
            spawnCrowd(scene, crowd);
        } else if (!spawnWalker(scene)) {
            return false;
        }
        startFountain(scene);
        trace("listening");
        return true;
    }
    // Walkers round the hall; a trace line counts those that cannot start.
    void spawnCrowd(qx_Scene* scene, int count) {
        walkerType_ = demo::newWalkerType(*this, scene);
        const std::vector<demo::Place> places = demo::crowd(count);
        crowd_.resize(places.size());
        int stuck = 0;
        for (size_t i = 0; i < places.size(); ++i)
            if (!crowd_[i].spawn(*this, walkerType_.get(), places[i].start, places[i].goals, [](const std::string&) {}))
                ++stuck;
        trace("crowd of " + std::to_string(places.size()) + ", " + std::to_string(stuck) + " stuck");
    }
    bool spawnWalker(qx_Scene* scene) {
        walkerType_ = u_RefPtr<qx_CharacterModelType>(new qx_CharacterModelType("walker", scene, true));
        GodFileReader().readFile(walkerType_.get(), "walker.god", 0);
        giveObject(u_RefPtr<wire_Object>(walkerType_.get()));
        TransformRecord at{Quaternion{0, 0, 0, 1}, kStart};
        u_RefPtr<qx_Model> model = walkerType_->spawnModel(&at);
        if (!model) {
            trace("no walker");
            return false;
        }
        walker_ = model;
        giveObject(u_RefPtr<wire_Object>(walker_.get()));
        wire_World_commitAddDel(world());
        if (!controlWalker()) return false;
        if (!walker_->playAnimation("walk", kPace)) trace("walker has no walk");
        headFor(vec3{-100, kStart.y, 0});
        return true;
    }
    // The walker's controller and body, where it stands.
    bool controlWalker() {
        controller_ = u_RefPtr<qx_ModelController>::adopt(new qx_ModelController(true));
        wire_Object_setNonSynchronized(controller_->object());
        controller_->setModel(walker_.get());
        const float box[6] = {-kHalfWidth, -kHalfWidth, 0, kHalfWidth, kHalfWidth, kHeight3d};
        auto* bound = new qx_ModelIsotheticBound(box, 0, 1, 0, 1);
        bound->setOwner(controller_.get(), true);
        BoundTransform t;
        const vec3 at = walker_->state()->position;
        const float p[3] = {at.x, at.y, at.z};
        t.setPosition(p);
        bound->setTransform(&t, true, false);
        if (!controller_->setBound(bound)) {
            trace("walker has no place");
            delete bound;
            return false;
        }
        wire_World_commitAddDel(world());
        return true;
    }
    // The level's effect types, and the endless launcher north of the
    // walker's route.
    void startFountain(qx_Scene* scene) {
        GodFileReader().readFile(static_cast<v_GODFileObject*>(this), "effects.god", 0);
        loadGameData();
        wire_World_commitAddDel(world());
        auto* type = dynamic_cast<qx_EffectType*>(scene->getEffectType("fountain"));
        const JointPose at(Quaternion{0, 0, 0, 1}, vec3{700, 700, 0}, 1, 0, 0);
        trace(type && type->spawnAt(at, false, nullptr, false) ? "fountain" : "no fountain");
        wire_World_commitAddDel(world());
    }
    // Sets the walker off toward a point, facing it: its +Y along the move.
    void headFor(const vec3& at) {
        qx_ModelVersion* v = walker_->state();
        const float dx = at.x - v->position.x, dy = at.y - v->position.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        const float half = 0.5f * (std::atan2(dy, dx) - float(M_PI / 2));
        v->orientation.set(Quaternion{0, 0, std::sin(half), std::cos(half)});
        v->resetMotion();
        v->baseVelocity = vec3{dx / length * kPace, dy / length * kPace, 0};
        v->velocity = v->baseVelocity;
        walker_->forceMotionGroups(nullptr);
    }
    // The first leg, straight west through the hall's wall: once the walker
    // has stood still for ten frames it is at the wall, and its route round
    // the pillar to the goal takes over.
    void runIntoWall() {
        const vec3 p = walker_->state()->position;
        if (std::fabs(p.x - probeX_) > 0.5f) {
            probeX_ = p.x;
            probeStill_ = 0;
            return;
        }
        if (++probeStill_ < 10) return;
        probing_ = false;
        trace("walker stopped at " + whole(p.x) + "," + whole(p.y));
        if (!planRoute(kGoal)) route_.clear();
    }
    bool planRoute(vec3 goal) {
        NavMap* map = getScene() ? getScene()->navigationMap() : nullptr;
        const vec3 from = walker_->state()->position;
        if (!map || !map->findRoute(from, goal, int32_t(kHalfWidth), int32_t(kHeight3d), 0, [](const vec3&, void*) {}, nullptr)) {
            trace("no route");
            return false;
        }
        route_ = map->route();
        next_ = 0;
        std::string line = "route";
        for (const vec3& p : route_) line.append(" ").append(whole(p.x)).append(",").append(whole(p.y));
        trace(line);
        return true;
    }
    // Heads for the next point of the route; at its end the walk turns
    // back.
    void walk() {
        if (!walker_ || walker_->isDead()) return;
        if (probing_) return runIntoWall();
        if (route_.empty()) return;
        qx_ModelVersion* v = walker_->state();
        const vec3 p = v->position;
        while (next_ < route_.size()) {
            if (!demo::reached(p, route_[next_], heading_ == int(next_), v->velocity)) break;
            trace("walker at point " + std::to_string(next_) + " " + whole(p.x) + "," + whole(p.y));
            ++next_;
            heading_ = -1;
        }
        if (next_ == route_.size()) {
            ++legs_;
            trace("walker ended leg " + std::to_string(legs_));
            if (!planRoute(legs_ % 2 ? kStart : kGoal)) route_.clear();
            return;
        }
        if (heading_ == int(next_)) return;
        heading_ = int(next_);
        headFor(route_[next_]);
    }
    qx_ModelController* createSceneController(qx_Scene* scene, uint32_t groups) override {
        return new GameSceneController(scene, groups, true);
    }
    wire_ObjectFactory* createObjectFactory() override { return new GameFactory; }
    // Traces the fountain's start on the client, where its sparks fly.
    void watchFountain() {
        if (fountainSeen_) return;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world()); i = wire_World_objectsNext(world(), i))
            if (auto* launcher = dynamic_cast<qx_EffectLauncher*>(getObject(i)); launcher && launcher->hasStarted()) {
                fountainSeen_ = true;
                tell("fountain launching");
            }
    }
    // Traces the door's state as it changes: its script starting, its slide
    // and where it stops.
    void watchDoor(const char* who) {
        qx_DynamicMapEntityController* door = findDoor(world());
        if (!door) return;
        const float x = door->currentFrame().position[0];
        const bool moving = door->state() && !door->state()->movementScript.empty();
        if (!doorSeen_) trace(std::string(who) + " door at " + whole(x));
        if (moving && !doorMoving_) tell(std::string(who) + " door opening with " + door->state()->movementScript);
        if (x >= kDoorOpen && !doorOpen_) tell(std::string(who) + " door open at " + whole(x));
        doorSeen_ = true;
        doorMoving_ = doorMoving_ || moving;
        doorOpen_ = doorOpen_ || x >= kDoorOpen;
    }
    void observerAdded(wire_Observer* observer) override {
        ModuleGame::observerAdded(observer);
        joined_ = true;
        if (joinedAt_ < 0) joinedAt_ = run_;
        trace("client joined");
    }
    void observerDeleted(wire_Observer* observer) override {
        const bool joined = forgetPeer(observer);
        qx_Game::observerDeleted(observer);
        if (server_ && !joined) {
            trace("a peer that never joined went");
            return;
        }
        if (walker_ && !walker_->isDead())
            trace("walker at " + whole(walker_->state()->position.x) + "," + whole(walker_->state()->position.y));
        trace("client left");
        requestQuit();
    }
    void serverFrameEnd() override {
        ++run_;
        // A paused game (while a save waits for its client) stands still:
        // no walking, and no standing still taken for the wall.
        if (!wire_World_isGamePaused(world())) {
            walk();
            for (demo::Walker& w : crowd_) w.walk();
        }
        watchDoor("server");
        saveMidRun();
        traceFrame();
        if (!joined_ && run_ >= 100 * frames_ && !quitRequested()) {
            trace("no client");
            requestQuit();
        }
    }

    // ---- the client
    bool startClient() override {
        aimAtServer();
        auto camera = u_RefPtr<qx_Camera>::adopt(new qx_Camera(true));
        giveObject(u_RefPtr<wire_Object>(camera.get()));
        return true;
    }

    // As the game's own game object does: a client starts the renderer
    // before the framework's first construction step, and makes its
    // interface root and reads its interface after the second.
    bool startRenderer() {
        if (server_) return true;
        if (!Engine_initialize(Engine_GetEngine(), nullptr)) {
            trace("no renderer");
            return false;
        }
        GodFileReader().readFile(static_cast<v_GODFileObject*>(this), "fonts.god", 0);
        return true;
    }
    bool postConstruct() override {
        if (!qx_Game::postConstruct()) return false;
        if (server_) return true;
        createDesktop();
        GodFileReader().readFile(interfaceRoot(), "interface.god", 0);
        menu_ = dynamic_cast<qx_InterfaceGroup*>(findInterfaceItem("menu"));
        if (menu_) {
            menu_->setParent(interfaceRoot(), qx_InterfaceGroup::kTop);
            interfaceRoot()->setVisible(true, false);
            interfaceRoot()->setDrawPointer(false);
        }
        trace(menu_ ? "menu page" : "no menu page");
        // The game screen, hidden until the level shows.
        for (const char* name : {"viewport", "console", "playerhud"})
            if (qx_InterfaceItem* item = findInterfaceItem(name)) item->setParent(interfaceRoot(), qx_InterfaceGroup::kTop);
        return true;
    }
    // Shows the game screen over the level: the console closed to its strip
    // of newest lines, the health and armour the walker's player would have.
    void showGameScreen() {
        for (const char* name : {"viewport", "console", "playerhud"}) showInterfaceItem(name);
        auto* panel = dynamic_cast<tvx_Console*>(findInterfaceItem("console"));
        if (panel) panel->setClosed(true);
        auto* hud = dynamic_cast<tvx_PlayerHUD*>(findInterfaceItem("playerhud"));
        if (hud) {
            hud->setHealth("100");
            hud->setArmor("50");
        }
        trace(std::string("game screen") + (panel && panel->closed() ? " with its console" : " without a console") +
              (hud ? " and its display" : " without a display"));
    }
    void drawInterface() {
        EngineRef* engine = Engine_GetEngine();
        if (!interfaceView() || !interfaceRoot()) return;
        Engine_selectPrimitive(engine, 2);
        Engine_selectCamera(engine, interfaceView()->getEngineCamera());
        interfaceRoot()->draw();
    }
    // A line of the trace that the client's console shows too.
    void tell(const std::string& line) {
        trace(line);
        if (client_) console_.print(line.c_str());
    }

    // ---- the game's side of its screen's items
    qx_FontObject* findFont(const char* name) override { return qx_Game::findFont(name); }
    qx_InterfaceItem* createInterfaceItem(const char* typeName, const char* itemName) override {
        return makeMenuItem(this, typeName, itemName);
    }
    void registerInterfaceItem(qx_InterfaceItem* item) override { qx_Game::registerInterfaceItem(item); }
    bool interfaceViewSize(int32_t& width, int32_t& height) override { return qx_Game::interfaceViewSize(width, height); }
    bool windowPointer(ScreenPoint& point) override { return qx_Game::windowPointer(point); }
    bool moveWindowPointer(int32_t x, int32_t y) override { return qx_Game::moveWindowPointer(x, y); }
    bool centreWindowPointer() override { return qx_Game::centreWindowPointer(); }
    v_Console* console() override { return &console_; }
    void executeCommand(const char* line) override { console_.execute(line, 0); }
    const char* getKeyForCommand(const char*) override { return nullptr; }
    void setKeyBindingSkip(int32_t, int32_t) override {}
    qx_InterfaceItem* findInterfaceItem(const char* name) override { return qx_Game::findInterfaceItem(name); }
    bool showInterfaceItem(const char* name) override {
        qx_InterfaceItem* item = findInterfaceItem(name);
        if (item) item->setVisible(true, false);
        return item;
    }
    bool hideInterfaceItem(const char* name) override {
        qx_InterfaceItem* item = findInterfaceItem(name);
        if (item) item->setVisible(false, false);
        return item;
    }
    void hideSubMenus() override {}
    // The demo looks through a fixed camera: its view never takes the mouse.
    void updateInputGrab() override {
        if (auto* view = dynamic_cast<tvx_Viewport*>(findInterfaceItem("viewport"))) view->releaseInput();
    }
    void handleViewportInput(int32_t, int32_t) override {}
    void setWindowGrab(bool grabbed) override {
        if (window()) window()->setGrabbed(grabbed);
    }
    bool scoreboardShown() override { return false; }
    void scoreboardPlayers(std::vector<ScoreboardEntry>& out) override { out.clear(); }
    bool serverConnectionStatus(uint32_t& status) override {
        if (serverConnection_.isDead()) return false;
        status = wire_Observer_getStatus_const(serverConnection_.get()->observer());
        return true;
    }
    bool hasScene() override { return getScene() != nullptr; }
    void broadcastCommandMessage(int32_t, const uint8_t*, int32_t, int32_t, wire_Observer*, uint32_t, uint32_t) override {}
    void printBanner() override { tell(getTitle()); }
    u_APIClock<kClockApplication>& clockApplication() override { return applicationClock(); }
    u_APIClock<kClockGame>& clockGame() override { return gameClock(); }
    void startHum() {
        qx_SoundSystemRef* system = *qx_SoundSystem_getSystem();
        qx_SoundRef** hum = system ? qx_SoundSystem_getSound_pchar(system, "hum") : nullptr;
        qx_SoundInstanceRef** playing = hum ? qx_SoundSystem_play_qxsnd(system, *hum) : nullptr;
        hum_ = playing ? *playing : nullptr;
        trace(hum_ ? "hum playing" : "no hum");
    }
    void clientFrame() override {
        // The sound system has read its sounds by the first frame.
        if (++clientFrames_ == 1) startHum();
        // The client joins once its menu has shown: its window, renderer
        // and sound have started by then, so a slow start on a loaded
        // machine does not hold up the server's side of the handshake.
        if (clientFrames_ == std::max(menuFrames_, 1) && !join()) requestQuit();
        watchDoor("client");
        watchFountain();
        traceFrame();
        noteCrowd();
        qx_Scene* scene = getScene();
        if (scene && scene->sceneModel() && !levelShown_) {
            levelShown_ = true;
            trace(scene->engineScene() ? "level read" : "level does not read");
        }
        qx_Camera* camera = getCamera();
        if (camera && !camera->isActive() && clientFrames_ > menuFrames_ && scene && scene->sceneModel()) {
            camera->setActive(true);
            camera->setFovDegrees(90);
            const vec3 eye{100, 850, 300};
            camera->setTransform(TransformRecord{lookingAt(eye, vec3{600, 450, 60}), eye});
            if (menu_) menu_->setVisible(false, false);
            trace("camera active");
            showGameScreen();
        }
        if (!walkerSeen_)
            if (qx_Model* w = findWalker()) {
                walkerSeen_ = true;
                trace(std::string("walker arrived ") + (w->mesh() ? "with" : "without") + " its mesh");
            }
    }
    // Once, when a crowd's walkers have all come.
    void noteCrowd() {
        if (crowdSeen_) return;
        const int crowd = options().getInt("crowd");
        int walkers = 0;
        for (unsigned i = wire_World_objectsBegin(world()); crowd && i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (auto* model = dynamic_cast<qx_CharacterModel*>(getObject(i)); model && !model->isDead()) ++walkers;
        if (crowd && walkers < crowd) return;
        crowdSeen_ = true;
        if (crowd) trace("crowd of " + std::to_string(walkers) + " arrived");
    }
    qx_Model* findWalker() {
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (auto* model = dynamic_cast<qx_CharacterModel*>(getObject(i)); model && !model->isDead()) return model;
        return nullptr;
    }
    void drawWithoutScene() override {
        EngineRef* engine = Engine_GetEngine();
        if (!interfaceView() || !Engine_beginFrame(engine, 0.0, true)) return;
        Engine_selectPrimitive(engine, 2);
        Engine_selectCamera(engine, interfaceView()->getEngineCamera());
        if (interfaceRoot()) interfaceRoot()->draw();
        const std::string save = options().getString("menusave");
        if (clientFrames_ == menuFrames_ && !save.empty())
            trace(Engine_saveFrame(engine, save.c_str()) ? "menu saved" : "menu not saved");
        Engine_endFrame(engine);
    }
    void drawOverlay() override {
        const bool last = isLastFrame();
        qx_Model* walker = last ? findWalker() : nullptr;
        if (walker) tell("walker seen at " + whole(walker->state()->position.x) + "," + whole(walker->state()->position.y));
        drawInterface();
        if (!last) return stallOnce();
        // How many lines the strip shows in this frame, the newest (the
        // walker's, just told) at its foot: older ones fade by the game's
        // clock, however long the frames took.
        if (auto* panel = dynamic_cast<tvx_Console*>(findInterfaceItem("console")))
            trace("console strip of " + std::to_string(panel->shownLines()) + " lines");
        trace("fountain with " + std::to_string(embers()) + " embers, " + std::to_string(embers(kFloor)) +
              " of them above the floor, " + std::to_string(embers(kFlight)) + " flying");
        const std::string save = options().getString("save");
        if (!save.empty()) trace(Engine_saveFrame(Engine_GetEngine(), save.c_str()) ? "frame saved" : "frame not saved");
        requestQuit();
    }
    // The last frame waits for the door to stand open, the walker on the
    // stretch the camera looks along, south of the pillar's west end, and
    // sparks of the fountain in flight (a slow client's long frames age its
    // sparks by as much), whatever the pace of the two processes.
    bool isLastFrame() {
        if (!walkerSeen_ || quitRequested()) return false;
        if (++levelFrames_ < frames_) return false;
        if (levelFrames_ >= frames_ + kLastFrameWait) {
            trace("last frame without its door, walker or embers");
            return true;
        }
        qx_Model* walker = findWalker();
        if (!doorOpen_ || !walker) return false;
        const vec3& p = walker->state()->position;
        return p.x >= kLastFrameFrom && p.x <= kLastFrameTo && p.y >= kLastFrameSouth && p.y <= kLastFrameNorth &&
               embers(kFlight) >= kEmbersInFlight;
    }
    // The frame before the first that may be the last takes --stall
    // longer, so that the next ages everything by as much.
    void stallOnce() {
        const int stall = options().getInt("stall");
        if (stalled_ || stall <= 0 || levelFrames_ != frames_ - 1) return;
        stalled_ = true;
        trace("stalling " + std::to_string(stall) + " ms");
        plat::sleepMilliseconds(unsigned(stall));
    }
    // The fountain's embers alive (at least `above` high).
    size_t embers(float above = -1e30f) {
        size_t alive = 0;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world()); i = wire_World_objectsNext(world(), i))
            if (auto* launcher = dynamic_cast<qx_EffectLauncher*>(getObject(i)); launcher && launcher->hasStarted())
                for (const auto& ember : launcher->followers())
                    alive += !ember.isDead() && ember->frame().position.z >= above ? 1 : 0;
        return alive;
    }

    // ---- a saved game of the run, its load, and a trace of every frame
    void addSaveOptions() {
        options().addOption("", "savegame", "s", "Saved game to take", "");
        options().addOption("", "saveat", "i", "Frames after the client joined", "20");
        options().addOption("", "loadgame", "s", "Saved game to start from", "");
        options().addOption("", "state", "s", "Replicated state file", "");
        options().addOption("", "frametrace", "s", "Frame trace file", "");
    }
    void writeState() {
        const std::string file = options().getString("state");
        if (!file.empty()) trace(world_state::write(*this, file) ? "state written" : "state not written");
    }
    // The save pauses the game and waits until the client has everything
    // the paused world holds, so that the save holds its observer too.
    void saveMidRun() {
        const std::string name = options().getString("savegame");
        if (name.empty() || saveTaken_ || joinedAt_ < 0) return;
        if (pendingOperation() == kNoOperation) {
            if (run_ < joinedAt_ + options().getInt("saveat")) return;
            startSave(name.c_str(), -1, -1);
            trace("saving");
            return;
        }
        if (pendingOperation() != kSaveOperation) return;
        // A door still sliding or a message on its way keeps a peer from
        // holding everything; after 500 frames the save is tried anyway.
        if (!peersHoldEverything() && ++saveWait_ < 500) return;
        // What was given this frame is in the save, and in the state too.
        wire_World_commitAddDel(world());
        writeState();
        trace(saveGame(name.c_str()) ? "game saved" : "game not saved");
        saveTaken_ = true;
        endOperation();
        wire_World_resumeGame(world(), false);
    }
    bool peersHoldEverything() {
        if (wire_World_hasObservers(world()) && !wire_World_isFullyPaused(world())) return false;
        for (void* at = wire_World_observersBegin(world()); at != wire_World_observersEnd(world());
             at = wire_World_observersNext(world(), at))
            if (wire_Observer* o = getObserverAt(at); o && !wire_Observer_isFullySynced(o->observer())) return false;
        return true;
    }
    // The walker of the saved game walks on from where it stood.
    bool startFromSavedGame() {
        if (!loadGame(options().getString("loadgame").c_str())) {
            trace("game not loaded");
            return false;
        }
        trace("game loaded");
        writeState();
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i)) {
            wire_Object* object = getObject(i);
            if (auto* type = dynamic_cast<qx_CharacterModelType*>(object)) walkerType_ = u_RefPtr<qx_CharacterModelType>(type);
            if (auto* model = dynamic_cast<qx_CharacterModel*>(object)) walker_ = u_RefPtr<qx_Model>(model);
        }
        if (!walker_ || !getScene() || !controlWalker()) {
            trace("no walker in the saved game");
            return false;
        }
        trace("walker at " + whole(walker_->state()->position.x) + "," + whole(walker_->state()->position.y));
        probing_ = false;
        if (!planRoute(kGoal)) return false;
        trace("listening");
        return true;
    }
    void traceFrame() {
        const std::string file = options().getString("frametrace");
        if (file.empty()) return;
        if (!frameTrace_) frameTrace_ = std::fopen(file.c_str(), "w");
        if (!frameTrace_) return;
        const std::vector<std::string> state = world_state::lines(*this, true);
        std::fprintf(frameTrace_, "frame %u objects %zu state %016llx\n", wire_World_getFrameCount(world()), state.size(),
                     static_cast<unsigned long long>(world_state::digest(state)));
    }

    void preDestroy() override {
        if (frameTrace_) std::fclose(frameTrace_);
        frameTrace_ = nullptr;
        if (hum_) u_Refcount_deref(hum_);
        hum_ = nullptr;
        if (controller_) controller_->destroy();
        controller_.reset();
        walker_.reset();
        for (demo::Walker& w : crowd_) w.destroy();
        crowd_.clear();
        walkerType_.reset();
        // The camera is this module's, as the game's own is the game's: it
        // goes before the framework's teardown, which only lets go of it.
        if (qx_Camera* camera = getCamera()) camera->destroy();
        destroyDesktop();
        qx_Game::preDestroy();
    }

private:
    int frames_ = 60;
    int menuFrames_ = 10;
    int run_ = 0;
    int clientFrames_ = 0;
    int levelFrames_ = 0;
    bool joined_ = false;
    bool levelShown_ = false;
    bool walkerSeen_ = false;
    int joinedAt_ = -1;
    bool saveTaken_ = false;
    int saveWait_ = 0;
    FILE* frameTrace_ = nullptr;
    bool crowdSeen_ = false;
    bool stalled_ = false;
    qx_InterfaceGroup* menu_ = nullptr;
    v_Console console_;
    qx_SoundInstanceRef* hum_ = nullptr;
    u_RefPtr<qx_CharacterModelType> walkerType_;
    u_RefPtr<qx_Model> walker_;
    u_RefPtr<qx_ModelController> controller_;
    std::vector<demo::Walker> crowd_;
    std::vector<vec3> route_;
    size_t next_ = 0;
    int heading_ = -1;
    int legs_ = 0;
    bool probing_ = true;
    float probeX_ = -1;
    int probeStill_ = 0;
    bool fountainSeen_ = false;
    bool doorSeen_ = false;
    bool doorMoving_ = false;
    bool doorOpen_ = false;
};

}  // namespace

TVX_TEST_MODULE_ENTRIES(DemoGame)
