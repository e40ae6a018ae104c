#pragma once
// A server game whose levels are the game's level object with its
// controller, without a display or a transport: what tests and benchmarks
// load small level packs in.
#include <vector>

#include "tvx/framework/game/qx_game.h"
#include "tvx/rules/tvx_object_factory.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/rules/tvx_scene_controller.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

class ServerLevelGame : public qx_Game {
public:
    ServerLevelGame() {
        server_ = true;
        displayEnabled_ = false;
    }
    bool startServer() override { return true; }
    bool createDisplay(int, int, int) override { return true; }
    u_RefPtr<qx_Scene> createScene(const char* name) override {
        auto* scene = new tvx_Scene(this, name, true);
        if (!scene->isBound()) {
            delete scene;
            return {};
        }
        return u_RefPtr<qx_Scene>::adopt(scene);
    }
    qx_ModelController* createSceneController(qx_Scene* scene, uint32_t groups) override {
        return new tvx_SceneController(scene, groups, true);
    }
    // The game's classes come back from a saved game.
    wire_ObjectFactory* createObjectFactory() override { return new tvx_ObjectFactory; }
    template <class T>
    std::vector<T*> objectsOf() const {
        std::vector<T*> out;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (auto* o = dynamic_cast<T*>(getObject(i)); o && !o->isDead()) out.push_back(o);
        return out;
    }
};
