// Touches with other players' bounds, pushes, the server's push correction
// of a client's player and the landing after a fall.
#include <cmath>

#include "tvx/framework/api_clock.h"
#include "tvx/models/eighth_grid.h"
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/models/model_version.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/movement/push_rules.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/model_interaction.h"

namespace {

// The comparison is strict, so a distance of exactly 0.125 does not touch.
constexpr float kTouchingDistance = 0.125f;

tvx_Game* game() { return tvx_Game::get(); }

}  // namespace

void tvx_PlayerController::onInteraction(qx_ModelInteraction* i) {
    qx_ModelController::onInteraction(i);
    qx_ModelBound* own = bound();
    if (!i || !i->a) return;
    // The controller's own bound may be on either side of the pair, so the other is whichever one
    // it is not.
    qx_ModelBound* other = i->a == own ? i->b : i->a;
    if (!other) return;
    i->computeDistance();
    const bool touching = i->distance < kTouchingDistance;
    tvx_Game* g = game();
    if (g && g->isClient()) {
        if (!(other->flags & kBoundBlocksPlayers)) return;
        if (touching) {
            // On a client a touching blocker is stored and unlinked, while one that is merely near
            // is held as pending. Bounds without the blocking flag returned above and stay as the
            // base class left them.
            Blocker& b = blockers.emplace_back();
            b.interaction.set(i);
            b.other = other;
            i->unlink();
        } else {
            pendingInteractions.emplace_back().set(i);
        }
        return;
    }
    if (reposing) {
        // The server's own teleport kills whoever stands where it arrives.
        if (touching)
            if (auto* victim = dynamic_cast<tvx_PlayerController*>(other->owner()); victim && victim != this)
                victim->killPlayer(0, true, vec3{0, 0, 0}, livePlayer(), 0);
        return;
    }
    if ((other->flags & kBoundBlocksPlayers) && touching) i->unlink();
}

void tvx_PlayerController::push(const vec3& impulse) {
    if (getCheatFlags() & tvx_Player::kNoImpact) return;
    tvx_Game* g = game();
    const bool clientsOwn = movementMode == kHumanPlayer && g && g->isClient();
    // Only a client's own human player takes every push. Elsewhere pushes are dropped while a
    // correction is unconfirmed or was sent too recently.
    if (!clientsOwn && (simulateRemoteMoves || tooSoonAfter(gameClock().sample(), pushCorrectionTime))) return;
    vec3 v = impulse;
    qx_Model* model = livePlayerModel();
    // A mass of 0 leaves the impulse unscaled.
    if (qx_ModelType* type = model ? model->modelType() : nullptr; type && type->mass != 0)
        v = v.mulScalar(pushScale(type->mass));
    addImpulse(v, 0.0f);
    // Credits the scaled impulse, so this has to follow the scaling; the client's faster reports
    // would otherwise be measured against its plain speeds.
    if (g && g->isServer() && !isLocal()) moveCheck.addImpulse(v.length());
}

void tvx_PlayerController::sendPushCorrection(const vec3& impulse) {
    qx_Model* model = getModel();
    wire_Observer* owner = getOwner();
    tvx_Game* g = game();
    tvx_PlayerControllerVersion* s = state();
    if (model && model->state() && owner && g && s) {
        const vec3 v = impulse.add(velocity);
        const double since = double(u_Time_diff(gameClock().sample(), s->queue.baseTime)) * gameClock().secondsPerTick;
        // Milliseconds on the client's own clock: stamp 1000 with 0.25 seconds since gives 1250.
        // The cast wraps at 65536, so 65500 plus 100 becomes 64.
        const uint16_t stamp = uint16_t(s->queue.stamp + std::llround(1000.0 * since));
        const std::vector<uint8_t> payload =
            pushCorrectionPayload(model->state()->position, v, stamp, getScene() != nullptr);
        g->sendBufferCommand(owner, kCommandPushCorrection, payload.data(), int32_t(payload.size()));
        // Set only once a correction has really gone out; it holds back further ones until a kind
        // 6 command clears it.
        simulateRemoteMoves = 1;
        pushCorrectionTime = gameClock().sample();
        moveCheck.correctionSent(model->state()->position);
        // The client may move that fast from the corrected place.
        moveCheck.addImpulse(std::fmin(v.length(), kCorrectionSpeedLimit));
    }
}

void tvx_PlayerController::processInteractions() {
    qx_ModelController::processInteractions();
    tvx_Game* g = game();
    // A weaker push, or one too soon after a correction, is left pending here. A strong one is
    // used up even if an unconfirmed correction keeps it from being sent.
    if (g && g->isServer() && movementMode == kHumanPlayer && pendingImpulse.length() >= kStrongPush &&
        !tooSoonAfter(gameClock().sample(), pushCorrectionTime)) {
        if (isLocal()) {
            pushCorrectionTime = gameClock().sample();
        } else if (!simulateRemoteMoves) {
            sendPushCorrection(pendingImpulse);
        }
        pendingImpulse.setZero();
    }
    // Gravity is put here only for updateLanding to read, and cleared afterwards so that it does
    // not linger as acceleration.
    acceleration.z = gravity;
    updateLanding();
    acceleration.setZero();
}

void tvx_PlayerController::updateLanding() {
    qx_Model* model = livePlayerModel();
    tvx_Player* p = livePlayer();
    tvx_PlayerModelType* type = playerTypeOf(model);
    if (!model || !model->state() || !p || !type) return;
    const vec3 at = model->state()->position;
    const double g = -acceleration.z;
    const uint32_t cheats = getCheatFlags();
    if (cheats & (tvx_Player::kGod | tvx_Player::kFly)) fallAnchor = at;
    const tvx_FallRule rule{float(type->min_fall_vel), float(type->non_damage_fall_vel),
                            float(type->fall_health_damage), float(type->fall_stamina_damage)};
    tvx_Game* game = tvx_Game::get();
    if (isLocal() && !wasOnGround && onGround) {
        // Speed squared is 2gh: gravity of 800 and a drop of 100 give 160000, a speed of 400.
        // Landing level with the anchor or above it is no fall.
        const double speedSquared = 2.0 * g * (double(fallAnchor.z) - at.z);
        if (speedSquared > 0) {
            // Queued before the anchor moves, because on the server the command is applied at once
            // and subtracts the landing point from the old anchor. The damage step below then
            // reads that result in the same call.
            queueMove(at, 3);
            const double speed = velocity.length();
            // Landing cuts excess speed: 600 with a run speed of 300 and a multiplier of 1 is
            // halved.
            if (speed > runSpeed) velocity = velocity.mulScalar(float(getSpeedMultiplier() * runSpeed / speed));
            fallAnchor = at;
        }
    }
    if (game && game->isServer()) {
        const double speedSquared = 2.0 * g * double(fallDisplacement.z);
        const tvx_FallOutcome fall = fallOutcome(rule, speedSquared);
        if (fall.kind == tvx_FallOutcome::Damage) takeFallDamage(fall.health, fall.stamina);
    }
    const tvx_PlayerControllerVersion* s = state();
    // While the player rises the anchor follows, so a fall counts from the highest point; climbing
    // keeps it at the player.
    if (fallAnchor.z < at.z || (s && (s->movementState & tvx_PlayerControllerVersion::kClimbing))) fallAnchor = at;
    // Cleared on each pass, so one fall does its damage once.
    fallDisplacement.setZero();
}

void tvx_PlayerController::takeFallDamage(float health, float stamina) {
    tvx_Scene* scene = livePlayer() ? livePlayer()->getScene() : nullptr;
    DamageRecord fall;
    // Without a scene every type bit is set.
    fall.typeMask = scene ? uint32_t(scene->fallDamageMask) : ~0u;
    fall.amounts[0] = health;
    fall.amounts[1] = stamina;
    applyDamage(fall, nullptr);
}
