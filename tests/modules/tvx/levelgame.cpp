// A game module on the framework that plays a level headless: a server
// lists the folder "levels", loads "levels\NAME\NAME.tv", makes the scene
// model of the pack's type, starts the level (its scene controller, a plain
// model controller here, and its script) and spawns a model of the type
// "crate" at every monster start, as the game's own object will; a client
// joins, places its camera and watches the scene arrive. Both write what
// they see to the file of --trace in their folder.
//   --server          serve (else join)
//   --level NAME      the level a server loads (default "hall")
//   --frames N        a server quits after N frames (default 100) or when
//                     its client has left; a client once it saw the scene
//                     and its camera current (after 90 s it counts its
//                     server as hung and quits)
//   --damage LIST     a server meets these damage-type names ("|" between)
//                     a few frames after its client has connected
//   --expect LIST     a client waits until its scene holds these
//   --connect ADDRESS, --port N   as the connection tests give them
#include <cstdio>
#include <string>

#include "tests/modules/tvx/level_start.h"
#include "tests/modules/tvx/module_entries.h"
#include "tests/modules/tvx/module_game.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/scene_info.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_observer.h"

namespace {

std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// The opponents' type here: plain models without a mesh.
class CrateType : public qx_ModelType {
public:
    using qx_ModelType::qx_ModelType;
    u_RefPtr<qx_Model> allocateModel(const TransformRecord* at) override {
        return holdNew(new qx_Model(this, isAutoface(), at, true));
    }
};

class LevelGame : public ModuleGame {
public:
    LevelGame() {
        options().addOption("", "frames", "i", "Frames to run", "100");
        options().addOption("", "level", "s", "Level", "hall");
        options().addOption("", "damage", "s", "Damage types met later", "");
        options().addOption("", "expect", "s", "Damage types to wait for", "");
    }

    bool preConstruct() override {
        takeRole();
        displayEnabled_ = false;
        soundEnabled_ = false;
        frames_ = options().getInt("frames");
        return qx_Game::preConstruct();
    }
    bool startServer() override {
        if (!listen()) return false;
        setLevelDirectory("levels");
        for (const auto& [name, info] : levels()) {
            std::string line = "level " + name + " '" + info->levelName() + "'";
            for (const auto& [mode, bit] : info->gameModes()) line += " " + mode + "=" + std::to_string(bit);
            trace(line);
        }
        const std::string level = options().getString("level");
        qx_SceneModel* model = startLevel(*this, "levels\\" + level + "\\" + level + ".tv", trace);
        if (!model) return false;
        qx_Scene* scene = getScene();
        std::string modes;
        for (const auto& [mode, bit] : scene->gameModes().entries()) modes += " " + mode + "=" + std::to_string(bit);
        trace("scene gravity " + number(scene->gravityZ()) + " submeshes " + std::to_string(model->numSubMeshes()) +
              " collision " + (scene->collisionSystem() ? "yes" : "no") + " navigation " +
              (scene->navigationMap() ? "yes" : "no") + " modes" + modes);
        scene->activate(0x10003, nullptr);
        trace(std::string("activated controller ") + (scene->sceneController() ? "yes" : "no") + " gravity " +
              number(scene->gravityZ()));
        crate_ = u_RefPtr<qx_ModelType>(new CrateType("crate", scene, true));
        spawnMonsters(scene);
        wire_World_commitAddDel(world());
        trace("models " + std::to_string(scene->modelCount()));
        trace("listening");
        return true;
    }
    bool startClient() override {
        aimAtServer();
        if (!join()) return false;
        auto camera = u_RefPtr<qx_Camera>::adopt(new qx_Camera(true));
        giveObject(u_RefPtr<wire_Object>(camera.get()));
        return true;
    }
    bool createDisplay(int, int, int) override { return true; }
    // The level's controller stays on the server: its model, made from the
    // pack directly here, is not the world's.
    qx_ModelController* createSceneController(qx_Scene*, uint32_t) override {
        auto* controller = new qx_ModelController(true);
        wire_Object_setNonSynchronized(controller->object());
        return controller;
    }
    void observerDeleted(wire_Observer* observer) override {
        const bool joined = forgetPeer(observer);
        qx_Game::observerDeleted(observer);
        if (server_ && !joined) return;
        trace("left");
        requestQuit();
    }
    void observerAdded(wire_Observer* observer) override {
        ModuleGame::observerAdded(observer);
        client_at_ = run_;
    }
    void serverFrameEnd() override {
        ++run_;
        const std::string damage = options().getString("damage");
        if (!damage.empty() && client_at_ >= 0 && run_ == client_at_ + 10 && getScene()) {
            getScene()->damageTypeMask(damage.c_str());
            trace("damage types met: " + damage);
        }
        if (run_ >= frames_ && !quitRequested()) {
            trace("frames " + std::to_string(run_) + " scene " + (getScene() ? "current" : "gone"));
            requestQuit();
        }
    }
    void clientFrame() override {
        if (!seen_ && getScene() && getCamera()) {
            seen_ = true;
            trace("scene current gravity " + number(getScene()->gravityZ()) + ", camera current");
        }
        if (seen_ && !quitRequested()) {
            std::string names;
            getScene()->damageTypeNames(0xFFFFFFFFu, names);
            const std::string expected = options().getString("expect");
            if (expected.empty() || names == expected) {
                if (!expected.empty()) trace("damage " + names);
                requestQuit();
            }
        }
        if (u_Time_diff(u_Clock_sample(kClockApplication), start_) > 90 * u_Clock_freq(kClockApplication))
            requestQuit();
    }
    u_RefPtr<qx_Model> spawnMonster(qx_Scene* scene, qx_MonsterStartJoint* joint) override {
        u_RefPtr<qx_Model> model = qx_Game::spawnMonster(scene, joint);
        if (model)
            trace("monster at " + number(model->state()->position.x) + " " + number(model->state()->position.y) +
                  " " + number(model->state()->position.z));
        return model;
    }
    void preDestroy() override {
        crate_.reset();
        qx_Game::preDestroy();
    }

private:
    int frames_ = 100;
    int run_ = 0;
    int client_at_ = -1;
    bool seen_ = false;
    u_Time start_ = u_Clock_sample(kClockApplication);
    u_RefPtr<qx_ModelType> crate_;
};

}  // namespace

TVX_TEST_MODULE_ENTRIES(LevelGame)
