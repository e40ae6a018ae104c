// The player controller's replicated state as a server receives it from a
// client (updates with any mask and apply mask, creation records) and its
// saved records (see tvx_players_fuzz.h for the input). Whatever arrives,
// the fields a client sets stay within what the server allows, and the
// server's fire step on the shot counts and weapon slot an update carried
// fires no more than its time and ammunition allow.
#include <cmath>
#include <cstdlib>

#include "fuzz/tvx_players_fire_step.h"
#include "fuzz/tvx_players_fuzz.h"
#include "fuzz/tvx_players_queue_check.h"
#include "tvx/players/controller/tvx_player_controller.h"

namespace {

bool withinLimits(const tvx_PlayerControllerVersion& v) {
    if (v.queue.size() < 1 || v.queue.size() > MoveCommandQueue::kMaxCommands) return false;
    for (char ch : v.playerName)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return false;
    return v.playerName.size() <= tvx_PlayerControllerVersion::kMaxNameLength &&
           v.modelTypeName.size() <= tvx_PlayerControllerVersion::kMaxModelTypeNameLength && v.reserved == 0 &&
           v.weaponSlot >= -1 && v.weaponSlot <= tvx_PlayerControllerVersion::kLastWeaponSlot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A saved record is the game's own: its fields are stored as saved.
    const bool saved = size > 0 && data[0] % 3 == 2;
    return fuzzPlayerClass<tvx_PlayerController>(
        data, size, [] { return u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("p", true)); },
        [saved](tvx_PlayerController& p, tvx_PlayerController& q) {
            const tvx_PlayerControllerVersion& a = *p.state();
            const tvx_PlayerControllerVersion& b = *q.state();
            if (!saved && (!withinLimits(a) || !withinLimits(b))) return false;
            if (!sameCommands(a.queue, b.queue)) return false;
            return a.queue.stamp == b.queue.stamp && a.fireCount0 == b.fireCount0 &&
                   a.triggerCount1 == b.triggerCount1 && a.jumpCount == b.jumpCount &&
                   a.movementState == b.movementState && a.suicideCount == b.suicideCount &&
                   a.weaponSlot == b.weaponSlot && a.ready == b.ready && a.playerName == b.playerName &&
                   a.rulesValue == b.rulesValue && a.useCount == b.useCount && a.modelTypeName == b.modelTypeName &&
                   p.orderPositions.size() == q.orderPositions.size() && p.orderFlags == q.orderFlags &&
                   p.boundPoints.size() == q.boundPoints.size() && p.currentWeaponSlot == q.currentWeaponSlot;
        },
        [](tvx_PlayerController& c) {
            if (c.state()) runServerFireStep(*c.state());
        });
}
