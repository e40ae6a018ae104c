#pragma once
// The game of each peer in the effects' two-process tests: a server or a
// client with the framework's own factory (the scene arrives as the level
// scene it is), the objects of a class it holds, and an end of them all.
#include <vector>

#include "tvx/framework/object_binding.h"
#include "tvx/framework/qx_game.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

class PeerGame : public qx_Game {
public:
    explicit PeerGame(bool server) {
        server_ = server;
        client_ = !server;
        constructed = wire_World_construct(world());
    }
    bool preConstruct() override { return wire_World::preConstruct(); }
    bool postConstruct() override { return wire_World::postConstruct(); }
    void preDestroy() override { wire_World::preDestroy(); }
    void postDestroy() override { wire_World::postDestroy(); }
    bool createDisplay(int, int, int) override { return true; }
    bool update() override { return wire_World::update(); }

    void commit() { wire_World_commitAddDel(world()); }
    template <class T>
    std::vector<T*> objectsOf() const {
        std::vector<T*> out;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (auto* o = dynamic_cast<T*>(getObject(i)); o && !o->isDead()) out.push_back(o);
        return out;
    }
    void clear() {
        std::vector<u_RefPtr<wire_Object>> every;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (wire_Object* o = getObject(i)) every.emplace_back(o);
        for (auto& o : every) o->destroy();
        every.clear();
        commit();
        wire_World_delDeadObjects(world());
    }
    bool constructed = false;
};
