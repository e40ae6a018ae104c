#pragma once
// A client (or server) game with a level scene of its own, into which the
// blocks read make effect and particle-system types, for the launcher tests.
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/effects/effect_launcher.h"
#include "tvx/effects/tests/clocked_effect.h"
#include "tvx/effects/tests/model_effect_root.h"
#include "tvx/scene/level_scene.h"

namespace {

struct LauncherWorld {
    explicit LauncherWorld(bool server = false)
        : w(server, false), scene(w.game->createScene("level")), root(w.game.get(), scene.get()) {
        w.game->giveObject(u_RefPtr<wire_Object>(scene.get()));
        w.game->commit();
    }
    // Everything ends, and leaves the world, before the test's references go.
    ~LauncherWorld() {
        w.game->clear();
        held.clear();
        scene.reset();
    }
    // Reads the blocks, applies the additions and resolves every type.
    void load(const std::string& text) {
        GodFileReader reader;
        reader.readBuffer(&root, text.data(), int32_t(text.size()));
        w.game->commit();
        for (auto& [name, type] : scene->effectTypes())
            if (auto* t = dynamic_cast<qx_EffectType*>(type.get())) t->resolveReferences();
    }
    qx_EffectLauncherType* type(const char* name) {
        return dynamic_cast<qx_EffectLauncherType*>(scene->getEffectType(name));
    }
    // A launcher made and given to the world as a client's spawn makes it.
    qx_EffectLauncher* launch(const char* name) {
        auto* l = static_cast<qx_EffectLauncher*>(type(name)->newEffect(kAt, nullptr, -1));
        held.push_back(u_RefPtr<wire_Object>::adopt(l));
        w.game->giveObject(u_RefPtr<wire_Object>(l));
        w.game->commit();
        return l;
    }

    EffectWorld w;
    u_RefPtr<qx_Scene> scene;
    ModelEffectRoot root;
    std::vector<u_RefPtr<wire_Object>> held;
};

}  // namespace
