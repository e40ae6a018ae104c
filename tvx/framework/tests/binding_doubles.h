#pragma once
// A world and an observer built on the bindings as a game's are, recording
// the operations that reach them, with probes as their replicated class.
#include <string>
#include <vector>

#include "tvx/framework/observer_binding.h"
#include "tvx/framework/tests/probe_class.h"
#include "tvx/framework/world_binding.h"

// Each observer builds its peer's objects with a factory of its own, made
// before the observer is.
struct OwnFactory {
    ProbeFactory* factory = new ProbeFactory;
};

class TestObserver : private OwnFactory, public wire_Observer {
public:
    explicit TestObserver(wire_World* world) : wire_Observer(OwnFactory::factory, world) {}
    ~TestObserver() override {
        setObjectFactory(nullptr);
        delete OwnFactory::factory;
    }
};

class TestWorld : public wire_World {
public:
    explicit TestWorld(std::vector<std::string>* log = nullptr) : log_(log) {}
    ~TestWorld() override { note("destroyed"); }

    bool preConstruct() override {
        note("preConstruct");
        return wire_World::preConstruct();
    }
    bool postConstruct() override {
        note("postConstruct");
        return wire_World::postConstruct();
    }
    void preDestroy() override {
        note("preDestroy");
        wire_World::preDestroy();
    }
    void postDestroy() override {
        note("postDestroy");
        wire_World::postDestroy();
    }
    void dumpObjects() override { note("dumpObjects"); }
    wire_ObjectFactory* createObjectFactory() override { return new ProbeFactory; }
    wire_Observer* createObserver() override { return new TestObserver(this); }
    // How many references the call held beyond those the object keeps once
    // the call's own is gone.
    void objectAdded(u_RefPtr<wire_Object> object) override {
        void* engine = object ? object->engine : nullptr;
        int inside = engine ? u_Refcount_refs(engine) : 0;
        wire_World::objectAdded(std::move(object));
        if (engine) refsHeldByTheCall = inside - u_Refcount_refs(engine);
    }

    // The probes the world holds, in table order.
    std::vector<Probe*> probes() const {
        std::vector<Probe*> out;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (auto* p = dynamic_cast<Probe*>(getObject(i))) out.push_back(p);
        return out;
    }

    int refsHeldByTheCall = -1;

private:
    void note(const char* what) {
        if (log_) log_->push_back(what);
    }
    std::vector<std::string>* log_;
};
