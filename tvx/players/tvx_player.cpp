#include "tvx/players/tvx_player.h"

#include <algorithm>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player_mod.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/wire_object.h"

tvx_PlayerVersion::tvx_PlayerVersion(tvx_Player* player) : Version(player) {}

tvx_PlayerVersion::tvx_PlayerVersion(tvx_Player* player, float time, const char** cursor, const char* end)
    : Version(player, time, cursor, end) {
    readReceived(cursor, end);
}

tvx_PlayerVersion::tvx_PlayerVersion(tvx_Player* player, const char** cursor, const char* end)
    : Version(player, cursor, end) {
    readSaved(cursor, end);
}

tvx_Player::tvx_Player(wire_Object* c, bool makeVersion) : controller(c), lastUpdate(gameClock().sample()) {
    if (!isBound()) return;
    privatePlayer = u_RefPtr<tvx_PrivatePlayer>::adopt(new tvx_PrivatePlayer(c, true));
    auto* pc = dynamic_cast<tvx_PlayerController*>(c);
    if (makeVersion) {
        constructObject();
        new tvx_PlayerVersion(this);
        if (pc && pc->state()) state()->name = pc->state()->playerName;
    }
    // The private half goes to the client that owns the controller alone;
    // a player the server runs itself keeps it at home.
    if (privatePlayer->isBound()) {
        if (wire_Observer* owner = c ? c->getOwner() : nullptr)
            privatePlayer->setValidObserver(owner);
        else
            wire_Object_setNonSynchronized(privatePlayer->object());
        if (qx_Game* game = qx_Game::getGame()) game->giveObject(privatePlayer);
    }
    u_Refcount_createUnlock(engine);
    // The controller's reference takes the construction count: the maker
    // gets one of its own.
    if (pc) {
        pc->setPlayer(this);
        takeMakerReference(this);
    }
}

tvx_Player::tvx_Player(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : wire_Object(cursor, end, fromSave, makeVersion), lastUpdate(gameClock().sample()) {
    const bool read =
        isBound() && (fromSave ? readSaved(cursor, end) : Record::readRecord(*this, cursor, end));
    replica::finishFromStream<tvx_PlayerVersion>(this, cursor, end, fromSave, makeVersion, read);
    // A client's own player arrives for the controller it made: the
    // controller learns its player, without which it never says it is ready
    // to spawn. A saved game links them itself.
    if (auto* pc = dynamic_cast<tvx_PlayerController*>(controller.get());
        read && !fromSave && pc && !pc->isDead() && pc->isLocal())
        pc->setPlayer(this);
}

void tvx_Player::constructObject() {
    wire_Object::constructObject();
    if (isBound()) wire_Object_shouldAge_bool(object(), true);
    fireRateMul = moveSpeedMul = jumpMul = 1.0f;
    timeAlive = 0.0f;
    respawnTimer = -1.0f;
    respawnOnDeath = 1;
}

// The private half and a local controller go with the player, so that the
// strong links between the three leave no cycle behind. A player whose data
// did not read (no version) owns neither: it only lets go of them.
void tvx_Player::destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    const bool owns = getMainVersion() != nullptr;
    if (privatePlayer) {
        if (owns && !privatePlayer->isDead()) privatePlayer->destroy();
        privatePlayer = nullptr;
    }
    if (controller) {
        // A peer's controller outlives the player: it lets go of it here.
        if (auto* pc = dynamic_cast<tvx_PlayerController*>(controller.get()); pc && pc->player.get() == this)
            pc->setPlayer(nullptr);
        if (owns && !controller->isDead() && controller->getOwner() == nullptr) controller->destroy();
        controller = nullptr;
    }
    wire_Object::destroy();
}

void tvx_Player::finalize() {
    if (!destroyed_) destroy();
    if (tvx_PlayerVersion* v = state()) {
        v->model = nullptr;
        v->scene = nullptr;
    }
    // Two players who hurt each other would otherwise hold each other's
    // memory for good.
    lastAttacker.reset();
    ai.reset();
    clientModelType.reset();
    wire_Object::finalize();
}

void tvx_Player::ageTo(const u_Time& time) {
    if (u_Time_diff(time, lastUpdate) <= 0) return;
    const float dt = float(double(u_Time_diff(time, lastUpdate)) * gameClock().secondsPerTick);
    lastUpdate = time;
    updateMods(dt);
    if (controller && controller->isDead()) {
        controller = nullptr;
        if (isLocal()) {
            destroy();
            return;
        }
    }
    if (tvx_PlayerVersion* v = state(); v && !isPaused() && !(v->flags & kFlaggedDead) && isHealthDepleted()) die();
    wire_Object::ageTo(time);
}

qx_Model* tvx_Player::liveModel() const {
    tvx_PlayerVersion* v = state();
    return v && !v->model.isDead() ? v->model.get() : nullptr;
}

// Toggle bits past the table's 16 places name no mod and are let be.
void tvx_Player::updateMods(float dt) {
    tvx_PlayerVersion* v = state();
    tvx_Scene* scene = getScene();
    if (!v || !scene || !liveModel()) return;
    const int count = std::min(scene->playerModCount(), kMaxMods);
    for (int i = 0; i < count; ++i) {
        const uint32_t bit = 1u << i;
        auto* mod = dynamic_cast<tvx_PlayerMod*>(scene->getPlayerMod(i));
        if (!(v->activeMods & bit) || !mod || mod->duration == 0.0f) continue;
        if (modTimers[i] <= mod->expireTime) {
            // The model's warning, once as the mod enters its last seconds.
            if (!modExpired[i])
                if (auto* shown = dynamic_cast<tvx_PlayerModel*>(liveModel())) shown->playModExpireSound(mod);
            modExpired[i] = 1;
            modTimers[i] -= dt;
        }
        if (modTimers[i] > 0.0f) {
            modTimers[i] -= dt;
            if (isLocal()) regenerate(*mod, *v, dt);
        } else if (isLocal()) {
            v->modToggles ^= bit;
            v->activeMods &= ~bit;
        }
    }
}

// A mod's regeneration on the owner's values, up to 100; health not while
// the player is dead.
void tvx_Player::regenerate(const tvx_PlayerMod& mod, const tvx_PlayerVersion& v, float dt) {
    tvx_PrivatePlayerVersion* pv = privatePlayer && !privatePlayer->isDead() ? privatePlayer->state() : nullptr;
    if (!pv) return;
    tvx_PlayerModelType* type = tvx_PlayerController::playerTypeOf(liveModel());
    const tvx_PackRange health = type ? tvx_PackRange{float(type->min_health), float(type->max_health)} : tvx_PackRange{0, 0};
    const tvx_PackRange stamina =
        type ? tvx_PackRange{float(type->min_stamina), float(type->maxStamina)} : tvx_PackRange{0, 0};
    if (mod.healthRegenRate != 0 && !(v.flags & kFlaggedDead) && pv->health < 100.0f)
        pv->setHealth(std::min(100.0f, pv->health + dt * mod.healthRegenRate), type ? &health : nullptr);
    if (mod.staminaRegenRate != 0 && pv->stamina < 100.0f)
        pv->setStamina(std::min(100.0f, pv->stamina + dt * mod.staminaRegenRate), type ? &stamina : nullptr,
                       v.cheats);
}

void tvx_PlayerVersion::applyRulesState(const int32_t& state) {
    rulesState = state;
    auto* player = dynamic_cast<tvx_Player*>(getObject());
    tvx_Game* game = tvx_Game::get();
    if (!player || !player->privatePlayer || player->privatePlayer->isDead() || !game || !game->isClient()) return;
    if (tvx_Rules* rules = game->getRules()) rules->setClientView(state);
}

void tvx_PlayerVersion::changeModToggles(const uint32_t& mask) {
    auto* player = dynamic_cast<tvx_Player*>(getObject());
    tvx_Scene* s = player ? player->getScene() : nullptr;
    if (s && player->liveModel()) {
        player->fireRateMul = player->moveSpeedMul = player->jumpMul = 1.0f;
        const int count = std::min(s->playerModCount(), tvx_Player::kMaxMods);
        for (int i = 0; i < count; ++i) {
            const uint32_t bit = 1u << i;
            auto* mod = dynamic_cast<tvx_PlayerMod*>(s->getPlayerMod(i));
            if (!mod) continue;
            if (((modToggles ^ mask) & bit) && (activeMods & bit)) {
                player->modTimers[i] = mod->duration;
                player->modExpired[i] = 0;
            }
            // The model shows the mod while it is active.
            if ((modToggles ^ mask) & bit)
                if (auto* shown = dynamic_cast<tvx_PlayerModel*>(player->liveModel())) {
                    if (activeMods & bit)
                        shown->startModEffects(mod);
                    else
                        shown->stopModEffects(mod);
                }
            if (activeMods & bit) {
                player->fireRateMul *= mod->fireRateMul;
                player->moveSpeedMul *= mod->moveSpeedMul;
                player->jumpMul *= mod->jumpMul;
            }
        }
    }
    modToggles = mask;
}

tvx_Scene* tvx_Player::getScene() const {
    tvx_PlayerVersion* v = state();
    return v && !v->scene.isDead() ? v->scene.get() : nullptr;
}

void tvx_Player::setScene(tvx_Scene* scene) {
    if (tvx_PlayerVersion* v = state()) v->scene = scene;
    // The client's level is its player's: it spawns its watcher there.
    if (tvx_Client* client = getClient()) client->setScene(scene);
}

tvx_PlayerVersion* tvx_Player::setState(int32_t s) {
    tvx_PlayerVersion* v = state();
    if (!v) return nullptr;
    v->rulesState = s;
    v->observing = s == kWatching || s == kWatchingToo ? 1 : 0;
    return v;
}

bool tvx_Player::setCheat(uint32_t bits, int mode) {
    tvx_PlayerVersion* v = state();
    if (!v || !isLocal()) return false;
    const bool set = mode == -1 ? (v->cheats & bits) == 0 : mode != 0;
    v->cheats = set ? v->cheats | bits : v->cheats & ~bits;
    return true;
}

// ---- saved record: the kit's fields around the armour coverage list

int tvx_Player::_saveFixupCount() {
    return wire_Object::_saveFixupCount() + SavedHead::saveReferences(*this) + SavedTail::saveReferences(*this);
}

int tvx_Player::_saveSerializeLength() {
    int n = wire_Object::_saveSerializeLength() + SavedHead::saveLength(*this) + SavedTail::saveLength(*this);
    n += varUintSize(uint32_t(armourJoints.size()));
    for (const auto& [slot, joint] : armourJoints)
        n += replica::varintBytes(replica::folded(slot)) + replica::varintBytes(replica::folded(joint));
    return n;
}

bool tvx_Player::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Object::_saveSerialize(cursor, fixups)) return false;
    SavedHead::writeSave(*this, cursor, fixups);
    writeVarUint(cursor, uint32_t(armourJoints.size()));
    for (const auto& [slot, joint] : armourJoints) {
        writeSignedVarint32(cursor, slot);
        writeSignedVarint32(cursor, joint);
    }
    SavedTail::writeSave(*this, cursor, fixups);
    return true;
}

bool tvx_Player::readSaved(const char** cursor, const char* end) {
    if (!SavedHead::readSave(*this, cursor, end)) return false;
    uint32_t count;
    // Each entry takes two bytes at least: a count the data cannot hold is
    // refused before anything is allocated.
    if (!readVarUint(cursor, end, count) || count > uint32_t(end - *cursor) / 2) return false;
    armourJoints.clear();
    armourJoints.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t slot, joint;
        if (!readSignedVarint32(cursor, end, slot) || !readSignedVarint32(cursor, end, joint)) return false;
        armourJoints.emplace_back(slot, joint);
    }
    return SavedTail::readSave(*this, cursor, end);
}
