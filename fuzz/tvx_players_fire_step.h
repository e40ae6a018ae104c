#pragma once
// The server's fire step over what a client's controller state carried: an
// armed player of the server, its controller given the shot counts and the
// weapon slot read from the record, fires them through a few frames of
// catch-up. Whatever the counts and the slot, no more shots are fired than
// the frames' time and the ammunition allow, the ammunition never goes
// below none and the step ends.
#include <cstdlib>
#include <string>

#include "engine/runtime/shared/god_reader.h"
#include "fuzz/tvx_players_move_step.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"

namespace fire_step {

constexpr float kPeriod = 0.2f;
constexpr float kFrame = 0.05f;
constexpr int kFrames = 6;
constexpr int32_t kAmmo = 40;

// A player type with a ray weapon in slot 2 and one that fires two a shot
// from a magazine in slot 7.
struct Armoury {
    Armoury() {
        rifle = make("Rifle", "@Mode \"Primary\" { weapon_type = \"ray\" fire_period = 0.2 weapon_ammo_index = 0 }"
                              "@Mode \"Secondary\" { weapon_type = \"defensive\" fire_period = 0.2 }");
        pump = make("Pump", "@Mode \"Primary\" { weapon_type = \"ray\" fire_period = 0.2 weapon_ammo_index = 1"
                            " ammo_count = 6 ammo_per_shot = 2 }");
        type = u_RefPtr<move_step::PlayerType>::adopt(new move_step::PlayerType);
        type->setWeaponSlot(2, rifle.get());
        type->setWeaponSlot(7, pump.get());
        type->max_ammo_count = std::vector<int32_t>(10, 250);
    }
    static u_RefPtr<tvx_WeaponModelType> make(const char* name, const std::string& block) {
        auto w = u_RefPtr<tvx_WeaponModelType>::adopt(new tvx_WeaponModelType(name, nullptr, true));
        GodFileReader().readBuffer(w.get(), block.data(), int32_t(block.size()));
        return w;
    }
    u_RefPtr<tvx_WeaponModelType> rifle, pump;
    u_RefPtr<move_step::PlayerType> type;
};

}  // namespace fire_step

// Fires the counts and slot of `read` on a fresh armed player of the server.
inline void runServerFireStep(const tvx_PlayerControllerVersion& read) {
    static move_step::FloorScene* scene = new move_step::FloorScene;
    static fire_step::Armoury* armoury = new fire_step::Armoury;
    const TransformRecord at{Quaternion{0, 0, 0, 1}, vec3{0, 0, 36.25f}};
    auto model = u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(armoury->type.get(), &at, true));
    model->state()->position = at.position;
    model->state()->resetMotion();
    model->setScene(scene);
    auto c = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("p", true));
    auto player = u_RefPtr<tvx_Player>::adopt(new tvx_Player(c.get(), true));
    c->setPlayer(player.get());
    c->setPrivatePlayer(player->privatePlayer.get());
    if (!c->setModel(model.get()) || !c->state() || !player->privatePlayer) std::abort();
    tvx_PrivatePlayer* pp = player->privatePlayer.get();
    pp->setAmmo(0, fire_step::kAmmo, false);
    pp->setAmmo(1, fire_step::kAmmo, false);
    pp->giveWeapon(2, true);
    pp->giveWeapon(7, true);
    pp->selectWeapon(2);

    // As the setters of a client's version leave them: the counts to fire,
    // the slot switched to when it is owned.
    c->setWeaponSlotByte(read.weaponSlot);
    c->requestedFireCount[0] = read.fireCount0;
    c->requestedFireCount[1] = read.fireCount1;
    c->reloadRequested[0] = read.reloadCount0 != 0;
    const int32_t slot = c->getCurrentWeaponSlot();
    if (slot != 2 && slot != 7 && slot != -1) std::abort();
    tvx_PlayerControllerVersion* v = c->state();
    const int before[2] = {v->fireCount0, v->fireCount1};
    for (int frame = 0; frame < fire_step::kFrames; ++frame) c->catchUpRemoteFire(fire_step::kFrame);
    // Each mode may fire one shot at once (the period is due after a
    // switch) and one a period after that.
    const int most = 1 + int(fire_step::kFrames * fire_step::kFrame / fire_step::kPeriod + 0.001f);
    for (int m = 0; m < 2; ++m) {
        const int fired = ((m == 0 ? v->fireCount0 : v->fireCount1) - before[m] + 256) % 256;
        if (fired > most) std::abort();
    }
    for (int kind = 0; kind < 2; ++kind)
        if (pp->getAmmo(kind) < 0 || pp->getAmmo(kind) > fire_step::kAmmo) std::abort();
    if (pp->magazineRounds(7, 0) > 6) std::abort();
    c->destroy();
    player->destroy();
    model->destroy();
}
