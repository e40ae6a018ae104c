#pragma once
// A crowd of walkers in the demo level ("levels\demo\demo.tv" of the folder
// tools/demo-tvx/make-folder.sh writes), shared by the demo game module and
// the benchmark of its frames: each walker is the demo's, a character model
// of the type "walker.god" describes, moved by its model controller with a
// box bound through the level's collision, its walk animation playing,
// heading for each point of a route the level's navigation map gives it to
// one goal after another.
#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/models/model_controller.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/navigation_map.h"
#include "vorn2/wire_object.h"

namespace demo {

using Trace = void (*)(const std::string& line);

// A walker's pace in units a second, its body's half width and height.
constexpr float kPace = 150.0f;
constexpr float kHalfWidth = 30.0f, kBodyHeight = 180.0f;

inline std::string whole(float value) { return std::to_string(std::lround(value)); }

// Whether a walker at `p` has reached a point of its route: within 15
// units of it, or, while it heads for it (`velocity` its way there), past
// it, as one long frame of a loaded machine carries it 150 units a second.
inline bool reached(const vec3& p, const vec3& point, bool headingThere, const vec3& velocity) {
    const float dx = point.x - p.x, dy = point.y - p.y;
    return dx * dx + dy * dy <= 15.0f * 15.0f || (headingThere && dx * velocity.x + dy * velocity.y < 0);
}

// The parts of a trace line, one after another.
inline std::string joined(std::initializer_list<std::string_view> parts) {
    std::string line;
    for (std::string_view part : parts) line += part;
    return line;
}

// The walkers' type, given to the world.
inline u_RefPtr<qx_CharacterModelType> newWalkerType(qx_Game& game, qx_Scene* scene) {
    u_RefPtr<qx_CharacterModelType> type(new qx_CharacterModelType("walker", scene, true));
    GodFileReader().readFile(type.get(), "walker.god", 0);
    game.giveObject(u_RefPtr<wire_Object>(type.get()));
    return type;
}

// Where a crowd of `count` walkers (at most about 250) starts and goes: round
// four rectangles inset 60, 140, 220 and 300 units from the hall's walls
// (clear of the door against the south wall), round the pillar, against
// the clock, 80 units apart (a walker is 60 wide), spread evenly over the
// sides and clear of the corners, so that none starts within reach of
// another. Each heads for
// its rectangle's corners in turn, from the one ahead of it.
struct Place {
    vec3 start;
    std::vector<vec3> goals;
};
inline std::vector<Place> crowd(int count) {
    constexpr float kWidth = 2000, kDepth = 1000, kClear = 35;
    constexpr float kInsets[4] = {60, 140, 220, 300};
    auto corner = [&](float d, int i) {
        const vec3 corners[4] = {{d, d, 0}, {kWidth - d, d, 0}, {kWidth - d, kDepth - d, 0}, {d, kDepth - d, 0}};
        return corners[i % 4];
    };
    auto side = [&](float d, int i) { return (i % 2 ? kDepth : kWidth) - 2 * d - 2 * kClear; };
    float total = 0;
    for (float d : kInsets)
        for (int i = 0; i < 4; ++i) total += side(d, i);
    std::vector<Place> places;
    for (int k = 0; k < count; ++k) {
        float at = (float(k) + 0.5f) * total / float(count);
        for (float d : kInsets)
            for (int i = 0; i < 4; ++i) {
                if (at < 0) continue;
                const float length = side(d, i);
                if (at >= length) {
                    at -= length;
                    continue;
                }
                const vec3 from = corner(d, i), to = corner(d, i + 1);
                const float run = std::fabs(to.x - from.x) + std::fabs(to.y - from.y);
                const float f = (kClear + at) / run;
                Place place{vec3{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, 0}, {}};
                for (int g = 1; g <= 4; ++g) place.goals.push_back(corner(d, i + g));
                places.push_back(place);
                at = -1;
            }
    }
    return places;
}

class Walker {
public:
    // Spawns the walker at `start`, heading for `goals` in turn from the
    // first, round and round; false (and a trace line) when it cannot.
    bool spawn(qx_Game& game, qx_CharacterModelType* type, const vec3& start, std::vector<vec3> goals,
               Trace trace) {
        game_ = &game;
        trace_ = trace;
        goals_ = std::move(goals);
        TransformRecord at{Quaternion{0, 0, 0, 1}, start};
        u_RefPtr<qx_Model> model = type->spawnModel(&at);
        if (!model) {
            trace_("no walker");
            return false;
        }
        model_ = model;
        game.giveObject(u_RefPtr<wire_Object>(model_.get()));
        wire_World_commitAddDel(game.world());
        controller_ = u_RefPtr<qx_ModelController>::adopt(new qx_ModelController(true));
        wire_Object_setNonSynchronized(controller_->object());
        controller_->setModel(model_.get());
        const float box[6] = {-kHalfWidth, -kHalfWidth, 0, kHalfWidth, kHalfWidth, kBodyHeight};
        auto* bound = new qx_ModelIsotheticBound(box, 0, 1, 0, 1);
        bound->setOwner(controller_.get(), true);
        BoundTransform t;
        const float p[3] = {start.x, start.y, start.z};
        t.setPosition(p);
        bound->setTransform(&t, true, false);
        if (!controller_->setBound(bound)) {
            trace_("walker has no place");
            delete bound;
            return false;
        }
        wire_World_commitAddDel(game.world());
        if (!model_->playAnimation("walk", kPace)) trace_("walker has no walk");
        return !goals_.empty() && planRoute(goals_[0]);
    }

    // Heads for the next point of the route; at its end the walk goes on
    // to the next goal.
    void walk() {
        if (!model_ || model_->isDead() || route_.empty()) return;
        qx_ModelVersion* v = model_->state();
        const vec3 p = v->position;
        while (next_ < route_.size()) {
            if (!reached(p, route_[next_], heading_ == int(next_), v->velocity)) break;
            trace_(joined({"walker at point ", std::to_string(next_), " ", whole(p.x), ",", whole(p.y)}));
            ++next_;
            heading_ = -1;
        }
        if (next_ == route_.size()) {
            ++legs_;
            trace_(joined({"walker ended leg ", std::to_string(legs_)}));
            if (!planRoute(goals_[size_t(legs_) % goals_.size()])) route_.clear();
            return;
        }
        const float dx = route_[next_].x - p.x, dy = route_[next_].y - p.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (heading_ == int(next_)) return;
        heading_ = int(next_);
        // Facing the way it walks: its +Y along the move.
        const float half = 0.5f * (std::atan2(dy, dx) - float(M_PI / 2));
        v->orientation.set(Quaternion{0, 0, std::sin(half), std::cos(half)});
        v->resetMotion();
        v->baseVelocity = vec3{dx / length * kPace, dy / length * kPace, 0};
        v->velocity = v->baseVelocity;
        model_->forceMotionGroups(nullptr);
    }

    void destroy() {
        if (controller_) controller_->destroy();
        controller_.reset();
        model_.reset();
    }

    qx_Model* model() const { return model_.get(); }
    int legs() const { return legs_; }

private:
    bool planRoute(vec3 goal) {
        NavMap* map = game_->getScene() ? game_->getScene()->navigationMap() : nullptr;
        const vec3 from = model_->state()->position;
        if (!map || !map->findRoute(from, goal, int32_t(kHalfWidth), int32_t(kBodyHeight), 0,
                                    [](const vec3&, void*) {}, nullptr)) {
            trace_("no route");
            return false;
        }
        route_ = map->route();
        next_ = 0;
        std::string line = "route";
        for (const vec3& p : route_) line += joined({" ", whole(p.x), ",", whole(p.y)});
        trace_(line);
        return true;
    }

    qx_Game* game_ = nullptr;
    Trace trace_ = nullptr;
    std::vector<vec3> goals_;
    u_RefPtr<qx_Model> model_;
    u_RefPtr<qx_ModelController> controller_;
    std::vector<vec3> route_;
    size_t next_ = 0;
    int heading_ = -1;
    int legs_ = 0;
};

}  // namespace demo
