// The hits a player takes, reported to its client, and damage over time
// running on it: each step hurts the player's
// controller for the time that passed, and an instance whose type is gone
// or whose time is up leaves the list.
#include <cmath>

#include "tvx/models/model.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/rules/hit_directions.h"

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
