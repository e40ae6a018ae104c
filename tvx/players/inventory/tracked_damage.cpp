// The hits a player takes, reported to its client, and damage over time
// running on it (kept in saved games): each step hurts the player's
// controller for the time that passed, and an instance whose type is gone
// or whose time is up leaves the list.
#include <cmath>

#include "tvx/effects/save_chunks.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/model.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/rules/hit_directions.h"
#include "tvx/rules/tvx_scene.h"

void tvx_PrivatePlayer::addTrackedDamage(tvx_TrackedDamage* damage) {
    if (damage && !damage->isDead()) trackedDamage.emplace_back(damage);
}

void tvx_PrivatePlayer::updateTrackedDamage(float dt) {
    if (trackedDamage.empty() || !std::isfinite(dt) || dt < 0.0f) return;
    // Held while they hurt: a death may clear the list.
    u_RefPtr<tvx_PrivatePlayer> hold(this);
    const std::vector<u_RefPtr<tvx_TrackedDamage>> running = trackedDamage;
    for (const u_RefPtr<tvx_TrackedDamage>& d : running) {
        if (!d->type || d->type->isDead() || !(d->timeLeft > 0.0f)) {
            std::erase_if(trackedDamage, [&](const u_RefPtr<tvx_TrackedDamage>& e) { return e.get() == d.get(); });
            continue;
        }
        const float step = std::fmin(dt, d->timeLeft);
        auto* c = dynamic_cast<tvx_PlayerController*>(controller.get());
        if (c && !c->isDead()) {
            DamageRecord hit;
            hit.typeMask = d->type->damageTypeMask;
            hit.amounts[0] = step * d->healthPerSecond;
            hit.amounts[1] = step * d->staminaPerSecond;
            hit.hitBound = d->joint >= 0 ? c->getBound(d->joint) : nullptr;
            auto* attacker = dynamic_cast<tvx_Player*>(d->attacker.get());
            c->applyDamage(hit, attacker && !attacker->isDead() ? attacker : nullptr);
        }
        d->timeLeft -= step;
    }
}

void tvx_PrivatePlayer::clearTrackedDamage() { trackedDamage.clear(); }

void tvx_PrivatePlayer::recordHit(const vec3& from, float damage) {
    auto* c = dynamic_cast<tvx_PlayerController*>(controller.get());
    qx_Model* model = c && !c->isDead() && c->getOwner() ? c->getModel() : nullptr;
    if (getOwner() || !model || damage == 0.0f || !std::isfinite(damage)) return;
    Quaternion q;
    vec3 at;
    model->getTransform(q, at);
    mat3 axes;
    q.toMatrix(axes);
    hitDirection = classifyHitDirection(from.sub(at), axes.column(1), axes.column(0), axes.column(2));
    hitDamage += damage;
}

// ---- saved games: the damage over time still running

void tvx_PrivatePlayer::postSave(wire_SavedGame* saver) {
    wire_Object::postSave(saver);
    if (!saver) return;
    SavedGameChunks out(saver);
    writeChunkVarInt(out, int32_t(trackedDamage.size()));
    for (const u_RefPtr<tvx_TrackedDamage>& d : trackedDamage) d->save(out);
}

// A record that does not read ends the list; a damage whose type the level
// no longer has is dropped at its first step.
bool tvx_PrivatePlayer::postLoad(wire_SavedGame* loader, int phase) {
    if (!wire_Object::postLoad(loader, phase)) return false;
    if (phase != 1 || !loader) return true;
    SavedGameChunks in(loader);
    tvx_Scene* scene = getScene();
    if (!scene)
        if (qx_Game* game = qx_Game::getGame()) scene = dynamic_cast<tvx_Scene*>(game->getScene());
    const int32_t count = readChunkVarInt(in);
    trackedDamage.clear();
    for (int32_t i = 0; i < count && in.remaining() > 0; ++i) {
        auto d = u_RefPtr<tvx_TrackedDamage>::adopt(new tvx_TrackedDamage);
        if (!d->load(in, scene)) break;
        trackedDamage.push_back(d);
    }
    return true;
}
