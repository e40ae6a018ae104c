#pragma once
// An effect made and given to the world as a spawn on a client makes it,
// aged by hand on a clock that starts at its creation.
#include <cmath>
#include <cstdlib>

#include "tvx/effects/tests/effect_world.h"
#include "tvx/framework/api_clock.h"

namespace {

const JointPose kAt(Quaternion{0, 0, 0, 1}, vec3{10, 20, 30}, 0, 0, 0);

struct Clocked {
    Clocked(EffectWorld& w, const char* type) : world(w) {
        qx_EffectType* t = w.type(type);
        EXPECT_NE(t, nullptr) << type;
        effect = t ? t->newEffect(kAt, nullptr, -1) : nullptr;
        if (!effect) std::abort();
        held = u_RefPtr<qx_Effect>::adopt(effect);
        w.game->giveObject(u_RefPtr<wire_Object>(effect));
        w.game->commit();
        t0 = effect->lastTime();
    }
    // The world lets go of what ended before the test's own reference goes.
    ~Clocked() { world.game->commit(); }
    u_Time at(double seconds) const { return t0 + u_Time(std::llround(seconds * gameClock().ticksPerSecond)); }
    void ageTo(double seconds) { effect->ageTo(at(seconds)); }
    bool destroyed() const { return wire_Object_isDestroyed_const(effect->object()); }

    EffectWorld& world;
    qx_Effect* effect;
    u_RefPtr<qx_Effect> held;
    u_Time t0;
};

// Live effects of a type in the world, the one given excepted.
inline int liveOf(EffectWorld& w, const char* type, const qx_Effect* except = nullptr) {
    int n = 0;
    w.game->commit();
    for (qx_Effect* e : w.game->objectsOf<qx_Effect>())
        if (e != except && !wire_Object_isDestroyed_const(e->object()) && e->type() && e->type()->name() == type) ++n;
    return n;
}

}  // namespace
