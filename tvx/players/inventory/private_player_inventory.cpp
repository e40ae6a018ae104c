// What a player carries: the weapons of its type's slots, ten kinds of
// ammunition (the counts include the rounds in magazines), a magazine per
// slot and fire mode, and armour in six slots. The server changes it; the
// owning client receives it.
#include <algorithm>
#include <iostream>

#include "tvx/combat/types/armour_model_type.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/framework/exact_cast.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_player_mod.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_scene.h"

namespace {

// Keeps the inventory in the version object that state() returns and takes its limits from the
// player type, which the small helpers reach from the controller through the player, giving null
// where that chain breaks. Magazine rounds are part of the carried count, so firing lowers both
// and loading takes nothing from the count. Ammunition therefore has to be given before weapons,
// whose arrival fills their magazines from it, and the primary mode is handled before the
// alternate one. giveLoadout runs the whole sequence: clear, ammunition, weapons, armour, then the
// selection.
constexpr int kKinds = tvx_PrivatePlayerVersion::kAmmoKinds;
constexpr int kSlots = tvx_PrivatePlayerVersion::kWeaponSlots;
constexpr int kArmour = tvx_PrivatePlayerVersion::kArmourSlots;
// Counts are stored doubled in a signed word.
constexpr int32_t kMaxCount = 0x3FFFFFFF;

// magazineRounds hands out a reference to this when there is no counter to give. It is zeroed on
// each call, so a value written to it is lost.
uint16_t scratchRounds = 0;
uint8_t scratchLevel = 0;

bool validKind(int32_t kind) { return kind >= 0 && kind < kKinds; }
bool validSlot(int32_t slot) { return slot >= 0 && slot < kSlots; }
bool validMode(int32_t mode) { return mode == 0 || mode == 1; }

tvx_PlayerController* controllerOf(tvx_PrivatePlayer& pp) {
    auto* c = exactFirstCast<tvx_PlayerController>(pp.controller.get());
    return c && !c->isDead() ? c : nullptr;
}

tvx_Player* playerOf(tvx_PrivatePlayer& pp) {
    tvx_PlayerController* c = controllerOf(pp);
    return c ? c->livePlayer() : nullptr;
}

// The player type, reached through the player; null without a player or
// model.
tvx_PlayerModelType* typeOf(tvx_PrivatePlayer& pp) {
    tvx_PlayerController* c = controllerOf(pp);
    return c && c->livePlayer() ? c->playerType() : nullptr;
}

uint32_t cheatsOf(tvx_PrivatePlayer& pp) {
    tvx_Player* p = playerOf(pp);
    return p && p->state() ? p->state()->cheats : 0u;
}

tvx_fireMode* modeOf(tvx_PlayerModelType* type, int32_t slot, int32_t mode, tvx_WeaponModelType** weapon = nullptr) {
    tvx_WeaponModelType* w = type && validSlot(slot) ? type->getWeaponType(slot) : nullptr;
    // Filled in before the mode is checked, so a caller gets the weapon even where the mode has no
    // entry, and null for a bad slot.
    if (weapon) *weapon = w;
    return w && validMode(mode) ? w->getFireMode(mode) : nullptr;
}

}  // namespace

tvx_Scene* tvx_PrivatePlayer::getScene() {
    tvx_Player* p = playerOf(*this);
    return p ? p->getScene() : nullptr;
}

bool tvx_PrivatePlayer::isStaminaExhausted() {
    tvx_PlayerController* c = controllerOf(*this);
    tvx_PrivatePlayerVersion* v = state();
    if (!c || c->isPausedFlag() || !c->getModel() || !v) return false;
    tvx_PackRange r;
    return v->getStamina(c->staminaRange(r) ? &r : nullptr) <= 0.0f;
}

// ---- queries

int32_t tvx_PrivatePlayer::getAmmo(int32_t kind, bool* silent) {
    if (silent) *silent = false;
    if (!validKind(kind) || !state()) return 0;
    const int32_t word = state()->ammoWord(kind);
    // The lowest bit is the silent flag and the rest the count: a word of 61 means 30 rounds,
    // silent.
    if (silent) *silent = (word & 1) != 0;
    return word >> 1;
}

uint16_t& tvx_PrivatePlayer::magazineRounds(int32_t slot, int32_t mode) {
    scratchRounds = 0;
    tvx_PrivatePlayerVersion* v = state();
    if (!v || !validMode(mode)) return scratchRounds;
    // A slot past the end is taken as the last one, while a negative slot gets the scratch
    // counter.
    slot = std::min(slot, kSlots - 1);
    if (slot < 0) return scratchRounds;
    // A weapon that shares its ammunition counts both modes in the first.
    tvx_WeaponModelType* w = nullptr;
    modeOf(typeOf(*this), slot, mode, &w);
    if (w && w->sharesAmmo()) mode = 0;
    uint16_t* const counters[kSlots][2] = {
        {&v->rounds0a, &v->rounds0b}, {&v->rounds1a, &v->rounds1b},   {&v->rounds2a, &v->rounds2b},
        {&v->rounds3a, &v->rounds3b}, {&v->rounds4a, &v->rounds4b},   {&v->rounds5a, &v->rounds5b},
        {&v->rounds6a, &v->rounds6b}, {&v->rounds7a, &v->rounds7b},   {&v->rounds8a, &v->rounds8b},
        {&v->rounds9a, &v->rounds9b}, {&v->rounds10a, &v->rounds10b}, {&v->rounds11a, &v->rounds11b}};
    return *counters[slot][mode];
}

bool tvx_PrivatePlayer::ownsWeapon(int32_t slot) {
    // Empty hands, slot -1, count as owned, so adaptToType leaves a player without a selected
    // weapon as it is.
    if (slot == -1) return true;
    return validSlot(slot) && state() && (state()->ownedWeapons >> slot) & 1u;
}

int32_t tvx_PrivatePlayer::firstOwnedWeapon() {
    for (int32_t s = 0; s < kSlots; ++s)
        if (ownsWeapon(s)) return s;
    return -1;
}

uint8_t& tvx_PrivatePlayer::armourLevel(int32_t slot) {
    scratchLevel = 0;
    if (slot < 0 || slot >= kArmour || !state()) return scratchLevel;
    return state()->armourLevel(slot);
}

int32_t tvx_PrivatePlayer::totalArmour() {
    int32_t sum = 0;
    for (int32_t s = 0; s < kArmour; ++s) sum += armourLevel(s);
    return sum;
}

// reloadHelps is only ever set to 1, never cleared, so the caller has to zero it first. Unlimited
// ammunition answers yes before slot or mode is looked at.
bool tvx_PrivatePlayer::hasAmmoFor(int32_t slot, int32_t mode, uint8_t* reloadHelps) {
    if (cheatsOf(*this) & tvx_Player::kUnlimitedAmmo) return true;
    if (mode == -1) return hasAmmoFor(slot, 0, reloadHelps) || hasAmmoFor(slot, 1, reloadHelps);
    tvx_fireMode* f = modeOf(typeOf(*this), slot, mode);
    if (!f) return false;
    const int32_t perShot = f->ammo_per_shot;
    if (f->ammo_count > 0) {
        if (magazineRounds(slot, mode) >= perShot) return true;
        if (reloadHelps && validKind(f->weapon_ammo_index)) {
            int32_t available = getAmmo(f->weapon_ammo_index);
            tvx_fireMode* primary = mode == 1 ? modeOf(typeOf(*this), slot, 0) : nullptr;
            // When both modes draw on one kind, its count includes the primary magazine, whose
            // rounds are not free for the alternate mode: 40 carried with 30 loaded in the primary
            // leaves 10.
            if (primary && primary->ammo_count > 0 && primary->weapon_ammo_index == f->weapon_ammo_index)
                available -= magazineRounds(slot, 0);
            if (std::min(available, int32_t(f->ammo_count)) >= perShot && available > 0) *reloadHelps = 1;
        }
        return false;
    }
    if (!validKind(f->weapon_ammo_index)) return true;
    return getAmmo(f->weapon_ammo_index) >= perShot;
}

// ---- changes

void tvx_PrivatePlayer::setAmmo(int32_t kind, int32_t count, bool silent) {
    if (!validKind(kind) || !state()) return;
    // The clamp keeps the doubled value plus flag within a signed 32-bit word: the largest count
    // gives at most 0x7FFFFFFF.
    state()->ammoWord(kind) = std::clamp(count, 0, kMaxCount) * 2 + (silent ? 1 : 0);
}

bool tvx_PrivatePlayer::giveAmmo(int32_t kind, int32_t count) {
    tvx_PlayerModelType* type = typeOf(*this);
    if (!type || !validKind(kind)) return false;
    const int32_t most = type->getMaxAmmo(kind);
    const int32_t held = getAmmo(kind);
    if (held >= most) return false;
    // The sum is made in 64 bits so a huge count cannot overflow before it is capped: 90 held plus
    // 20 with a limit of 100 gives 100.
    setAmmo(kind, int32_t(std::min<int64_t>(int64_t(held) + count, most)), false);
    return true;
}

void tvx_PrivatePlayer::setOwnedWeapons(uint32_t mask) {
    tvx_PrivatePlayerVersion* v = state();
    mask &= (1u << kSlots) - 1u;
    if (!v || v->ownedWeapons == mask) return;
    // Only newly gained slots are loaded: going from 0b0011 to 0b0110 reloads slot 2 alone, and
    // slot 1 keeps its rounds.
    const uint32_t gained = mask & ~v->ownedWeapons;
    v->ownedWeapons = mask;
    if (getOwner()) return;
    for (int32_t s = 0; s < kSlots; ++s)
        if (gained & (1u << s)) {
            // Primary first, because the reload of the alternate mode leaves out the rounds
            // already in the primary magazine.
            reload(s, 0);
            reload(s, 1);
        }
}

void tvx_PrivatePlayer::giveWeapon(int32_t slot, bool give) {
    tvx_PlayerModelType* type = typeOf(*this);
    // Giving needs a weapon type in that slot, taking away does not; adaptToType relies on this to
    // remove weapons the type lacks.
    if (!validSlot(slot) || !state() || (give && !(type && type->getWeaponType(slot)))) return;
    const uint32_t bit = 1u << slot;
    setOwnedWeapons(give ? state()->ownedWeapons | bit : state()->ownedWeapons & ~bit);
}

bool tvx_PrivatePlayer::giveWeaponByName(const char* name) {
    tvx_PlayerModelType* type = typeOf(*this);
    int32_t slot = -1;
    if (!type || !name || !type->findWeaponSlot(name, slot) || ownsWeapon(slot)) return false;
    giveWeapon(slot, true);
    return ownsWeapon(slot);
}

bool tvx_PrivatePlayer::giveArmour(const char* name) {
    tvx_PlayerModelType* type = typeOf(*this);
    tvx_Player* player = playerOf(*this);
    tvx_ArmourModelType* armour = type && name ? type->findAllowedArmour(name) : nullptr;
    // An armour without a slot of its own cannot be worn.
    if (!armour || !player || armour->location < 0 || armour->location >= kArmour || !player->canTakeArmour(armour))
        return false;
    player->setArmour(armour->location, armour);
    return true;
}

bool tvx_PrivatePlayer::givePlayerMod(const char* name) {
    tvx_Scene* scene = getScene();
    tvx_Player* player = playerOf(*this);
    auto* mod = scene && name ? dynamic_cast<tvx_PlayerMod*>(scene->findPlayerMod(name)) : nullptr;
    if (!mod || !player || !player->state() || mod->index < 0 || mod->index >= tvx_Player::kMaxMods) return false;
    const uint32_t bit = 1u << mod->index;
    player->state()->activeMods |= bit;
    // Giving an active mod again leaves activeMods as it was, but this bit flips every time, so
    // the state still changes; the timer starts over at the full duration.
    player->state()->modToggles ^= bit;
    player->modTimers[mod->index] = mod->duration;
    return true;
}

void tvx_PrivatePlayer::selectWeapon(int32_t slot) {
    if (slot < -1 || slot >= kSlots || !state()) return;
    if (tvx_PlayerController* c = controllerOf(*this)) c->changeWeapon(slot);
    state()->selectedSlot = slot;
    if (slot < 0 || getOwner()) return;
    // The magazines hold no more than the ammunition carried.
    tvx_PlayerModelType* type = typeOf(*this);
    tvx_WeaponModelType* w = nullptr;
    tvx_fireMode* primary = modeOf(type, slot, 0, &w);
    for (int32_t m = 0; m < 2; ++m) {
        tvx_fireMode* f = modeOf(type, slot, m);
        // With shared ammunition both modes use one counter, and a second pass would subtract it
        // from its own supply: 30 carried with 20 loaded would be cut to 10.
        if (!f || f->ammo_count <= 0 || !validKind(f->weapon_ammo_index) || (m == 1 && w && w->sharesAmmo())) continue;
        int32_t available = getAmmo(f->weapon_ammo_index);
        if (m == 1 && primary && primary->weapon_ammo_index == f->weapon_ammo_index)
            available -= magazineRounds(slot, 0);
        uint16_t& rounds = magazineRounds(slot, m);
        // The primary has been trimmed before the alternate mode is reached: with 20 carried,
        // magazines of 30 and 5 on one kind become 20 and 0.
        if (available < rounds) rounds = uint16_t(std::max(available, 0));
    }
}

void tvx_PrivatePlayer::consumeAmmo(int32_t slot, int32_t mode) {
    tvx_fireMode* f = modeOf(typeOf(*this), slot, mode);
    if (!f || !validKind(f->weapon_ammo_index) || (cheatsOf(*this) & tvx_Player::kUnlimitedAmmo)) return;
    // The carried count includes the magazine, so a shot lowers both: 40 carried and 30 loaded
    // become 37 and 27 at 3 per shot.
    setAmmo(f->weapon_ammo_index, std::max(getAmmo(f->weapon_ammo_index) - f->ammo_per_shot, 0), false);
    if (f->ammo_count > 0) {
        uint16_t& rounds = magazineRounds(slot, mode);
        // Floored before the cast, since 2 rounds less 3 would otherwise wrap to 65535.
        rounds = uint16_t(std::max(int32_t(rounds) - f->ammo_per_shot, 0));
    }
}

// Fills the magazine to its size or to what is carried, without lowering the carried count: 20
// carried for a primary magazine of 30 gives 20. A mode without a magazine returns false.
bool tvx_PrivatePlayer::reload(int32_t slot, int32_t mode) {
    tvx_WeaponModelType* w = nullptr;
    tvx_fireMode* f = modeOf(typeOf(*this), slot, mode, &w);
    if (!f || f->ammo_count <= 0) return false;
    // The primary counter serves both modes here, so there is nothing to load, and that counts as
    // success.
    if (mode == 1 && w->sharesAmmo()) return true;
    const bool kindless = !validKind(f->weapon_ammo_index);
    int32_t available = kindless ? 1 : getAmmo(f->weapon_ammo_index);
    if (mode == 1) available -= magazineRounds(slot, 0);
    if (available < 1) return false;
    const int32_t rounds = kindless ? f->ammo_count : std::min(available, int32_t(f->ammo_count));
    // With an owner set the counter is left alone, yet the result still tells whether a reload is
    // possible.
    if (!getOwner()) magazineRounds(slot, mode) = uint16_t(rounds);
    return true;
}

void tvx_PrivatePlayer::clearInventory() {
    tvx_PrivatePlayerVersion* v = state();
    if (!v) return;
    // Armour is taken off through the player, so this step is skipped without one, while the
    // counts below are cleared regardless.
    if (tvx_Player* p = playerOf(*this))
        for (int32_t s = 0; s < kArmour; ++s) p->setArmour(s, nullptr);
    for (int32_t k = 0; k < kKinds; ++k) v->ammoWord(k) = 0;
    for (int32_t s = 0; s < kSlots; ++s) magazineRounds(s, 0) = magazineRounds(s, 1) = 0;
    v->ownedWeapons = 0;
    v->selectedSlot = -1;
}

void tvx_PrivatePlayer::giveLoadout(const char* spawnInfoName) {
    clearInventory();
    tvx_PlayerModelType* type = typeOf(*this);
    if (!type) return;
    // A copy: giving may reach the type's tables.
    const tvx_SpawnInfo info = type->getSpawnInfo(spawnInfoName ? spawnInfoName : "");
    // Ammunition goes first, because each new weapon loads its magazines from the carried count;
    // given later, it would leave the magazines that draw on it empty.
    for (const tvx_SpawnInfo::Ammo& a : info.ammo_count)
        if (validKind(a.kind)) setAmmo(a.kind, std::min(int32_t(a.count), type->getMaxAmmo(a.kind)), true);
    // The inventory was just cleared, so a name listed twice fails the second time and is
    // reported.
    for (const std::string& name : info.start_weapons)
        if (!giveWeaponByName(name.c_str()))
            std::cerr << "Failed to give weapon " << name << " to player " << type->name() << std::endl;
    for (const std::string& name : info.start_armour)
        if (!giveArmour(name.c_str()))
            std::cerr << "Failed to give armour " << name << " to player " << type->name() << std::endl;
    int32_t slot = -1;
    if (!type->findWeaponSlot(info.default_weapon.c_str(), slot)) {
        std::cerr << "No default weapon set for player " << type->name() << std::endl;
        slot = firstOwnedWeapon();
    } else if (!ownsWeapon(slot)) {
        slot = firstOwnedWeapon();
    }
    selectWeapon(slot);
}

void tvx_PrivatePlayer::giveAll() {
    tvx_PlayerModelType* type = typeOf(*this);
    tvx_PlayerController* c = controllerOf(*this);
    if (!type || !c || !state()) return;
    for (int32_t k = 0; k < kKinds; ++k) setAmmo(k, type->getMaxAmmo(k), true);
    for (int32_t s = 0; s < kSlots; ++s)
        if (type->getWeaponType(s)) giveWeapon(s, true);
    // Collected first, so the loop over allowedArmour is finished before giveArmour calls
    // findAllowedArmour on the same type.
    std::vector<tvx_ArmourModelType*> allowed;
    for (const tvx_PlayerModelType::AllowedArmour& a : type->allowedArmour)
        if (auto* armour = a.armour.isDead() ? nullptr : dynamic_cast<tvx_ArmourModelType*>(a.armour.get()))
            allowed.push_back(armour);
    for (tvx_ArmourModelType* armour : allowed) giveArmour(armour->name().c_str());
    tvx_PackRange h, s;
    if (c->healthRange(h)) state()->setHealth(float(type->max_health), &h);
    if (c->staminaRange(s)) state()->setStamina(float(type->maxStamina), &s, cheatsOf(*this));
}

void tvx_PrivatePlayer::adaptToType() {
    tvx_PlayerModelType* type = typeOf(*this);
    tvx_PlayerController* c = controllerOf(*this);
    tvx_Player* player = playerOf(*this);
    if (!type || !c || !player || !state()) return;
    for (int32_t k = 0; k < kKinds; ++k) {
        bool silent = false;
        const int32_t held = getAmmo(k, &silent);
        if (held > type->getMaxAmmo(k)) setAmmo(k, type->getMaxAmmo(k), true);
    }
    for (int32_t s = 0; s < kSlots; ++s)
        if (ownsWeapon(s) && !type->getWeaponType(s)) giveWeapon(s, false);
    for (int32_t s = 0; s < kArmour; ++s) {
        tvx_ArmourModelType* worn = player->armourIn(s);
        if (!worn) continue;
        const std::string base = worn->name();
        tvx_ArmourModelType* allowed = type->findAllowedArmour(base.c_str());
        // Compared by object, not by name: worn armour whose name leads to a different object in
        // the present type is taken off and that object given instead.
        if (allowed == worn) continue;
        player->setArmour(s, nullptr);
        if (allowed) giveArmour(base.c_str());
    }
    // Runs after the weapons are pruned, so a selected weapon just taken away is replaced by the
    // first one left, or by -1 if none is.
    if (!ownsWeapon(state()->selectedSlot)) selectWeapon(firstOwnedWeapon());
    tvx_PackRange h, st;
    const bool hasH = c->healthRange(h), hasS = c->staminaRange(st);
    // The old values may lie outside the range that now applies: 150 health under a maximum of 100
    // becomes 100.
    state()->setHealth(std::clamp(state()->getHealth(hasH ? &h : nullptr), h.min, h.max), hasH ? &h : nullptr);
    state()->setStamina(std::clamp(state()->getStamina(hasS ? &st : nullptr), st.min, st.max), hasS ? &st : nullptr,
                        cheatsOf(*this));
}
