// Where a player looks and aims, what its eyes see, and the controller's
// script class.
#include <cmath>
#include <string_view>

#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/script_dispatch.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "vorn2/script.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
// About 81 degrees, short of straight up or down, so a clamped look direction keeps a horizontal
// part and its yaw stays defined.
constexpr float kPitchLimit = 1.413716694f;

ScriptMethodNames& playerControllerNames() {
    static ScriptMethodNames names("PlayerController");
    return names;
}

bool onClient() {
    qx_Game* game = qx_Game::getGame();
    return game && game->isClient();
}

// Yaw about +z, then pitch about the turned x axis.
Quaternion viewQuaternion(float yaw, float pitch) {
    // Passed to directionOf, the result gives (-sin yaw · cos pitch, cos yaw · cos pitch, sin
    // pitch). This function, directionOf and yawOf must keep to the same convention.
    const float sy = std::sin(yaw / 2), cy = std::cos(yaw / 2), sp = std::sin(pitch / 2), cp = std::cos(pitch / 2);
    return Quaternion{cy * sp, sy * sp, sy * cp, cy * cp};
}

// The angle from +y to the direction's horizontal part, turning toward -x.
float yawOf(const vec3& v) {
    // Callers rule out x and y both being 0, since h is a divisor. The ratio is clamped because
    // rounding can carry it past 1, where acos gives no number. For (1, 0, 0) acos(0) is π/2, and
    // x > 0 turns that into 3π/2.
    const float h = std::sqrt(v.x * v.x + v.y * v.y);
    const float a = std::acos(std::fmax(-1.0f, std::fmin(1.0f, v.y / h)));
    return v.x > 0 ? kTwoPi - a : a;
}

float clampedPitch(float pitch) { return std::fmax(-kPitchLimit, std::fmin(kPitchLimit, pitch)); }

// A client's view is the rotation it was given; a server's is the one the
// view angles of the movement queue in `v` make.
Quaternion viewRotationOf(const tvx_PlayerController& c, const tvx_PlayerControllerVersion* v) {
    return v && !onClient() ? viewQuaternion(v->queue.viewYaw, v->queue.viewPitch) : c.viewRotation;
}

// The +y axis turned by a unit quaternion; the identity gives (0, 1, 0).
vec3 directionOf(const Quaternion& q) {
    return vec3{2 * (q.x * q.y - q.w * q.z), 1 - 2 * (q.z * q.z + q.x * q.x), 2 * (q.y * q.z + q.w * q.x)};
}

}  // namespace

void tvx_PlayerController::getViewRotation(Quaternion& out) const { out = viewRotationOf(*this, state()); }

void tvx_PlayerController::getViewDirection(vec3& out) const { out = directionOf(viewRotationOf(*this, state())); }

// The jitter draws from the game's own generator, on the server alone, so
// that a replayed run repeats it.
void tvx_PlayerController::jitterAim(Quaternion& out, float yaw, float pitch, float spread) const {
    qx_Game* game = qx_Game::getGame();
    if (!game || game->isClient()) {
        out = viewRotation;
        return;
    }
    if (spread != 0) {
        // Yaw draws before pitch, and a spread of 0 draws nothing. Changing either shifts the
        // generator for later draws, and a replayed run would no longer repeat.
        yaw += (randomUnitFloat(game->random()) - 0.5f) * spread;
        pitch += (randomUnitFloat(game->random()) - 0.5f) * spread;
    }
    out = viewQuaternion(yaw, pitch);
}

void tvx_PlayerController::jitterPreciseAim(Quaternion& out, float spread) const {
    // Takes the precise aim angles, not the view angles that getViewRotation uses; with no state
    // both are 0.
    const MoveCommandQueue* q = state() ? &state()->queue : nullptr;
    jitterAim(out, q ? q->aimYaw : 0.0f, q ? q->aimPitch : 0.0f, spread);
}

void tvx_PlayerController::getCamPos(vec3& out) {
    if (cameraJoint && getModel()) {
        cameraJoint->getWorldPosition(out);
        return;
    }
    out = state() ? state()->queue.newest().vector : vec3{0, 0, 0};
}

// Gives the angle in radians, 0 to π, between the view and the line from the newest queue position
// to p. From the origin with view (0, 1, 0), p = (1, 1, 0) gives a cosine of 0.707 and so about
// 0.785.
float tvx_PlayerController::angleToPoint(const vec3& p) const {
    const tvx_PlayerControllerVersion* v = state();
    const vec3 at = v ? v->queue.newest().vector : vec3{0, 0, 0};
    if (p == at) return 0.0f;
    const vec3 view = directionOf(viewRotationOf(*this, v));
    const vec3 to{p.x - at.x, p.y - at.y, p.z - at.z};
    const double lengths = double(view.length()) * to.length();
    if (lengths == 0) return 0.0f;
    const double c = (double(view.x) * to.x + double(view.y) * to.y + double(view.z) * to.z) / lengths;
    return float(std::acos(std::fmax(-1.0, std::fmin(1.0, c))));
}

void tvx_PlayerController::setLookDirection(const vec3& v) {
    // A vertical direction has no yaw, so neither angle changes; setLookYawPitch still takes its
    // pitch in that case.
    if (v.x == 0 && v.y == 0) return;
    desiredYaw = yawOf(v);
    // For (0, 1, 10) the pitch would be about 1.471 and is held at 1.4137.
    desiredPitch = clampedPitch(std::atan2(v.z, std::sqrt(v.x * v.x + v.y * v.y)));
}

void tvx_PlayerController::setLookYawPitch(const vec3& v, float pitch) {
    if (v.x != 0 || v.y != 0) desiredYaw = yawOf(v);
    desiredPitch = clampedPitch(pitch);
}

void tvx_PlayerController::setViewYaw(float a) {
    // Stored without wrapping. The wire code clamps to 0 to 2π, so a yaw of -0.1 would be sent as
    // 0.
    if (state()) state()->queue.viewYaw = a;
}

void tvx_PlayerController::setViewPitch(float a) {
    if (state()) state()->queue.viewPitch = a;
}

uint32_t tvx_PlayerController::getCheatFlags() {
    // The flags lie in the player's state but are reported only while the private player is alive
    // too; otherwise 0.
    tvx_Player* p = livePrivatePlayer() ? livePlayer() : nullptr;
    return p && p->state() ? p->state()->cheats : 0u;
}

void tvx_PlayerController::setCheatFlags(uint32_t flags) {
    if (tvx_Player* p = livePlayer(); p && p->state()) p->state()->cheats = flags;
}

// A saved selection is stored as it was saved: one outside the slots is
// none.
int32_t tvx_PlayerController::getCurrentWeaponSlot() {
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    const tvx_PrivatePlayerVersion* v = pp ? pp->state() : nullptr;
    const int32_t slot = v ? v->selectedSlot : -1;
    return slot >= 0 && slot < tvx_PrivatePlayerVersion::kWeaponSlots ? slot : -1;
}

bool tvx_PlayerController::callMethod(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    // The controller's own script methods are tried first under their full name; a name or call
    // they do not take goes on to the base class.
    const char* full = playerControllerNames().fullName(method);
    if (full && v_ScriptKernel_callMethod(thread ? *thread : nullptr, this, full, count, args)) return true;
    return qx_ModelController::callMethod(method, count, args, thread);
}

bool tvx_PlayerController::isKindOf(const char* className) {
    // The null test comes first because a string_view must not be built from a null pointer.
    return (className && std::string_view(className) == "PlayerController") ||
           qx_ModelController::isKindOf(className);
}
