// Which weapon slot a player's controller selects: by the weapon keys, for
// a computer opponent, after a pickup and when the weapon in hand is empty.
#include "tvx/combat/types/fire_mode.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_game.h"

namespace {

// Switches the weapon in hand by trying slots in some order and putting each through
// selectWeaponSlot, which refuses a slot that is not owned, already in hand or, unless told
// otherwise, without ammunition. The first slot accepted ends the search. The change itself goes
// through showWeaponSlot, which takes one path on the server and another on a client.
constexpr int32_t kSlots = tvx_PrivatePlayerVersion::kWeaponSlots;

bool onServer() {
    tvx_Game* game = tvx_Game::get();
    return game && game->isServer();
}

}  // namespace

bool tvx_PlayerController::selectWeaponSlot(int32_t slot, bool skipAmmoCheck, int32_t fireMode) {
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    // ownsWeapon accepts -1 as empty hands, so the range test before it is what keeps a negative
    // slot out.
    if (!livePlayerModel() || !canSwitchWeapon() || !pp || slot < 0 || slot >= kSlots || !pp->ownsWeapon(slot))
        return false;
    if (slot == getCurrentWeaponSlot()) return false;
    // A fireMode of -1 accepts ammunition for either mode.
    if (!skipAmmoCheck && !pp->hasAmmoFor(slot, fireMode)) return false;
    showWeaponSlot(slot);
    lastFireMode = 0;
    autoSwitchDone = 1;
    return true;
}

bool tvx_PlayerController::selectNextWeapon(bool skipAmmoCheck) {
    if (!canSwitchWeapon()) return false;
    const int32_t current = getCurrentWeaponSlot();
    const int32_t c = current < 0 ? 0 : current;
    // Wraps past the last slot and stops before the current one: from slot 10 of twelve it tries
    // 11, 0, 1 and so on up to 9.
    for (int32_t k = 1; k < kSlots; ++k)
        if (selectWeaponSlot((c + k) % kSlots, skipAmmoCheck, -1)) return true;
    return false;
}

bool tvx_PlayerController::selectPreviousWeapon(bool skipAmmoCheck) {
    if (!canSwitchWeapon()) return false;
    const int32_t current = getCurrentWeaponSlot();
    const int32_t c = current < 0 ? kSlots - 1 : current;
    // Adding kSlots keeps the remainder from going negative: from slot 0 of twelve the first try
    // is 11.
    for (int32_t k = 1; k < kSlots; ++k)
        if (selectWeaponSlot((c - k + kSlots) % kSlots, skipAmmoCheck, -1)) return true;
    return false;
}

bool tvx_PlayerController::selectOtherWeapon(bool skipAmmoCheck, int32_t fireMode) {
    if (!canSwitchWeapon()) return false;
    const int32_t c = getCurrentWeaponSlot();
    // Higher slots first, then lower ones downwards: from 4 of twelve it tries 5 to 11, then 3 to
    // 0. With a current slot of -1 this loop covers the whole range and the second never runs.
    for (int32_t s = c + 1; s < kSlots; ++s)
        if (selectWeaponSlot(s, skipAmmoCheck, fireMode)) return true;
    for (int32_t s = c - 1; s >= 0; --s)
        if (selectWeaponSlot(s, skipAmmoCheck, fireMode)) return true;
    return false;
}

bool tvx_PlayerController::selectOtherWeaponWithAmmo() {
    if (!canSwitchWeapon()) return false;
    const int32_t c = getCurrentWeaponSlot();
    for (int32_t s = c + 1; s < kSlots; ++s)
        if (slotCanFire(s) && selectWeaponSlot(s, false, -1)) return true;
    for (int32_t s = c - 1; s >= 0; --s)
        if (slotCanFire(s) && selectWeaponSlot(s, false, -1)) return true;
    return false;
}

bool tvx_PlayerController::slotCanFire(int32_t slot) {
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    tvx_PlayerModelType* type = playerType();
    if (!livePlayerModel() || !pp || !type || slot < 0 || slot >= kSlots || !pp->ownsWeapon(slot)) return false;
    tvx_WeaponModelType* w = type->getWeaponType(slot);
    if (!w) return false;
    for (int32_t m = 0; m < 2; ++m) {
        if (!w->getFireMode(m)) continue;
        // Cleared for each mode, since hasAmmoFor only ever writes 1 here.
        uint8_t helps = 0;
        if (pp->hasAmmoFor(slot, m, &helps) || helps) return true;
    }
    return false;
}

void tvx_PlayerController::showWeaponSlot(int32_t slot) {
    if (slot == currentWeaponSlot) return;
    if (onServer()) {
        setWeaponSlotByte(slot);
    } else {
        changeWeapon(slot);
        if (tvx_PlayerControllerVersion* v = state()) v->weaponSlot = int8_t(slot);
    }
}

void tvx_PlayerController::weaponKeys() {
    tvx_Game* game = tvx_Game::get();
    if (!game || !canAct()) return;
    if (game->action(kActionNextWeapon).value != 0) {
        selectNextWeapon(true);
        return;
    }
    if (game->action(kActionPrevWeapon).value != 0) {
        selectPreviousWeapon(true);
        return;
    }
    // When several weapon keys are down the lowest slot is taken, even if selecting it then fails.
    for (int32_t n = 0; n < kSlots; ++n)
        if (game->action(tvx_Action(kActionWeapon0 + n)).value != 0) {
            selectWeaponSlot(n, true, -1);
            return;
        }
}

void tvx_PlayerController::autoSwitchOnPickup(int32_t slot) {
    tvx_Game* game = tvx_Game::get();
    tvx_Player* p = livePlayer();
    // Slot order serves as rank: with slot 3 in hand a pickup for slot 5 is taken up, one for slot
    // 2 is not.
    if (game && p && p->getScene() && isLocal() && game->settings().autopickup && slot > getCurrentWeaponSlot())
        selectWeaponSlot(slot, true, -1);
}

void tvx_PlayerController::abortDetonationOnDeath() {
    if (detonationTimer == 0.0f) return;
    // The weapon type is looked up only on the server with a live model; otherwise abortDetonation
    // gets null.
    const bool server = onServer() && livePlayerModel();
    abortDetonation(server ? currentWeaponType() : nullptr);
}
