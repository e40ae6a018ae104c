#pragma once
// The game's data types on a server and on a client in one process: a game
// object of both roles, a server scene and a client scene, silent sounds,
// effect types by name, a projectile type standing in for the combat
// folder's, and model folders the content tool writes into the test's own
// working folder. A client copy of a type is built by the game's factory
// from the type's creation record, with every reference to a server object
// that has a client copy turned to that copy, as the world does across a
// connection.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model_type.h"
#include "tvx/models/tests/null_sounds.h"
#include "tvx/rules/tvx_object_factory.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"

class TypesGame : public qx_Game {
public:
    TypesGame() {
        server_ = true;
        displayEnabled_ = false;
    }
    bool startServer() override { return true; }
    bool createDisplay(int, int, int) override { return true; }
    // A client copy is built in the client's role.
    void playClient(bool on) {
        client_ = on;
        server_ = !on;
    }
    // The game's messages go to the log, as a server's do.
    void printMessage(int, int, const char* text) override { slog("%s", text ? text : ""); }
    // As a dedicated server starts.
    void playWithoutSound() { soundEnabled_ = false; }
};

// An effect type as the scene keys it: by its name.
class EffectDouble : public wire_Object {
public:
    explicit EffectDouble(const char* name) : name_(name) { u_Refcount_createUnlock(engine); }
    int getTypeId() override { return 97; }
    const char* getName() override { return name_.c_str(); }

private:
    std::string name_;
};

// Stands in for the combat folder's projectile type: a model type of its
// class id.
class ProjectileTypeDouble : public qx_ModelType {
public:
    using qx_ModelType::qx_ModelType;
    int getTypeId() override { return 0x4b; }
};

template <class T>
u_RefPtr<T> held(T* object) {
    return std::strcmp(u_Refcount_stateName(object->engine), "born") == 0 ? u_RefPtr<T>::adopt(object)
                                                                           : u_RefPtr<T>(object);
}

struct TypesWorld {
    TypesWorld() : scratch("types"), in(scratch.path()) {
        writeTestSounds(scratch.path());
        sounds = std::make_unique<NullSounds>();
        game = u_RefPtr<TypesGame>::adopt(new TypesGame);
        ok = game->init("--game tvxtypes --tp none");
        scene = u_RefPtr<tvx_Scene>::adopt(new tvx_Scene(game.get(), "server", true));
        clientScene = u_RefPtr<tvx_Scene>::adopt(new tvx_Scene(game.get(), "client", true));
        copies[scene.get()] = clientScene.get();
        for (const char* name : {"spark", "smoke", "flash"}) {
            effects.push_back(held(new EffectDouble(name)));
            scene->registerEffectType(effects.back().get());
            clientScene->registerEffectType(effects.back().get());
        }
    }
    ~TypesWorld() {
        for (auto& t : kept) t->destroy();
        kept.clear();
        for (auto* s : {scene.get(), clientScene.get()}) s->destroy();
        scene.reset();
        clientScene.reset();
        for (auto& e : effects) e->destroy();
        effects.clear();
        game->uninit();
        game.reset();
        sounds.reset();
    }

    wire_Object* effect(const char* name) { return scene->findEffectType(name); }
    qx_SoundRef* sound(const char* name) { return sounds->sound(name); }

    // A model folder named `file` in the working folder with the joints
    // listed (each under the root), written by the content tool.
    std::string folder(const std::string& file, const std::vector<std::string>& joints) {
        std::string text = "modelfolder\njoint root\n";
        for (size_t i = 0; i < joints.size(); ++i)
            text += "joint " + joints[i] + " kind 0 data " + std::to_string(i) + "\n";
        std::ofstream(scratch.file(file + ".txt")) << text;
        EXPECT_EQ(runLevelbuild(scratch.file(file + ".txt"), scratch.file(file)), 0);
        return file;
    }

    // A described type of the server scene.
    template <class T>
    T* describe(const char* name, const std::string& block) {
        auto* type = new T(name, scene.get(), true);
        kept.push_back(held<wire_Object>(type));
        GodFileReader().readBuffer(type, block.data(), int32_t(block.size()));
        return type;
    }
    template <class T>
    T* make(const char* name) {
        auto* type = new T(name, scene.get(), true);
        kept.push_back(held<wire_Object>(type));
        return type;
    }

    struct Record {
        std::vector<char> bytes;
        std::vector<size_t> slots;
        bool whole = false;
    };
    // The creation record (or saved record) of an object's main version,
    // with the places of its reference slots.
    static Record recordOf(wire_Object* object, bool fromSave) {
        Record r;
        wire_Version* main = object->getMainVersion();
        int refs = 0;
        if (fromSave) {
            r.bytes.resize(size_t(object->_saveSerializeLength() + main->_saveSerializeLength()));
            refs = object->_saveFixupCount() + main->_saveFixupCount();
        } else {
            r.bytes.resize(size_t(main->serializeLength(main, ~0u)));
            refs = main->fixupCount(main, ~0u);
        }
        std::vector<char*> fixups(size_t(refs) + 1);
        char* cursor = r.bytes.data();
        char** f = fixups.data();
        const bool written = fromSave ? object->_saveSerialize(&cursor, &f) && main->_saveSerialize(&cursor, &f)
                                      : main->_serializeObject(main, &cursor, &f, main) &&
                                            main->_serializeVersion(main, &cursor, &f, main, ~0u);
        r.whole = written && cursor == r.bytes.data() + r.bytes.size() && f == fixups.data() + refs;
        for (char** p = fixups.data(); p != f; ++p) r.slots.push_back(size_t(*p - r.bytes.data()));
        return r;
    }

    // What a client makes of the record: each slot names the client copy
    // of what it named, or nothing when there is none.
    u_RefPtr<wire_Object> arrive(int classId, Record r, size_t length = SIZE_MAX) {
        for (size_t at : r.slots) {
            const char* read = r.bytes.data() + at;
            wire_Object* named = nullptr;
            readObjectRef(&read, read + kObjectRefBytes, named);
            auto copy = copies.find(named);
            char* slot = r.bytes.data() + at;
            std::vector<char*> scratchFixups(1);
            char** f = scratchFixups.data();
            writeObjectRef(&slot, &f, copy == copies.end() ? (isShared(named) ? named : nullptr) : copy->second);
        }
        game->playClient(true);
        const char* cursor = r.bytes.data();
        tvx_ObjectFactory factory;
        auto made = u_RefPtr<wire_Object>::adopt(factory.createObject(
            classId, &cursor, r.bytes.data() + std::min(length, r.bytes.size()), false));
        game->playClient(false);
        if (made) kept.push_back(made);
        return made;
    }
    // The client copy of a server type, as it is complete once created.
    template <class T>
    T* toClient(T* type) {
        u_RefPtr<wire_Object> made = arrive(type->getTypeId(), recordOf(type, false));
        auto* copy = dynamic_cast<T*>(made.get());
        if (!copy) return nullptr;
        copies[type] = copy;
        game->playClient(true);
        copy->createdFrom(nullptr);
        game->playClient(false);
        return copy;
    }
    // Effects are the level's own on both sides here.
    bool isShared(wire_Object* o) const {
        for (const auto& e : effects)
            if (e.get() == o) return true;
        return false;
    }

    ScratchFolder scratch;
    InFolder in;
    std::unique_ptr<NullSounds> sounds;
    u_RefPtr<TypesGame> game;
    bool ok = false;
    u_RefPtr<tvx_Scene> scene, clientScene;
    std::vector<u_RefPtr<EffectDouble>> effects;
    std::vector<u_RefPtr<wire_Object>> kept;
    std::map<wire_Object*, wire_Object*> copies;
};
