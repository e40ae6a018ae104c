#pragma once
// A world with a level scene that the tests' model types belong to, the
// described types it keeps until it ends, and effect types by name.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/constructed_world.h"
#include "tvx/framework/tests/record_checks.h"
#include "tvx/models/model_type.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/model.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

// A reference to a just-made object whether or not another took one first.
template <class T>
u_RefPtr<T> hold(T* object) {
    return std::strcmp(u_Refcount_stateName(object->engine), "born") == 0 ? u_RefPtr<T>::adopt(object)
                                                                           : u_RefPtr<T>(object);
}

// A type of the framework's own, whose models are plain models without a
// mesh.
class PlainModelType : public qx_ModelType {
public:
    using qx_ModelType::qx_ModelType;
    u_RefPtr<qx_Model> allocateModel(const TransformRecord* at) override {
        return holdNew(new qx_Model(this, isAutoface(), at, true));
    }
    void* createMesh(const char*) override { return nullptr; }
};

// An effect type as the scene keys it: by its name.
class NamedEffect : public Probe {
public:
    explicit NamedEffect(const char* name) : Probe("effect"), name_(name) {}
    const char* getName() override { return name_.c_str(); }

private:
    std::string name_;
};

struct TypeWorld : ConstructedWorld {
    TypeWorld() {
        scene = hold(new qx_Scene(nullptr, "test", true));
    }
    // Registered with the scene under its name.
    NamedEffect* effect(const char* name) {
        auto e = hold(new NamedEffect(name));
        effects.push_back(e);
        scene->registerEffectType(e.get());
        return e.get();
    }
    ~TypeWorld() {
        for (auto& e : effects) e->destroy();
        effects.clear();
        for (auto& t : kept) t->destroy();
        kept.clear();
        scene->destroy();
        scene.reset();
    }
    // A described type: made, then the block's text read into it.
    template <class T = PlainModelType>
    T* describe(const char* name, const std::string& block) {
        auto* type = new T(name, scene.get(), true);
        kept.push_back(hold(type));
        GodFileReader().readBuffer(type, block.data(), int32_t(block.size()));
        return type;
    }
    u_RefPtr<qx_Scene> scene;
    std::vector<u_RefPtr<qx_ModelType>> kept;
    std::vector<u_RefPtr<NamedEffect>> effects;
};

// Each record of a type of the class cut short before `upTo` bytes builds
// the type without its main version.
template <class Type>
void expectCutsRefused(const std::vector<char>& record, size_t upTo, bool fromSave) {
    for (size_t cut = 0; cut < upTo; ++cut) {
        const char* cursor = record.data();
        auto got = hold<qx_ModelType>(new Type(&cursor, record.data() + cut, fromSave, true));
        EXPECT_EQ(got->getMainVersion(), nullptr) << cut << (fromSave ? " saved" : " sent");
        got->destroy();
    }
}
