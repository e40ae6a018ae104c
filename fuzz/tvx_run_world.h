#pragma once
// One constructed world of the class for the whole run of a game-module
// fuzz target: the engine's clocks belong to one world at a time.
#include <cstdlib>

#include "fuzz/tvx_fuzz_streams.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

template <class World>
World* runWorld() {
    static World* w = [] {
        auto* made = new World;
        u_Refcount_ref(made->engine);
        if (!wire_World_construct(made->world())) std::abort();
        return made;
    }();
    return w;
}
