// The client's side of the rules: the view code that decides what the
// player sees around the level (the heads-up display, the scoreboard, the
// view camera, whether the local player is held still), the display's
// health, armour, weapon and ammunition, and the load page while a level's
// objects arrive.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "tvx/combat/types/fire_mode.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "engine/runtime/shared/file_path.h"
#include "tvx/effects/effect_type.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/interface/desktop.h"
#include "tvx/interface/game_huds.h"
#include "tvx/interface/load_screen.h"
#include "tvx/models/model_type.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/rules/server/tvx_rules.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/runtime.h"

namespace {

// These items are hidden and shown as one set. The scoreboard is left out because some views hide
// the rest and keep it up.
constexpr const char* kGameHud[] = {"crosshair", "playerhud", "pickuphud", "weaponhud"};
// Weapon kinds without a magazine: their rounds are what the player holds.
constexpr bool withoutMagazine(int32_t kind) { return kind == 6 || kind == 7 || kind == 9; }

// Rounds in the magazine of a weapon slot's primary mode.
uint16_t primaryRounds(const tvx_PrivatePlayerVersion& v, int32_t slot) {
    // The fields are laid out in slot order so that the slot number can serve as the index; a new
    // or moved slot must keep its place here.
    const uint16_t rounds[tvx_PrivatePlayerVersion::kWeaponSlots] = {
        v.rounds0a, v.rounds1a, v.rounds2a, v.rounds3a, v.rounds4a,  v.rounds5a,
        v.rounds6a, v.rounds7a, v.rounds8a, v.rounds9a, v.rounds10a, v.rounds11a};
    // A slot outside the table gives 0 rounds instead of reading past the array.
    return slot >= 0 && slot < tvx_PrivatePlayerVersion::kWeaponSlots ? rounds[slot] : 0;
}

// A value as the display shows it: rounded half up, never below 0 when
// asked.
std::string shown(float value, bool notNegative) {
    // Infinities and NaN become 0 before the cast, which has no defined result for them. Otherwise
    // 99.5 gives 100, 99.4 gives 99 and -1.5 gives -1.
    int32_t whole = std::isfinite(value) ? int32_t(std::floor(double(value) + 0.5)) : 0;
    if (notNegative && whole < 0) whole = 0;
    // The longest int32_t, -2147483648, takes 11 characters and the terminator, so 16 is enough.
    char text[16];
    std::snprintf(text, sizeof text, "%i", whole);
    return text;
}

}  // namespace

// ---- the view code

void tvx_Rules::hideGameHud(bool scoreboard) {
    for (const char* item : kGameHud) game_.hideInterfaceItem(item);
    if (scoreboard) game_.hideInterfaceItem("scoreboard");
}

// Unlike hideGameHud, this takes the load screens down too, so a view that calls it also ends the
// load page.
void tvx_Rules::showGameHud() {
    for (const char* item : kGameHud) game_.showInterfaceItem(item);
    game_.showInterfaceItem("scoreboard");
    game_.hideLoadScreens();
}

void tvx_Rules::drawFrame() { game_.draw(); }

// A code out of range changes nothing, not even the stored view. A code in range runs its steps
// again even if it is already the current view, and restarts viewTime_.
void tvx_Rules::setClientView(int32_t code) {
    if (code < 0 || code >= kViewCodes) return;
    tvx_PlayerController* controller = game_.localController();
    tvx_FPCamera* camera = game_.viewCamera();
    // The camera and the controller can each be missing; the two helpers then do nothing and the
    // rest of the view change still goes through.
    auto activate = [camera](bool on) {
        if (camera) camera->setActive(on);
    };
    auto freeze = [controller](bool on) {
        if (controller) controller->setPausedFlag(on);
    };
    switch (code) {
        case 0:
        case 5: hideGameHud(true); break;
        case tvx_Player::kPlaying:
            showGameHud();
            if (qx_Desktop* desktop = game_.interfaceRoot())
                if (qx_InterfaceItem* viewport = game_.findInterfaceItem("viewport")) desktop->setFocus(viewport);
            freeze(false);
            activate(true);
            break;
        // This view also serves loading: onSavedGameLoading and showLoadingProgress select it. The
        // frame is drawn before the camera is switched off, and the display items are left as they
        // are.
        case tvx_Player::kDead:
            drawFrame();
            activate(false);
            break;
        case tvx_Player::kWaitingToRespawn:
            showGameHud();
            // This has to follow showGameHud, which shows the crosshair along with the others.
            game_.hideInterfaceItem("crosshair");
            break;
        case tvx_Player::kRoundOver:
            hideGameHud(true);
            // The hold outlasts this view: of the cases here, only kPlaying and kWatchingToo
            // release it.
            freeze(true);
            break;
        case tvx_Player::kWatching:
            hideGameHud(false);
            game_.showInterfaceItem("scoreboard");
            break;
        case tvx_Player::kWatchingToo:
            hideGameHud(false);
            game_.showInterfaceItem("scoreboard");
            freeze(false);
            activate(true);
            break;
        case tvx_Player::kLevelUnloading:
            hideGameHud(true);
            activate(false);
            break;
        case tvx_Player::kSpawnedWaitingForPlayers:
            hideGameHud(true);
            activate(true);
            break;
        case kGoodbyeView:
            hideGameHud(true);
            activate(false);
            // Drawn last, so that the frame already lacks the display items and the active camera.
            drawFrame();
            break;
        case kConnectingView:
            hideGameHud(true);
            drawFrame();
            break;
        default: break;  // 8: the screen stays as it is
    }
    // Reached by every code in range, including those that change nothing on screen.
    // showLoadingProgress compares this value to tell whether the loading view is already up.
    clientView_ = code;
    viewTime_ = 0.0f;
}

void tvx_Rules::onConnecting() { setClientView(kConnectingView); }

// A null or empty text counts as no goodbye and selects view 0.
void tvx_Rules::onObserverLeft(const char* goodbye) { setClientView(goodbye && *goodbye ? kGoodbyeView : 0); }

void tvx_Rules::onSavedGameLoading() {
    if (game_.isClient()) setClientView(tvx_Player::kDead);
}

void tvx_Rules::onLocalPlayerSpawned() { game_.showInterfaceItem("crosshair"); }

void tvx_Rules::onScenePopulated() {
    if (!game_.isClient()) return;
    game_.showMainMenu(false);
    game_.showConsole(false);
}

void tvx_Rules::onViewTarget(tvx_Player*) {}

// ---- the display

void tvx_Rules::updateHud() {
    tvx_PlayerController* controller = game_.localController();
    tvx_Player* player = controller ? controller->livePlayer() : nullptr;
    tvx_PrivatePlayer* privatePlayer = controller ? controller->livePrivatePlayer() : nullptr;
    tvx_PrivatePlayerVersion* held = privatePlayer ? privatePlayer->state() : nullptr;
    if (!player || !held) return;
    if (tvx_PlayerHUD* hud = game_.playerHud()) {
        tvx_PlayerModelType* type = controller->playerType();
        // Without a player type there are no limits to give, so getHealth receives null instead of
        // a range of 0 to 0.
        const tvx_PackRange range{type ? float(type->min_health) : 0.0f, type ? float(type->max_health) : 0.0f};
        hud->setHealth(shown(held->getHealth(type ? &range : nullptr), false).c_str());
        hud->setArmor(shown(float(held->armourLevel0), true).c_str());
    }
    tvx_WeaponHUD* hud = game_.weaponHud();
    const int32_t kind = held->selectedSlot;
    // With a negative slot the health and armour above are already up to date; only the weapon
    // part is skipped.
    if (!hud || kind < 0) return;
    hud->selectWeapon(kind);
    tvx_PlayerModelType* type = controller->playerType();
    tvx_WeaponModelType* weapon = type ? type->getWeaponType(controller->currentWeaponSlot) : nullptr;
    tvx_fireMode* mode = weapon ? weapon->getFireMode(0) : nullptr;
    const int32_t ammo = mode ? mode->weapon_ammo_index : -1;
    // Leaving here keeps the weapon just selected but does not touch the ammunition figures, as
    // when the mode has no ammunition kind or the player has unlimited ammunition.
    if (ammo < 0 || ammo >= tvx_PrivatePlayerVersion::kAmmoKinds || (player->state()->cheats & tvx_Player::kUnlimitedAmmo))
        return;
    // The count sits above the word's lowest bit, which the shift drops: a word of 61 means 30
    // rounds.
    const int32_t total = held->ammoWord(ammo) >> 1;
    hud->setAmmo(total, withoutMagazine(kind) ? total : int32_t(primaryRounds(*held, kind)));
}

// ---- loading

std::string tvx_Rules::showLoadPage() {
    // With no scene, or one of another type, the page name is empty; the other overload then hides
    // the display and shows no page.
    auto* scene = dynamic_cast<tvx_Scene*>(game_.getScene());
    return showLoadPage(scene ? scene->levelLoadPage : std::string());
}

std::string tvx_Rules::showLoadPage(const std::string& page) {
    hideGameHud(true);
    if (page.empty()) return {};
    // The name is the server's: it is shown as an item, never run as a line.
    game_.showInterfaceItem(page.c_str());
    return page;
}

// A scene or scene model names the level and draws one frame; a model, effect or particle system
// type moves the percentage on. Other objects are ignored.
void tvx_Rules::showLoadingProgress(wire_Object* object) {
    if (!object || object->isDead()) return;
    auto* sceneModel = dynamic_cast<qx_SceneModel*>(object);
    if (sceneModel || dynamic_cast<qx_Scene*>(object)) {
        const std::string pack = sceneModel ? sceneModel->packPath() : static_cast<qx_Scene*>(object)->packPath();
        if (game_.isClient()) levelName_ = FilePath(pack.c_str()).getBaseName().c_str();
        slog("Loading...");
        drawFrame();
        return;
    }
    if (!game_.isClient()) return;
    const bool type = dynamic_cast<qx_ModelType*>(object) || dynamic_cast<qx_EffectType*>(object) ||
                      dynamic_cast<qx_ParticleSystemType*>(object);
    if (!type) return;
    // Set only on a change, since repeating it for each arriving type would restart viewTime_ and
    // draw an extra frame.
    if (clientView_ != tvx_Player::kDead) setClientView(tvx_Player::kDead);
    const std::string page = showLoadPage();
    qx_Scene* scene = game_.getScene();
    if (!scene) return;
    // The first count is widened so that the whole sum is done in 64 bits; it is clamped to 32
    // only when passed on.
    const int64_t expected =
        int64_t(scene->modelTypeCount()) + scene->effectTypeCount() + scene->particleSystemTypeCount();
    const size_t loaded = scene->modelTypes().size() + scene->effectTypes().size() + scene->particleSystemTypes().size();
    const int32_t percent = loadProgress(int32_t(std::min<size_t>(loaded, INT32_MAX)),
                                         int32_t(std::clamp<int64_t>(expected, INT32_MIN, INT32_MAX)));
    if (percent < 0) return;
    // If the page is not a load screen, no percentage is set, but the frame is still drawn.
    if (auto* screen = dynamic_cast<tvx_LoadScreen*>(game_.findInterfaceItem(page.c_str())))
        screen->setProgress(percent);
    drawFrame();
}

// Returns -1 when nothing is expected, which the caller takes as no progress to show. Rounding
// down keeps 299 of 300 at 99, and the clamp holds 5 of 4 at 100.
int32_t tvx_Rules::loadProgress(int32_t loaded, int32_t expected) {
    if (expected <= 0) return -1;
    return int32_t(std::clamp(std::floor(double(loaded) / double(expected) * 100.0), 0.0, 100.0));
}
