#pragma once
// A client (or server) game in one process with a level scene that owns a
// character model type "blob" built by the content tool: a mesh of four
// points, one on each of the axes -x, +z, -z and +x, all on one bone, so the
// loaded mesh's point list is the shape. Effect blocks read through the game
// become types of the scene; the scene may be given a collision system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tests/support/scratch_folder.h"
#include "tvx/effects/effect.h"
#include "tvx/effects/effect_type.h"
#include "tvx/effects/tests/effect_world.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/framework/tools.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/model.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/geometry.h"
#include "vorn2/wire_object.h"

namespace modeltest {

// The shape's points, in the mesh's order.
inline const float kShape[4][3] = {{-30, 0, 0}, {0, 0, 40}, {0, 0, -80}, {30, 0, 0}};

inline std::string blobFolder() {
    std::string text =
        "modelfolder\njoint root\njoint body kind 0 data 0\nmesh\nsubmesh 0 0 0\nlist physcalls\ncall\n";
    for (int i = 0; i < 4; ++i)
        text += "v " + std::to_string(kShape[i][0]) + " " + std::to_string(kShape[i][1]) + " " +
                std::to_string(kShape[i][2]) + " w " + std::to_string(i) + "\n";
    text += "run 0 1 2 1 3 2\nphysique\n";
    for (const auto& p : kShape)
        text += "pv 0 " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " 1\n";
    return text + "end\n";
}

class TestModelScene : public qx_Scene {
public:
    explicit TestModelScene(qx_Game* game) : qx_Scene(game, "models", true) {}
    ~TestModelScene() override { collision_ = nullptr; }
    // The collision system stays the test's: the scene lets go of it first.
    void destroy() override {
        collision_ = nullptr;
        qx_Scene::destroy();
    }
    void useCollision(qx_ScenePS* system) { collision_ = system; }
};

struct ModelEffectWorld {
    explicit ModelEffectWorld(bool server = false) : folder("model_effects") {
        Tools::init();
        game = u_RefPtr<EffectGame>::adopt(new EffectGame(server));
        scene = u_RefPtr<TestModelScene>::adopt(new TestModelScene(game.get()));
        game->giveObject(u_RefPtr<wire_Object>(scene.get()));
        game->commit();
        const std::string description = folder.file("blob.txt"), path = folder.file("blob");
        std::ofstream(description) << blobFolder();
        built = runLevelbuild(description, path) == 0;
        blob = u_RefPtr<qx_CharacterModelType>(new qx_CharacterModelType("blob", scene.get(), true));
        const std::string block = "filename = \"" + path + "\"";
        GodFileReader().readBuffer(blob.get(), block.data(), int32_t(block.size()));
        game->commit();
    }
    ~ModelEffectWorld() {
        game->clear();
        blob.reset();
        scene.reset();
        qx_CharacterModelType::unloadCharacterMeshes();
        wire_World_destroy(game->world());
    }
    // Effect blocks read by the game into its current scene, then resolved.
    void load(const std::string& text) {
        GodFileReader().readBuffer(game.get(), text.data(), int32_t(text.size()));
        game->commit();
        game->resolveTypeLinks();
    }
    qx_EffectType* type(const char* name) const { return dynamic_cast<qx_EffectType*>(scene->getEffectType(name)); }

    // An effect of the type made at the frame and given to the world, which
    // starts it.
    template <class T>
    T* spawn(const char* typeName, const JointPose& at, qx_Model* parent = nullptr) {
        qx_EffectType* t = type(typeName);
        EXPECT_NE(t, nullptr) << typeName;
        if (!t) return nullptr;
        auto* e = dynamic_cast<T*>(t->newEffect(at, parent, -1));
        EXPECT_NE(e, nullptr) << typeName;
        if (!e) return nullptr;
        held.push_back(u_RefPtr<qx_Effect>::adopt(e));
        game->giveObject(u_RefPtr<wire_Object>(e));
        game->commit();
        return e;
    }
    // Ages the effect to `seconds` after the time it was made at.
    static void ageTo(qx_Effect* e, const u_Time& made, double seconds) {
        e->ageTo(made + u_Time(std::llround(seconds * gameClock().ticksPerSecond)));
    }

    ScratchFolder folder;
    u_RefPtr<EffectGame> game;
    u_RefPtr<TestModelScene> scene;
    u_RefPtr<qx_CharacterModelType> blob;
    std::vector<u_RefPtr<qx_Effect>> held;
    bool built = false;
};

// The points of a mesh (four floats each).
inline std::vector<float> pointsOf(void* mesh) {
    int32_t count = 0;
    float* points = nullptr;
    if (!mesh || !v_Mesh_getPointList(mesh, &count, &points) || !points) return {};
    return std::vector<float>(points, points + 4 * count);
}

}  // namespace modeltest
