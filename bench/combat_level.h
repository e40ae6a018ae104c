#pragma once
// The damage code's walled hall for the benchmarks: loaded in a server game
// of its own (a failure ends the benchmark), and Bullet's collision world
// of the same wall boxes, to which a benchmark adds its bodies.
#include <btBulletCollisionCommon.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tvx/combat/tests/walled_hall.h"
#include "tvx/scene/tests/level_pack_builder.h"

namespace bench_level {

struct WalledHall {
    explicit WalledHall(const char* gameName) {
        if (!packs.build("arena", combat_level::kWalledHall)) std::abort();
        game = u_RefPtr<combat_level::LevelGame>::adopt(new combat_level::LevelGame);
        if (!game->init((std::string("--game ") + gameName + " --tp none").c_str())) std::abort();
        if (!game->loadScene(packs.pack("arena").c_str())) std::abort();
        wire_World_commitAddDel(game->world());
        scene = dynamic_cast<tvx_Scene*>(game->getScene());
        if (!scene || !scene->collisionSystem()) std::abort();
        scene->activate(0, nullptr);
    }
    LevelPacks packs{"bench_hall"};
    u_RefPtr<combat_level::LevelGame> game;
    tvx_Scene* scene = nullptr;
};

struct BulletHall {
    BulletHall() : dispatcher(&config), world(&dispatcher, &broadphase, &config) {
        for (const auto& b : combat_level::kWallBoxes) addBox(b);
    }
    // A box from its least corner to its greatest; `id` is its user index.
    btCollisionObject* addBox(const float b[6], int id = -1) {
        return add(new btBoxShape(btVector3((b[3] - b[0]) / 2, (b[4] - b[1]) / 2, (b[5] - b[2]) / 2)),
                   btVector3((b[0] + b[3]) / 2, (b[1] + b[4]) / 2, (b[2] + b[5]) / 2), id);
    }
    // The shape (kept here) at the point.
    btCollisionObject* add(btCollisionShape* shape, const btVector3& at, int id = -1) {
        shapes.emplace_back(shape);
        objects.push_back(std::make_unique<btCollisionObject>());
        btCollisionObject* o = objects.back().get();
        btTransform t;
        t.setIdentity();
        t.setOrigin(at);
        o->setWorldTransform(t);
        o->setCollisionShape(shape);
        o->setUserIndex(id);
        world.addCollisionObject(o);
        return o;
    }
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btCollisionWorld world;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
};

}  // namespace bench_level
