// The player's replicated state as a peer and a saved game give it (see
// tvx_players_fuzz.h for the input), read in a client, whose views then
// follow the state read.
#include "fuzz/tvx_client_view.h"
#include "fuzz/tvx_players_fuzz.h"
#include "tvx/players/tvx_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto show = [](tvx_Player& p) { runWorld<ViewClient>()->showViews(p.state()->rulesState, std::string()); };
    return fuzzPlayerClass<tvx_Player, ViewClient>(
        data, size, [] { return u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true)); },
        [](tvx_Player& p, tvx_Player& q) {
            const tvx_PlayerVersion& a = *p.state();
            const tvx_PlayerVersion& b = *q.state();
            return p.controller.get() == q.controller.get() && p.privatePlayer.get() == q.privatePlayer.get() &&
                   p.armourJoints == q.armourJoints && p.spawnInfoName == q.spawnInfoName &&
                   a.staminaState == b.staminaState && a.armour0 == b.armour0 && a.armour5 == b.armour5 &&
                   a.flags == b.flags && a.frags == b.frags && a.fifthCounter == b.fifthCounter &&
                   a.activeMods == b.activeMods && a.modToggles == b.modToggles && a.model.get() == b.model.get() &&
                   a.scene.get() == b.scene.get() && a.cheats == b.cheats && a.name == b.name && a.team == b.team &&
                   a.ping == b.ping && a.rulesState == b.rulesState &&
                   a.name.size() <= tvx_PlayerVersion::kMaxNameLength;
        },
        show, show);
}
