#pragma once
// A world with a test scene that the tests' model types belong to, and the
// described types it keeps until it ends.
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/models/model_type.h"
#include "tvx/models/tests/scene_double.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

// A reference to a just-made object whether or not another took one first.
template <class T>
u_RefPtr<T> hold(T* object) {
    return std::strcmp(u_Refcount_stateName(object->engine), "born") == 0 ? u_RefPtr<T>::adopt(object)
                                                                           : u_RefPtr<T>(object);
}

struct TypeWorld {
    TypeWorld() : world(new TestWorld) {
        u_Refcount_ref(world->engine);
        ok = wire_World_construct(world->world());
        scene = hold(new ModelTestScene);
    }
    ~TypeWorld() {
        for (auto& [name, type] : scene->types) type->destroy();
        scene->types.clear();
        for (auto& t : kept) t->destroy();
        kept.clear();
        scene->destroy();
        scene.reset();
        wire_World_delDeadObjects(world->world());
        wire_World_commitAddDel(world->world());
        wire_World_destroy(world->world());
        u_Refcount_deref(world->engine);
    }
    // A described type: made, then the block's text read into it.
    qx_ModelType* describe(const char* name, const std::string& block) {
        auto* type = new qx_ModelType(name, scene.get(), true);
        kept.push_back(hold(type));
        GodFileReader().readBuffer(type, block.data(), int32_t(block.size()));
        return type;
    }
    TestWorld* world;
    bool ok = false;
    u_RefPtr<ModelTestScene> scene;
    std::vector<u_RefPtr<qx_ModelType>> kept;
};

