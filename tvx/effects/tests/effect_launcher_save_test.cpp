// A launcher's saved record read back: followers that lead back to the
// launcher (a damaged or hand-made saved game) end with it once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tvx/effects/tests/launcher_world.h"
#include "tvx/framework/wire_bytes.h"

namespace {

const char* kTypes =
    "@ExpParticleSystem \"sparks\" { duration = \"5\" }\n"
    "@EffectLauncher \"l\" { life_span = 10 particle_system = \"sparks\" num_particles = 1 "
    "follow_effect = \"trail\" destroy_sub_effects = 1 }\n"
    "@Effect \"trail\" { life_span = -1 }";

}  // namespace

// A saved launcher whose follower list names the launcher itself: the
// entry is left out, so ending it ends it once (it recursed without end)
// and its first frame keeps it (its sweep ended it at once).
TEST(EffectLauncherSave, AFollowerNamingTheLauncherItselfIsLeftOut) {
    for (const bool age : {false, true}) {
        LauncherWorld l;
        l.load(kTypes);
        qx_EffectLauncherType* type = l.type("l");
        ASSERT_NE(type, nullptr);
        auto first =
            u_RefPtr<qx_EffectLauncher>::adopt(static_cast<qx_EffectLauncher*>(type->newEffect(kAt, nullptr, -1)));
        l.w.game->giveObject(u_RefPtr<wire_Object>(first.get()));
        l.w.game->commit();
        ASSERT_EQ(first->followers().size(), 1u);
        // The whole saved record; its last reference is the follower's.
        std::vector<char> bytes(static_cast<size_t>(first->_saveSerializeLength()));
        std::vector<char*> slots(static_cast<size_t>(first->_saveFixupCount()) + 1);
        char* cursor = bytes.data();
        char** fixups = slots.data();
        ASSERT_TRUE(first->_saveSerialize(&cursor, &fixups));
        first->destroy();
        l.w.game->commit();
        first.reset();
        // The handle the launcher read back will have: handles are slots
        // (generation 1 while never used) given out freed ones first, so once
        // a fresh slot is handed out the next object takes the one after it.
        std::vector<u_RefPtr<qx_EffectType>> probes;
        std::uint32_t probe = 0;
        do {
            probes.push_back(u_RefPtr<qx_EffectType>::adopt(new qx_EffectType("probe", nullptr, nullptr, false)));
            probe = wire_Object_imageHandle(engineOf<wire_ObjectRef>(probes.back().get()));
        } while (probe >> 20 != 1);
        const std::uint32_t self = probe + 1;
        char* follower = *(fixups - 1);
        for (int i = 0; i < kObjectRefBytes; ++i) follower[i] = char(std::uint8_t(self >> (8 * i)));
        const char* from = bytes.data();
        auto back = u_RefPtr<wire_Object>::adopt(createEffectLauncherObject(&from, bytes.data() + bytes.size(), true));
        auto* launcher = dynamic_cast<qx_EffectLauncher*>(back.get());
        ASSERT_NE(launcher, nullptr);
        ASSERT_EQ(wire_Object_imageHandle(engineOf<wire_ObjectRef>(launcher)), self) << "the record names it";
        EXPECT_TRUE(launcher->followers().empty());
        l.w.game->giveObject(u_RefPtr<wire_Object>(launcher));
        l.w.game->commit();
        if (age) {
            launcher->ageTo(launcher->lastTime() + u_Time(std::llround(0.1 * gameClock().ticksPerSecond)));
            EXPECT_FALSE(wire_Object_isDestroyed_const(launcher->object()));
        }
        launcher->destroy();
        EXPECT_TRUE(wire_Object_isDestroyed_const(launcher->object()));
    }
}
