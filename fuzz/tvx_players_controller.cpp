// The player controller's replicated state as a server receives it from a
// client (updates with any mask and apply mask, creation records) and its
// saved records (see tvx_players_fuzz.h for the input). Whatever arrives,
// the fields a client sets stay within what the server allows.
#include <cmath>
#include <cstdlib>

#include "fuzz/tvx_players_fuzz.h"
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

bool close(float a, float b) { return std::fabs(a - b) <= 1e-3f * (1.0f + std::fabs(a)); }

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
            if (a.queue.size() != b.queue.size()) return false;
            for (int i = 0; i < a.queue.size(); ++i) {
                const MoveCommand &x = a.queue.at(i), &y = b.queue.at(i);
                if (x.kind != y.kind || x.sequence != y.sequence || !close(x.vector.x, y.vector.x) ||
                    !close(x.vector.y, y.vector.y) || !close(x.vector.z, y.vector.z))
                    return false;
            }
            return a.queue.stamp == b.queue.stamp && a.fireCount0 == b.fireCount0 &&
                   a.triggerCount1 == b.triggerCount1 && a.jumpCount == b.jumpCount &&
                   a.movementState == b.movementState && a.suicideCount == b.suicideCount &&
                   a.weaponSlot == b.weaponSlot && a.ready == b.ready && a.playerName == b.playerName &&
                   a.rulesValue == b.rulesValue && a.useCount == b.useCount && a.modelTypeName == b.modelTypeName &&
                   p.orderPositions.size() == q.orderPositions.size() && p.orderFlags == q.orderFlags &&
                   p.boundPoints.size() == q.boundPoints.size() && p.currentWeaponSlot == q.currentWeaponSlot;
        });
}
