#pragma once
// A game in one process for the effect tests: a constructed world without
// transports, sound or display; a level scene that keeps effect types and
// lights by name; and a description root that makes top-level effect blocks
// into that scene, as the game's object-description part does into the
// current one.
#include <list>
#include <map>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "engine/scene/shared/light.h"
#include "tvx/effects/effect.h"
#include "tvx/effects/effect_creation.h"
#include "tvx/effects/effect_kinds.h"
#include "tvx/effects/effect_scene.h"
#include "tvx/effects/effect_type.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/effects/tests/peer_game.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_world.h"

class EffectsScene : public wire_Object, public qx_EffectScene {
public:
    EffectsScene() {
        if (isBound()) constructReceivedVersion(this, new Version(this));
    }
    // A peer's scene: no data of its own.
    EffectsScene(const char** cursor, const char* end, bool fromSave, bool makeVersion)
        : wire_Object(cursor, end, fromSave, makeVersion) {
        if (!isBound() || !makeVersion) return;
        if (fromSave)
            constructSavedVersion(this, new Version(this, cursor, end));
        else
            constructReceivedVersion(this, new Version(this, 0.0f, cursor, end));
    }
    int getTypeId() override { return 30; }
    void destroy() override {
        types.clear();
        particleTypes.clear();
        wire_Object::destroy();
    }

    wire_Object* getEffectType(const char* name) const override {
        auto it = types.find(name ? name : "");
        if (it == types.end() || it->second->isDead()) {
            slog("Could not find effect %s", name ? name : "");
            ++missing;
            return nullptr;
        }
        return it->second.get();
    }
    void registerEffectType(wire_Object* type) override {
        if (auto* t = dynamic_cast<qx_EffectType*>(type)) types[t->name()] = u_RefPtr<wire_Object>(type);
    }
    wire_Object* getParticleSystemType(const char* name) const override {
        auto it = particleTypes.find(name ? name : "");
        return it == particleTypes.end() ? nullptr : it->second.get();
    }
    std::list<Light*>::iterator addLight(Light* light) override { return lights.insert(lights.end(), light); }
    void removeLight(std::list<Light*>::iterator slot) override { lights.erase(slot); }

    qx_EffectType* type(const char* name) const {
        auto it = types.find(name);
        return it == types.end() ? nullptr : dynamic_cast<qx_EffectType*>(it->second.get());
    }

    std::map<std::string, u_RefPtr<wire_Object>> types;
    std::map<std::string, u_RefPtr<wire_Object>> particleTypes;
    std::list<Light*> lights;
    mutable int missing = 0;

private:
    class Version : public wire_Version {
    public:
        using wire_Version::wire_Version;
        wire_Version* clone() override { return new Version(*this); }
    };
};

// The framework's classes, and the test scene under the scene's class id.
class EffectFactory : public qx_ObjectFactory {
public:
    wire_Object* createObject(int typeId, const char** cursor, const char* end, bool fromSave) override {
        if (typeId == 30) return createFromStream<EffectsScene>(cursor, end, fromSave);
        return qx_ObjectFactory::createObject(typeId, cursor, end, fromSave);
    }
};

// A peer's game with the test scene's factory.
class EffectGame : public PeerGame {
public:
    using PeerGame::PeerGame;
    wire_ObjectFactory* createObjectFactory() override { return new EffectFactory; }

    // Ends every effect.
    void clearEffects() {
        std::vector<u_RefPtr<wire_Object>> all;
        for (qx_Effect* e : objectsOf<qx_Effect>()) all.emplace_back(e);
        for (auto& o : all) o->destroy();
        all.clear();
        commit();
    }
};

// The game's root of an effect description file: a block of an effect
// keyword becomes a type given to the world and registered by name.
class EffectFileRoot : public v_GODFileObject {
public:
    EffectFileRoot(qx_Game* game, EffectsScene* scene) : game_(game), scene_(scene) {}
    v_GODFileObject* createChild(const char* typeName, const char* label) override {
        qx_EffectType* type = createEffectTypeOfKind(typeName, label, scene_, nullptr);
        if (!type) {
            // Particle-system types are the world's, and kept by name here.
            qx_ParticleSystemType* p = createParticleSystemType(typeName, label, scene_);
            if (!p) return nullptr;
            game_->giveObject(u_RefPtr<wire_Object>(p));
            scene_->particleTypes[label ? label : ""] = u_RefPtr<wire_Object>(p);
            return p;
        }
        auto held = u_RefPtr<qx_EffectType>::adopt(type);
        game_->giveObject(u_RefPtr<wire_Object>(type));
        scene_->registerEffectType(type);
        return type;
    }

    void read(const std::string& text) {
        GodFileReader reader;
        reader.readBuffer(this, text.data(), int32_t(text.size()));
    }

private:
    qx_Game* game_;
    EffectsScene* scene_;
};

// Game, scene and root together; the scene is given to the world first.
struct EffectWorld {
    // A client of a peer takes its scene from the peer.
    explicit EffectWorld(bool server, bool ownScene = true)
        : game(u_RefPtr<EffectGame>::adopt(new EffectGame(server))),
          scene(ownScene ? u_RefPtr<EffectsScene>::adopt(new EffectsScene) : u_RefPtr<EffectsScene>()),
          root(game.get(), scene.get()) {
        if (scene) game->giveObject(u_RefPtr<wire_Object>(scene.get()));
        game->commit();
    }
    ~EffectWorld() {
        game->clear();
        scene.reset();
        wire_World_destroy(game->world());
    }
    // Reads the text, applies the additions and resolves every type.
    void load(const std::string& text) {
        root.read(text);
        game->commit();
        for (auto& [name, type] : scene->types)
            if (auto* t = dynamic_cast<qx_EffectType*>(type.get())) t->resolveReferences();
    }
    qx_EffectType* type(const char* name) const { return scene ? scene->type(name) : nullptr; }

    u_RefPtr<EffectGame> game;
    u_RefPtr<EffectsScene> scene;
    EffectFileRoot root;
};
