// Power-up kinds as a peer and a saved game give them: creation data and
// saved records (see tvx_players_fuzz.h for the input; a mod has no
// updates to read).
#include <cstring>

#include "fuzz/tvx_players_fuzz.h"
#include "tvx/players/tvx_player_mod.h"

namespace {

bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzPlayerClass<tvx_PlayerMod>(
        data, size, [] { return u_RefPtr<tvx_PlayerMod>::adopt(new tvx_PlayerMod("mod", nullptr, true)); },
        [](tvx_PlayerMod& a, tvx_PlayerMod& b) {
            if (a.effects.size() != b.effects.size()) return false;
            for (size_t i = 0; i < a.effects.size(); ++i)
                if (a.effects[i].type.get() != b.effects[i].type.get() || a.effects[i].joint != b.effects[i].joint)
                    return false;
            return a.index == b.index && a.index >= -1 && a.index < 16 && a.scene.get() == b.scene.get() &&
                   a.name == b.name && sameFloat(a.duration, b.duration) && sameFloat(a.jumpMul, b.jumpMul) &&
                   sameFloat(a.staminaRegenRate, b.staminaRegenRate) &&
                   sameFloat(a.defensiveStaminaMul, b.defensiveStaminaMul);
        });
}
