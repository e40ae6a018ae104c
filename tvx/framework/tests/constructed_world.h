#pragma once
// A test world, constructed, made before and gone after what is made in it:
// fixtures derive from it and destroy their objects in their destructors,
// after which the world deletes them and ends.
#include "tvx/framework/tests/binding_doubles.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

// A constructed world, made before and gone after what is made in it.
struct ConstructedWorld {
    ConstructedWorld() : world(new TestWorld) {
        u_Refcount_ref(world->engine);
        ok = wire_World_construct(world->world());
    }
    ~ConstructedWorld() {
        wire_World_delDeadObjects(world->world());
        wire_World_commitAddDel(world->world());
        wire_World_destroy(world->world());
        u_Refcount_deref(world->engine);
    }
    ConstructedWorld(const ConstructedWorld&) = delete;
    ConstructedWorld& operator=(const ConstructedWorld&) = delete;

    TestWorld* world;
    bool ok = false;
};
