#pragma once
// A client game in one process for the effects that place models: a level
// scene of the game's that keeps model, effect and particle-system types by
// name and gives the models it makes to the world; character model types
// from model folders the content tool builds (joints, and a mesh with
// points); and a description root that makes effect and particle-system
// blocks into that scene.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tests/support/scratch_folder.h"
#include "tvx/effects/effect_type.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/effects/tests/effect_world.h"
#include "tvx/effects/tests/model_effect_root.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/model.h"
#include "tvx/scene/level_scene.h"

// root, body below it (a mesh joint), arm and hand below body, tail beside
// body: five joints, four below the root.
constexpr const char* kFiveJoints = R"(modelfolder
joint root
joint body kind 0 data 0 at 0 0 1
joint arm under body at 1 0 0
joint hand under arm at 0 1 0
joint tail at -1 0 0
)";

// A skinned mesh of four points, each on bone 0.
constexpr const char* kFourPoints = R"(mesh
submesh 0 0 0
list physcalls
call
v 1 0 0 w 0
v 0 2 0 w 1
v 0 0 3 w 2
v -1 -1 -1 w 3
run 0 1 2
run 0 2 3
physique
pv 0 1 0 0 1
pv 0 0 2 0 1
pv 0 0 0 3 1
pv 0 -1 -1 -1 1
tspace 1 0 0 1
tspace 1 0 0 1
end
)";

struct ModelParticleWorld {
    explicit ModelParticleWorld(bool server = false)
        : scratch("modeleffects"), game(u_RefPtr<EffectGame>::adopt(new EffectGame(server))) {
        qx_CharacterModelType::unloadCharacterMeshes();
        scene = u_RefPtr<qx_Scene>::adopt(new qx_Scene(game.get(), "effects", true));
        game->giveObject(u_RefPtr<wire_Object>(scene.get()));
        game->commit();
    }
    ~ModelParticleWorld() {
        game->clear();
        held.clear();
        scene.reset();
        wire_World_destroy(game->world());
        qx_CharacterModelType::unloadCharacterMeshes();
    }

    // A model folder built from the description; its path.
    std::string folder(const std::string& name, const std::string& description) {
        const std::string text = scratch.file(name + ".txt"), path = scratch.file(name);
        std::ofstream(text) << description;
        EXPECT_EQ(runLevelbuild(text, path), 0) << text;
        return path;
    }
    // A character model type of the scene reading the folder.
    qx_CharacterModelType* modelType(const char* name, const std::string& description) {
        const std::string path = folder(name, description);
        auto* type = new qx_CharacterModelType(name, scene.get(), true);
        game->giveObject(u_RefPtr<wire_Object>(type));
        const std::string block = "filename = \"" + path + "\"";
        GodFileReader().readBuffer(type, block.data(), int32_t(block.size()));
        game->commit();
        return type;
    }
    // Reads the blocks, applies the additions and resolves every type.
    void load(const std::string& text) {
        ModelEffectRoot root(game.get(), scene.get());
        GodFileReader().readBuffer(&root, text.data(), int32_t(text.size()));
        game->commit();
        for (const auto& [name, type] : scene->effectTypes())
            if (auto* t = dynamic_cast<qx_EffectType*>(type.get())) t->resolveReferences();
    }
    qx_EffectType* type(const char* name) const {
        auto it = scene->effectTypes().find(name);
        return it == scene->effectTypes().end() ? nullptr : dynamic_cast<qx_EffectType*>(it->second.get());
    }
    // An effect of the type made as a client makes a spawn and given to the
    // world, which starts it; the world's clock at that moment is `t0`.
    qx_Effect* make(const char* name, const JointPose& at) {
        qx_EffectType* t = type(name);
        EXPECT_NE(t, nullptr) << name;
        if (!t) std::abort();
        qx_Effect* effect = t->newEffect(at, nullptr, -1);
        held.push_back(u_RefPtr<qx_Effect>::adopt(effect));
        game->giveObject(u_RefPtr<wire_Object>(effect));
        game->commit();
        t0 = effect->lastTime();
        return effect;
    }
    u_Time at(double seconds) const { return t0 + u_Time(std::llround(seconds * gameClock().ticksPerSecond)); }

    ScratchFolder scratch;
    std::vector<u_RefPtr<qx_Effect>> held;
    u_Time t0 = 0;
    u_RefPtr<EffectGame> game;
    u_RefPtr<qx_Scene> scene;
};
