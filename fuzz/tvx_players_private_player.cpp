// The private player's replicated state as its owner and a saved game
// receive it (see tvx_players_fuzz.h for the input).
#include <cstring>

#include "fuzz/tvx_players_fuzz.h"
#include "tvx/players/tvx_private_player.h"

namespace {

bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzPlayerClass<tvx_PrivatePlayer>(
        data, size, [] { return u_RefPtr<tvx_PrivatePlayer>::adopt(new tvx_PrivatePlayer(nullptr, true)); },
        [](tvx_PrivatePlayer& p, tvx_PrivatePlayer& q) {
            tvx_PrivatePlayerVersion& a = *p.state();
            tvx_PrivatePlayerVersion& b = *q.state();
            for (int k = 0; k < tvx_PrivatePlayerVersion::kAmmoKinds; ++k)
                if (a.ammoWord(k) != b.ammoWord(k)) return false;
            for (int s = 0; s < tvx_PrivatePlayerVersion::kArmourSlots; ++s)
                if (a.armourLevel(s) != b.armourLevel(s)) return false;
            return p.controller.get() == q.controller.get() && p.hitDirection == q.hitDirection &&
                   sameFloat(p.hitDamage, q.hitDamage) && a.staminaPacked == b.staminaPacked &&
                   a.healthPacked == b.healthPacked && a.rounds0a == b.rounds0a && a.rounds11b == b.rounds11b &&
                   a.ownedWeapons == b.ownedWeapons && a.respawnCounter == b.respawnCounter &&
                   a.selectedSlot == b.selectedSlot && sameFloat(a.stamina, b.stamina);
        });
}
