#pragma once
// The server's movement step over a queue as it was read: a player's
// controller on a server, its model standing on a floor of the collision
// system, replays the queue's commands through a few frames of its motion
// step, and every position in it goes through the server's check of a
// client's reports. Whatever the commands, the model stays a number and the
// step ends.
#include <cmath>
#include <cstdlib>
#include <memory>

#include "tvx/framework/api_clock.h"
#include "tvx/models/controller_scene.h"
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/models/model_version.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/movement/move_check.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/nbody_system.h"
#include "vorn2/wire_world.h"

// The game of the run: a server.
class MoveStepGame : public tvx_Game {
public:
    MoveStepGame() {
        server_ = true;
        client_ = false;
    }
    bool preConstruct() override { return wire_World::preConstruct(); }
    bool postConstruct() override { return wire_World::postConstruct(); }
    void preDestroy() override { wire_World::preDestroy(); }
    bool createDisplay(int, int, int) override { return false; }
};

namespace move_step {

class FloorScene : public ControllerScene {
public:
    FloorScene() {
        const float box[6] = {-4096, -4096, -64, 4096, 4096, 0};
        floor = std::make_unique<qx_ModelBound>(box, NBodyObject::kFixed, 1, 0, 1);
        system.add(floor.get());
        floor->update();
    }
    NBodySystem* collisionSystem() override { return &system; }
    void addPendingTouch(qx_BoundedController*) override {}
    qx_ModelController* sceneController() override { return nullptr; }
    NBodySystem system;
    std::unique_ptr<qx_ModelBound> floor;
};

struct PlayerType : tvx_PlayerModelType {
    PlayerType() : tvx_PlayerModelType("player", nullptr, true) {
        const int32_t box[6] = {16, -16, 16, -16, 36, -36};
        for (int i = 0; i < 6; ++i) record().box[i] = box[i];
        run_speed = 400;
        walk_speed = 150;
        jump_speed = 320;
        climb_ability = 1;
        min_fall_vel = 600;
        non_damage_fall_vel = 400;
        fall_health_damage = 50;
        fall_stamina_damage = 20;
        jump_stamina = 4;
        crouch_speed_adj = 0.5f;
    }
};

inline bool finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace move_step

// Replays `queue` (as received) on a fresh controller of the server, and
// checks each of its positions.
inline void runServerMoveStep(const MoveCommandQueue& queue) {
    static move_step::FloorScene* scene = new move_step::FloorScene;
    static u_RefPtr<move_step::PlayerType> type = u_RefPtr<move_step::PlayerType>::adopt(new move_step::PlayerType);
    auto model = u_RefPtr<qx_Model>::adopt(new qx_Model(type.get(), false, nullptr, true));
    model->state()->position = vec3{0, 0, 36.25f};
    model->state()->resetMotion();
    model->setScene(scene);
    auto c = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("p", true));
    if (!c->setModel(model.get()) || !c->state()) std::abort();
    c->gravity = -800;
    c->state()->queue.assign(queue);
    c->state()->queue.fresh = false;

    tvx_MoveCheck check;
    check.placeAt(vec3{0, 0, 36.25f});
    const tvx_MoveLimits limits{400, 320};
    for (int i = 0; i < queue.size(); ++i) {
        check.advance(0.05);
        const MoveCommand& m = queue.at(i);
        if (!clientMayRecord(m.kind)) continue;
        if (check.check(m.vector, limits, nullptr, nullptr) == tvx_MoveCheck::Verdict::Taken)
            check.take(m.vector, (i & 1) != 0);
        if (m.kind == 3) check.claimFall(m.vector.z);
    }

    u_Time now = gameClock().sample();
    const u_Time tick = u_Time(std::llround(0.05 * gameClock().ticksPerSecond));
    for (int frame = 0; frame < 4; ++frame) {
        now += tick;
        c->ageTo(now);
        c->updateMotion();
        c->processInteractions();
        c->processMoves();
        qx_Model* m = c->getModel();
        if (m && m->state() && (!move_step::finite(m->state()->position) || !move_step::finite(c->velocity)))
            std::abort();
    }
    c->destroy();
    model->destroy();
}
