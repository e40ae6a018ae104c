// The player model's creation data and updates as a client receives them,
// and its saved version record (see tvx_players_fuzz.h for the input).
#include <cmath>
#include <cstring>

#include "fuzz/tvx_players_fuzz.h"
#include "tvx/players/model/player_model.h"

namespace {

// The twenty own bytes, groups 5 to 24 in order.
bool sameBytes(const tvx_PlayerModelVersion& a, const tvx_PlayerModelVersion& b) {
    const int8_t x[] = {a.moveFlags, int8_t(a.lookAngle), int8_t(a.fireCount0), int8_t(a.fireCount1),
                        int8_t(a.jumpCount), a.triggerFlags0, a.triggerFlags1, int8_t(a.actCount), a.actIndex,
                        int8_t(a.reloadCount0), int8_t(a.reloadCount1), int8_t(a.weaponSlot),
                        int8_t(a.dryFireCount0), int8_t(a.dryFireCount1), int8_t(a.preFireCount0),
                        int8_t(a.preFireCount1), int8_t(a.relaxedHold), a.releaseByte, a.gibIndex, a.deathAct};
    const int8_t y[] = {b.moveFlags, int8_t(b.lookAngle), int8_t(b.fireCount0), int8_t(b.fireCount1),
                        int8_t(b.jumpCount), b.triggerFlags0, b.triggerFlags1, int8_t(b.actCount), b.actIndex,
                        int8_t(b.reloadCount0), int8_t(b.reloadCount1), int8_t(b.weaponSlot),
                        int8_t(b.dryFireCount0), int8_t(b.dryFireCount1), int8_t(b.preFireCount0),
                        int8_t(b.preFireCount1), int8_t(b.relaxedHold), b.releaseByte, b.gibIndex, b.deathAct};
    return std::memcmp(x, y, sizeof x) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzPlayerClass<tvx_PlayerModel>(
        data, size, [] { return u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(nullptr, nullptr, true)); },
        [](tvx_PlayerModel& p, tvx_PlayerModel& q) {
            return p.stateFlags == q.stateFlags && sameBytes(*p.state(), *q.state()) && p.hitJoint == q.hitJoint &&
                   p.voiceLevel == q.voiceLevel && p.shownWeaponSlot == q.shownWeaponSlot &&
                   p.hitDirection == q.hitDirection && p.idleAnim == q.idleAnim && p.ubJumpAnim == q.ubJumpAnim &&
                   std::memcmp(&p.smoothedOrientation, &q.smoothedOrientation, sizeof p.smoothedOrientation) == 0 &&
                   std::isfinite(q.meanInterval) && q.meanInterval <= tvx_PlayerModel::kMaxMeanInterval;
        });
}
