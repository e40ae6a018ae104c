#pragma once
// The game of the effects' tests, in one process or as either peer of a
// pair: a server or a client with the framework's own factory (a scene
// arrives as the level scene it is) and no transports of the launcher's,
// display or sound; the objects of a class it holds, and an end of them all.
#include <vector>

#include "tvx/framework/tests/bare_game.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

class PeerGame : public BareGame {
public:
    explicit PeerGame(bool server) : BareGame(server) { construct(); }
    bool update() override { return wire_World::update(); }

    // Queued additions and removals applied.
    void commit() {
        wire_World_commitAddDel(world());
        wire_World_delDeadObjects(world());
    }
    // Whether the world's table has the object, dead or alive.
    bool holds(wire_Object* object) const {
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (getObject(i) == object) return true;
        return false;
    }
    // Ends every object, the level scenes last, so the world can go.
    void clear() {
        std::vector<u_RefPtr<wire_Object>> others, scenes;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (wire_Object* o = getObject(i)) (dynamic_cast<qx_Scene*>(o) ? scenes : others).emplace_back(o);
        for (auto* group : {&others, &scenes})
            for (auto& o : *group)
                if (!o->isDead()) o->destroy();
        others.clear();
        scenes.clear();
        commit();
    }
    // Every object ended, then the world.
    void finish() {
        clear();
        wire_World_destroy(world());
    }
};
