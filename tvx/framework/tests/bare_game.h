#pragma once
// A game object with the framework's own frame and nothing of a launcher's
// (no transports, display or sound), for tests that run worlds in one
// process or save and load whole games; the objects of a class it holds,
// and an end of them all. Also the scratch folder as the working folder,
// and a file's bytes.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/working_folder.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/game/qx_game.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

class BareGame : public qx_Game {
public:
    explicit BareGame(bool server) {
        server_ = server;
        client_ = !server;
    }
    bool preConstruct() override { return wire_World::preConstruct(); }
    bool postConstruct() override { return wire_World::postConstruct(); }
    void preDestroy() override { wire_World::preDestroy(); }
    void postDestroy() override { wire_World::postDestroy(); }
    bool createDisplay(int, int, int) override { return true; }

    template <class T>
    std::vector<T*> objectsOf() const {
        std::vector<T*> out;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (auto* o = dynamic_cast<T*>(getObject(i)); o && !o->isDead()) out.push_back(o);
        return out;
    }
    // Every object ended, held until all have gone through their ends, then
    // the world.
    void close() {
        std::vector<u_RefPtr<wire_Object>> all;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (wire_Object* o = getObject(i)) all.emplace_back(o);
        for (auto& o : all)
            if (!o->isDead()) o->destroy();
        all.clear();
        wire_World_commitAddDel(world());
        wire_World_delDeadObjects(world());
        wire_World_destroy(world());
    }

    bool constructed = false;

protected:
    // Called by the derived game's constructor, once its factory is its own.
    void construct() { constructed = wire_World_construct(world()); }
};

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
