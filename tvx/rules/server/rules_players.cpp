// The server's rules for single players: each player's step through the
// player states (dead, waiting, spawned, playing), start points and spawns,
// frags, what pickups give, and the bots and monsters with their brains.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "tvx/combat/items/item_controller.h"
#include "tvx/framework/random.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/typed_joint.h"
#include "tvx/models/text_case.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/server/rules_ai.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/server/tvx_rules.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene_controller.h"
#include "vorn2/runtime.h"

namespace {

// Null until a maker is installed; until then attachBrain makes no brain and returns false.
tvx_AIMaker gMaker = nullptr;

// Open passes (they may nest) and the number of the current look; every
// start and end of a pass takes a new number.
int gOpenPasses = 0;
// Counted up before a pass can be seen as open, so an open pass has a number of at least 1 and 0
// stays free to mean that none is.
uint64_t gPassNumber = 0;

const char* orDefault(const char* text, const char* fallback) { return text && *text ? text : fallback; }

// The players are copied out of the game's list, so a step that adds or removes players does not
// change the list the caller is walking. The raw pointers keep nothing alive. Entries that are
// dead or not a tvx_Player are left out.
std::vector<tvx_Player*> livePlayersOf(tvx_Game& game) {
    std::vector<tvx_Player*> out;
    for (const u_WeakPtr<wire_Object>& p : game.players())
        if (auto* player = dynamic_cast<tvx_Player*>(p.get()); player && !p.isDead()) out.push_back(player);
    return out;
}

// A player without a state counts as kNone, which the switch in updatePlayer passes over.
int32_t stateOf(tvx_Player* player) { return player->state() ? player->state()->rulesState : tvx_Player::kNone; }

}  // namespace

tvx_AIMaker aiMaker() { return gMaker; }
void setAIMaker(tvx_AIMaker maker) { gMaker = maker; }
// wire_Object and the interface are separate bases of a brain, so it takes a dynamic cast to get
// from one to the other. It gives null for a null pointer and for an object that is no brain.
tvx_RulesAI* rulesAIOf(wire_Object* brain) { return dynamic_cast<tvx_RulesAI*>(brain); }

// Numbers are not reused: if the last one was 7, opening gives 8, a restart 9 and closing 10, so
// the next pass opens with 11 and a look taken under 9 can't be mistaken for a current one.
// Closing an inner pass also takes a new number, which ends the look the outer pass was sharing.
tvx_BrainsPass::tvx_BrainsPass() {
    ++gOpenPasses;
    ++gPassNumber;
}
tvx_BrainsPass::~tvx_BrainsPass() {
    --gOpenPasses;
    ++gPassNumber;
}
void tvx_BrainsPass::restart() { ++gPassNumber; }
uint64_t tvx_BrainsPass::current() { return gOpenPasses > 0 ? gPassNumber : 0; }

// ---- each player's step

void tvx_Rules::updatePlayers(float dt) {
    tvx_BrainsPass pass;
    for (tvx_Player* player : livePlayersOf(game_)) {
        // Both the step and the respawn request can destroy the player, so the raw pointer may be
        // used afterwards only while this weak one is alive.
        u_WeakPtr<tvx_Player> hold(player);
        const int32_t before = stateOf(player);
        updatePlayer(player, dt);
        if (!hold.isDead()) onPlayerRespawnRequest(player);
        // A player that only played on changed nothing the brains look at.
        if (before != tvx_Player::kPlaying || hold.isDead() || stateOf(player) != before) pass.restart();
    }
}

// Moves the player at most one stage along per call. kDead leads to kWaitingToRespawn, then
// kSpawnedWaitingForRound, then kPlaying; a player that may not wait for a respawn goes from kDead
// to kWatching and kWatchingToo instead. A stage whose conditions are not met returns with the
// state unchanged, so the next step tries it again.
void tvx_Rules::updatePlayer(tvx_Player* player, float dt) {
    if (!isLiveRef(player)) return;
    tvx_Client* client = player->getClient();
    // A client's player plays as the type its "playermodel" names, from its
    // next spawn on.
    if (tvx_ClientController* controls = client ? client->controls() : nullptr) {
        const std::string wanted = controls->getPlayerModelName();
        if (!wanted.empty()) player->requestedModelTypeName = wanted;
    }
    switch (stateOf(player)) {
        case tvx_Player::kPlaying:
            // A brain is stepped only while its player is in kPlaying, and not at all for a player
            // with a client.
            if (!client && !player->ai.isDead())
                if (tvx_RulesAI* brain = rulesAIOf(player->ai.get())) brain->update(dt);
            player->timeAlive += dt;
            return;
        case tvx_Player::kDead:
            // A client's player stays dead until the peer has the objects it needs and has sent a
            // ready byte; a bot has no peer to wait for.
            if (client && !client->syncPlayerObjects()) return;
            if (!mayAwaitRespawn(player)) {
                player->setState(tvx_Player::kWatching);
            } else if (player->getPlayerModelType()) {
                // Without a model type there is nothing to spawn, so the player stays in kDead
                // until it has one.
                player->setState(tvx_Player::kWaitingToRespawn);
            }
            return;
        case tvx_Player::kWaitingToRespawn:
            // A timer of exactly -1 is stopped and must not be counted up; onPlayerRespawnRequest
            // starts it by setting it to 0.
            if (player->respawnTimer != -1.0f) player->respawnTimer += dt;
            if (!player->canRespawn()) return;
            // The null joint lets spawnPlayer pick a random start point. When it fails, the player
            // keeps waiting and the next step tries again.
            if (spawnPlayer(player, nullptr)) {
                player->setState(tvx_Player::kSpawnedWaitingForRound);
            } else if (client) {
                client->setWaitForReady(false);
            }
            return;
        case tvx_Player::kWatching:
            // For a client, spawnSpectator must first give the player a model to watch with; a
            // player without a client goes straight on.
            if (client && !client->spawnSpectator()) return;
            player->setState(tvx_Player::kWatchingToo);
            return;
        case tvx_Player::kWatchingToo:
            player->completeSpawn();
            return;
        case tvx_Player::kSpawnedWaitingForRound:
        case tvx_Player::kSpawnedWaitingForPlayers:
            // Both waiting states hold the spawned player back until the server is in
            // SERVER_PLAYING and completeSpawn agrees.
            if (state() == SERVER_PLAYING && player->completeSpawn()) player->setState(tvx_Player::kPlaying);
            return;
        default:
            return;
    }
}

// Called after each player's step, so it has to do nothing for a player that is not flagged dead
// or is in a state other than kPlaying and kRoundOver.
void tvx_Rules::onPlayerRespawnRequest(tvx_Player* player) {
    tvx_PlayerVersion* v = player ? player->state() : nullptr;
    if (!v || !(v->flags & tvx_Player::kFlaggedDead)) return;
    const int32_t s = v->rulesState;
    if (s != tvx_Player::kPlaying && s != tvx_Player::kRoundOver) return;
    // Starts the wait from zero, also when the timer was stopped at -1.
    player->respawnTimer = 0.0f;
    tvx_Client* client = player->getClient();
    // This is how bots and monsters end: createPlayer and spawnMonsterAt set respawnOnDeath to 0
    // and they have no client, so death destroys the player. The caller must check that it is
    // still alive.
    if (!client && !player->respawnOnDeath) {
        player->destroy();
        return;
    }
    if (client) client->setWaitForReady(true);
    if (player->respawnOnDeath && s == tvx_Player::kPlaying) player->setState(tvx_Player::kWaitingToRespawn);
}

// Puts the player into the scene at the joint, or at a random start point when the joint is null.
// False means no spawn took place; the player's state is left for the caller to set in either
// case.
bool tvx_Rules::spawnPlayer(tvx_Player* player, ModelJoint* joint) {
    if (!isLiveRef(player) || !player->canRespawn()) return false;
    tvx_PlayerModelType* type = player->getPlayerModelType();
    if (!type) return false;
    if (!joint) {
        auto* scene = dynamic_cast<tvx_Scene*>(game_.getScene());
        auto* starts = scene ? dynamic_cast<tvx_SceneController*>(scene->sceneController()) : nullptr;
        if (!starts) return false;
        std::vector<qx_StartJoint*> free;
        starts->collectStartJoints(free, true, 0, 0, nullptr);
        if (free.empty()) return false;
        // The index is within range because an empty list has already returned.
        joint = free[startPointIndex(randomUnitFloat(qx_Random::shared()), free.size())];
    }
    if (!player->spawnAtJoint(joint, type)) return false;
    player->timeAlive = 0.0f;
    qx_Model* model = player->liveModel();
    if (model && !player->materialMapName.empty()) model->setMaterialMap(player->materialMapName.c_str());
    tvx_Client* client = player->getClient();
    if (!client)
        player->setRelaxedHold(true);
    else if (model)
        client->setOwnObject(model);
    // The player must have its model by now: the resets of state, private player, controller and
    // brain follow spawnAtJoint, so a failed spawn leaves them untouched.
    if (player->state()) player->state()->resetForRespawn();
    if (tvx_PrivatePlayer* pp = player->livePrivatePlayer(); pp && pp->state()) {
        pp->resetOnRespawn();
        tvx_PlayerController* c = player->liveController();
        tvx_PackRange health{}, stamina{};
        // The ranges are filled in only when the controller can give them, so a null is passed on
        // otherwise and not the zeroed struct.
        const bool hr = c && c->healthRange(health), sr = c && c->staminaRange(stamina);
        pp->state()->setHealth(100.0f, hr ? &health : nullptr);
        pp->state()->setStamina(100.0f, sr ? &stamina : nullptr, 0);
    }
    if (tvx_PlayerController* c = player->liveController()) c->resetForRespawn();
    player->resetAI();
    return true;
}

// ---- frags

void tvx_Rules::onPlayerKilled(tvx_Player* victim, tvx_Player* killer) {
    // Nothing is scored unless both players are live and the server is playing.
    if (state_ != SERVER_PLAYING || !isLiveRef(victim) || !isLiveRef(killer)) return;
    // Killing oneself costs a frag: a player at 3 drops to 2, while a kill of another takes the
    // killer from 3 to 4.
    addFrags(killer == victim ? victim : killer, killer == victim ? -1 : 1);
    if (victim->ai.isDead()) return;
    if (tvx_RulesAI* brain = rulesAIOf(victim->ai.get())) brain->notifyKilled();
}

// Checks the server's state and the player itself, since it can be called without onPlayerKilled.
// The count may be negative and the total may fall below zero.
void tvx_Rules::addFrags(tvx_Player* player, int32_t n) {
    if (state_ != SERVER_PLAYING || !isLiveRef(player) || !player->state()) return;
    player->state()->frags += n;
}

// ---- pickups

void tvx_Rules::onItemTouched(tvx_Player* player, tvx_ItemController* item) {
    if (!game_.isServer() || state_ != SERVER_PLAYING || !isLiveRef(player) || !isLiveRef(item)) return;
    // Players with a live brain pick up nothing, so bots and monsters leave the items to others.
    if (!player->ai.isDead()) return;
    qx_Model* model = item->getModel();
    if (!model || !item->liveType()) return;
    tvx_PrivatePlayer* pp = player->livePrivatePlayer();
    tvx_PrivatePlayerVersion* pv = pp ? pp->state() : nullptr;
    if (!pv) return;
    // Every gift is tried, so one touch can give ammunition, a weapon and armour together. If the
    // player could use none of them, the item is left as it is for the next touch.
    bool taken = false;
    // A negative ammunition type means the slot is empty; 0 is a valid type.
    if (item->giveAmmoType >= 0 && pp->giveAmmo(item->giveAmmoType, item->giveAmmoCount)) taken = true;
    if (item->giveAmmoType2 >= 0 && pp->giveAmmo(item->giveAmmoType2, item->giveAmmoCount2)) taken = true;
    if (!item->giveWeapon.empty() && pp->giveWeaponByName(item->giveWeapon.c_str())) taken = true;
    for (const std::string& armour : item->giveArmour)
        if (pp->giveArmour(armour.c_str())) taken = true;
    if (!item->giveMod.empty() && pp->givePlayerMod(item->giveMod.c_str())) taken = true;
    tvx_PlayerController* c = player->liveController();
    tvx_PackRange healthRange{}, staminaRange{};
    const bool hr = c && c->healthRange(healthRange), sr = c && c->staminaRange(staminaRange);
    // Raises health up to the item's own maximum: with 90 health, a count of 25 and a maximum of
    // 100, 100 is set. A player already at or above the maximum is skipped, so 120 is not cut down
    // to 100 and the item is not used up.
    if (item->healthCount != 0 && pv->health < float(item->healthMax)) {
        pv->setHealth(std::min(pv->health + float(item->healthCount), float(item->healthMax)),
                      hr ? &healthRange : nullptr);
        taken = true;
    }
    // The same rule as for health, but the player's cheats are passed along, or 0 when it has no
    // state.
    if (item->staminaCount != 0 && pv->stamina < float(item->staminaMax)) {
        pv->setStamina(std::min(pv->stamina + float(item->staminaCount), float(item->staminaMax)),
                       sr ? &staminaRange : nullptr, player->state() ? player->state()->cheats : 0);
        taken = true;
    }
    if (!taken) return;
    model->togglePickup();
    item->onPickedUp();
}

// ---- names, speech, controller values, player types

bool tvx_Rules::comparePlayerNames(tvx_Player* a, tvx_Player* b) {
    const char* an = a && a->state() ? a->state()->name.c_str() : "";
    const char* bn = b && b->state() ? b->state()->name.c_str() : "";
    return textcase::compare(an, bn) > 0;
}

bool tvx_Rules::canSpeakTo(tvx_Player* from, tvx_Player* to) {
    if (!isLiveRef(from) || !isLiveRef(to)) return false;
    // One case is refused: a speaker who is not playing to a listener who is. Watchers can talk
    // among themselves, and a playing player can talk to anyone live.
    return !(stateOf(from) != tvx_Player::kPlaying && stateOf(to) == tvx_Player::kPlaying);
}

void tvx_Rules::setPlayerControllerValue(tvx_PlayerController* controller, int32_t value) {
    if (!isLiveRef(controller)) return;
    if (tvx_Player* player = controller->livePlayer()) player->setControllerValue(value);
}

// The out pointer is written on success only and may be null when the caller just wants the
// answer, as in spawnMonsterAt. A null name, an unknown type and a type that is not a player's are
// logged and refused.
bool tvx_Rules::validatePlayerModel(const char* name, tvx_PlayerModelType** type) {
    qx_Scene* scene = game_.getScene();
    u_RefPtr<qx_ModelType> found = scene && name ? scene->getModelType(name, true) : u_RefPtr<qx_ModelType>();
    auto* player = dynamic_cast<tvx_PlayerModelType*>(found.get());
    if (!player) {
        slog("^1Player model %s is invalid", name ? name : "");
        return false;
    }
    if (type) *type = player;
    return true;
}

// ---- bots and monsters

bool tvx_Rules::attachBrain(tvx_Player* player, const char* behaviour) {
    tvx_AIMaker maker = aiMaker();
    u_RefPtr<wire_Object> brain = maker ? maker(player->liveController(), behaviour) : u_RefPtr<wire_Object>();
    if (!brain || !rulesAIOf(brain.get())) return false;
    // The weak reference must be taken before the move below, which leaves brain empty. The list
    // then holds the counted reference, so the player alone does not keep its brain alive.
    player->ai = u_WeakPtr<wire_Object>(brain.get());
    aiControllers_.push_back(std::move(brain));
    return true;
}

void tvx_Rules::createPlayer(const char* behaviour, const char* playerType, const char* text) {
    if (!game_.isServer()) return;
    // Later arguments count only when the earlier ones are given. Without a behaviour, all three
    // become "player"; "guard" with no type gives type and name "player" whatever the text;
    // "guard", "orc" and no text gives a bot named "orc".
    const char* b = orDefault(behaviour, "player");
    const char* type = behaviour && *behaviour ? orDefault(playerType, "player") : "player";
    const char* name = behaviour && *behaviour && playerType && *playerType ? orDefault(text, type) : type;
    tvx_Player* player = game_.createBotPlayer(name);
    if (!player) return;
    tvx_PlayerModelType* kind = nullptr;
    if (!validatePlayerModel(type, &kind)) {
        player->destroy();
        return;
    }
    // Opponents fight players of other teams only: a bot is on its type's.
    if (player->state()) player->state()->team = kind->team;
    player->requestedModelTypeName = type;
    player->materialMapName.clear();
    // No spawn happens here: the next updatePlayer finds the bot waiting and spawns it at a random
    // start point once canRespawn allows.
    player->setState(tvx_Player::kWaitingToRespawn);
    player->respawnOnDeath = 0;
    attachBrain(player, b);
}

size_t tvx_Rules::startPointIndex(float r, size_t count) {
    if (count == 0) return 0;
    // Rounds to the nearest index: with 4 points, 0.5 gives 3 * 0.5 + 0.5 = 2, and 0.1 gives 0.8,
    // cut to 0. The clamp covers values of r above 1.
    const size_t at = size_t(std::trunc(r * float(count - 1) + 0.5f));
    return std::min(at, count - 1);
}

// The flags are tested in order, so a joint with several of them gets the lowest team. A null
// joint or one with none of them gives team 0.
int32_t tvx_Rules::teamFromJoint(ModelJoint* joint) {
    const uint32_t flags = joint ? joint->jointFlags() : 0;
    if (flags & 0x400000u) return 1;
    if (flags & 0x800000u) return 2;
    if (flags & 0x4000000u) return 3;
    return 0;
}

tvx_Player* tvx_Rules::spawnMonsterAt(ModelJoint* joint, const char* playerType, const char* behaviour,
                                      const char* name) {
    auto* scene = dynamic_cast<tvx_Scene*>(game_.getScene());
    if (!scene || !scene->sceneModel()) return nullptr;
    const char* type = orDefault(playerType, "player");
    if (!joint) {
        slog("^1invalid joint specified for monster spawn");
        return nullptr;
    }
    if (!validatePlayerModel(type, nullptr)) return nullptr;
    tvx_Player* player = game_.createBotPlayer(name ? name : "");
    if (!player) return nullptr;
    u_WeakPtr<tvx_Player> hold(player);
    player->requestedModelTypeName = type;
    if (player->state()) player->state()->team = teamFromJoint(joint);
    // The brain is attached and told its start joint before spawnPlayer runs, because that ends
    // with resetAI().
    attachBrain(player, behaviour ? behaviour : "");
    if (!player->canRespawn()) {
        player->destroy();
        return nullptr;
    }
    if (auto* typed = dynamic_cast<qx_Joint*>(joint); typed && !player->ai.isDead())
        if (tvx_RulesAI* brain = rulesAIOf(player->ai.get()); brain && typed->owner() && !typed->owner()->isDead()) {
            brain->setStartJoint(joint);
            // The first waypoint among the joint's children becomes the base patrol waypoint and
            // later ones are ignored; with none, the brain is not given one.
            const CSystemList& children = joint->children();
            for (int32_t i = 0; i < children.count(); ++i)
                if (auto* waypoint = dynamic_cast<qx_WaypointJoint*>(children.at(i))) {
                    brain->setBasePatrolWaypoint(waypoint);
                    break;
                }
        }
    if (player->state()) player->state()->name = name ? name : "";
    player->respawnOnDeath = 0;
    if (!spawnPlayer(player, joint)) {
        // A failed spawn may already have destroyed the player, so it is destroyed here only if it
        // still lives.
        if (!hold.isDead()) player->destroy();
        return nullptr;
    }
    player->setState(tvx_Player::kSpawnedWaitingForRound);
    return player;
}

void tvx_Rules::notifyShotFired(const vec3& position, float radius) {
    // Dead brains are cleared out on the way. The index stays put after an erase, because the next
    // entry has moved into its place.
    for (size_t i = 0; i < aiControllers_.size();) {
        if (!isLiveRef(aiControllers_[i].get())) {
            aiControllers_.erase(aiControllers_.begin() + ptrdiff_t(i));
            continue;
        }
        if (tvx_RulesAI* brain = rulesAIOf(aiControllers_[i].get())) brain->notifyShotHeard(position, radius);
        ++i;
    }
}

// The brain's live player goes with the entry.
void tvx_Rules::dropAIEntry(size_t index) {
    // Moving the reference out keeps the brain alive past the erase, so its address can still be
    // compared with the players' brains. The entry is gone before the players are destroyed.
    u_RefPtr<wire_Object> brain = std::move(aiControllers_[index]);
    aiControllers_.erase(aiControllers_.begin() + ptrdiff_t(index));
    if (!isLiveRef(brain.get())) return;
    for (tvx_Player* player : livePlayersOf(game_))
        if (player->ai.get() == brain.get()) player->destroy();
}

// Removes each brain whose live player has exactly this name, so several can go in one call. A
// null name matches players with an empty one.
void tvx_Rules::removeAIByName(const char* name) {
    const std::string_view wanted = name ? name : "";
    for (size_t i = 0; i < aiControllers_.size();) {
        wire_Object* brain = aiControllers_[i].get();
        if (!isLiveRef(brain)) {
            aiControllers_.erase(aiControllers_.begin() + ptrdiff_t(i));
            continue;
        }
        // The match is only noted in the loop; dropAIEntry destroys players and erases the entry,
        // so it runs once the search is over.
        bool named = false;
        for (tvx_Player* player : livePlayersOf(game_))
            if (player->ai.get() == brain && player->state() && player->state()->name == wanted) named = true;
        if (named)
            dropAIEntry(i);
        else
            ++i;
    }
}

void tvx_Rules::removeAI(wire_Object* brain) {
    for (size_t i = 0; i < aiControllers_.size(); ++i)
        if (aiControllers_[i].get() == brain) {
            dropAIEntry(i);
            // The erase has shifted the entries, so the loop must not go on with its index.
            return;
        }
}

// Drops from the end, so no remaining entry has to move.
void tvx_Rules::removeAllAI() {
    while (!aiControllers_.empty()) dropAIEntry(aiControllers_.size() - 1);
}
