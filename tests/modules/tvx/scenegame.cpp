// A game module that plays a level with map objects headless: a server
// loads "levels\NAME\NAME.tv", starts it with a scene controller of the
// game's own class, and once its client says it holds the map objects
// damages and mends them at random, one event a frame; a client joins and
// reports the state bits it holds. Each peer reads its own map-object
// types from the game folder's "mapobjects.god" (the test writes "barrel",
// health 20, a hit takes 10, with the looping create sound "hum", and
// "ghost", without a folder). A client makes its map objects' sounds and
// the level's once it holds the map objects, and tells whether a fallen
// object still sounds.
// Both write to the file of --trace.
//   --server          serve (else join)
//   --level NAME      the level a server loads (default "yard")
//   --events N        random events a server makes (default 100)
//   --seed N          their seed (default 7)
//   --early N         a map object a server destroys before it listens
//   --connect ADDRESS, --port N   as the connection tests give them
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/modules/tvx/game_scene_controller.h"
#include "tests/modules/tvx/level_start.h"
#include "tests/modules/tvx/module_entries.h"
#include "tests/modules/tvx/module_game.h"
#include "tvx/framework/command.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/map_object_type.h"
#include "tvx/scene/scene_controller.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_observer.h"

namespace {

// The objects whose collision a section carries, as bits.
std::string withCollision(const qx_SceneController& controller) {
    std::string text;
    for (const auto& object : controller.mapObjects()) text += object.sections.empty() ? '0' : '1';
    return text;
}

// The section that carries the object's collision, and the object's bound
// there.
qx_MapEntityController* sectionOf(const qx_SceneController& controller, int32_t index, qx_ModelBound*& bound) {
    for (const auto& held : controller.mapObjects()[size_t(index)].sections) {
        auto* section = held.isDead() ? nullptr : dynamic_cast<qx_MapEntityController*>(held.get());
        if (!section) continue;
        for (const auto& [first, part] : section->mapObjectParts())
            if (part.index == index && part.collisionMap && !part.collisionMap->bounds.empty()) {
                bound = part.collisionMap->bounds[0].get();
                return section;
            }
    }
    return nullptr;
}

// The objects whose start joint is hidden, as bits.
std::string hiddenOf(const qx_SceneController& controller) {
    std::string text;
    for (const auto& object : controller.mapObjects())
        text += object.joint && (object.joint->jointFlags() & ModelJoint::kHidden) ? '1' : '0';
    return text;
}

// The names of the scene's map-object types.
std::string mapObjectTypesOf(qx_Scene* scene) {
    std::string text;
    for (const auto& [name, type] : scene->modelTypes())
        if (dynamic_cast<qx_MapObjectModelType*>(type.get())) text += (text.empty() ? "" : ",") + name;
    return text;
}

std::string bitsOf(const qx_SceneController& controller) {
    std::string text;
    for (uint32_t i = 0; i < controller.stateBits().size(); ++i) text += controller.stateBits().test(i) ? '1' : '0';
    return text;
}

class SceneGame : public ModuleGame {
public:
    SceneGame() {
        options().addOption("", "level", "s", "Level", "yard");
        options().addOption("", "events", "i", "Random changes", "100");
        options().addOption("", "seed", "i", "Their seed", "7");
        options().addOption("", "early", "i", "Destroyed before listening", "-1");
    }

    bool preConstruct() override {
        takeRole();
        displayEnabled_ = false;
        soundEnabled_ = client_;
        events_ = options().getInt("events");
        random_.seed(uint32_t(options().getInt("seed")));
        return qx_Game::preConstruct();
    }
    wire_ObjectFactory* createObjectFactory() override { return new GameFactory; }
    bool startServer() override {
        if (!listen()) return false;
        const std::string level = options().getString("level");
        if (!startLevel(*this, "levels\\" + level + "\\" + level + ".tv", trace)) return false;
        qx_Scene* scene = getScene();
        scene->activate(0, nullptr);
        wire_World_commitAddDel(world());
        if (qx_SceneController* controller = sceneController(); controller && options().getInt("early") >= 0)
            controller->destroyMapObject(options().getInt("early"), nullptr);
        if (qx_SceneController* controller = sceneController())
            trace("server sections " + std::to_string(controller->mapSectionCount()) + " bits " + bitsOf(*controller) +
                  " with collision " + withCollision(*controller) + " types " + mapObjectTypesOf(scene));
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
    qx_ModelController* createSceneController(qx_Scene* scene, uint32_t groups) override {
        return new GameSceneController(scene, groups, true);
    }
    void onTextMessage(qx_Message* message) override {
        if (server_ && message && message->text() == "ready" && ready_ < 0) {
            ready_ = run_;
            trace("client ready");
        }
    }
    void observerDeleted(wire_Observer* observer) override {
        const bool joined = forgetPeer(observer);
        qx_Game::observerDeleted(observer);
        if (server_ && !joined) return;
        if (server_) trace("left");
        requestQuit();
    }
    void serverFrameEnd() override {
        ++run_;
        qx_SceneController* controller = sceneController();
        if (ready_ < 0 || !controller) return;
        const int32_t count = int32_t(controller->mapObjects().size());
        if (done_ < events_ && count > 0) {
            const int32_t index = int32_t(random_() % uint32_t(count));
            if (random_() % 4 == 0) {
                controller->setMapObjectState(index, true);
            } else {
                DamageRecord damage;
                damage.amounts[0] = 10.0f;
                // An object with collision is hit on its bound in its
                // section, the others are damaged directly.
                qx_MapEntityController* section = sectionOf(*controller, index, damage.hitBound);
                if (section) {
                    section->takeDamage(&damage);
                    ++routed_;
                } else {
                    controller->damageMapObject(index, &damage, nullptr);
                }
            }
            if (++done_ == events_) {
                finished_ = run_;
                trace("server bits " + bitsOf(*controller) + " after " + std::to_string(done_) + " events, " +
                      std::to_string(routed_) + " hits through a section");
            }
        }
        // Time for the last changes to reach the client, in frames.
        if (finished_ >= 0 && run_ == finished_ + 30) requestQuit();
    }
    void clientFrame() override {
        qx_SceneController* controller = sceneController();
        if (!controller) return;
        if (!saidReady_ && controller->mapObjects().size() > 0 && !serverConnection_.isDead()) {
            saidReady_ = true;
            trace("client holds " + std::to_string(controller->mapObjects().size()) + " bits " + bitsOf(*controller) +
                  " with collision " + withCollision(*controller) + " hidden " + hiddenOf(*controller) + " types " +
                  mapObjectTypesOf(getScene()));
            getScene()->populate();
            getScene()->startSceneSounds();
            trace("client sounds objects " + std::to_string(controller->objectSounds().size()) + " scene " +
                  std::to_string(getScene()->sceneSounds().size()));
            auto message = u_RefPtr<qx_Message>::adopt(new qx_Message(serverConnection_.get(), "ready", 0, true));
            giveObject(u_RefPtr<wire_Object>(message.get()));
        }
        if (saidReady_) {
            const std::string bits = bitsOf(*controller);
            if (bits != lastBits_) trace("client bits " + bits);
            lastBits_ = bits;
            for (const auto& [joint, sound] : controller->objectSounds())
                for (size_t i = 0; i < controller->mapObjects().size(); ++i)
                    if (controller->mapObjects()[i].start == joint && !controller->stateBits().test(uint32_t(i)))
                        trace("a fallen object sounds");
            if (controller->objectSounds().size() != lastSounds_)
                trace("client object sounds " + std::to_string(controller->objectSounds().size()));
            lastSounds_ = controller->objectSounds().size();
        }
    }

private:
    qx_SceneController* sceneController() {
        qx_Scene* scene = getScene();
        return scene ? dynamic_cast<qx_SceneController*>(scene->sceneController()) : nullptr;
    }

    int run_ = 0;
    int ready_ = -1;
    int events_ = 100;
    int done_ = 0;
    int finished_ = -1;
    int routed_ = 0;
    bool saidReady_ = false;
    std::string lastBits_;
    size_t lastSounds_ = 0;
    std::mt19937 random_;
};

}  // namespace

TVX_TEST_MODULE_ENTRIES(SceneGame)
