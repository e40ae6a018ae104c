#include "tvx/interface/use_menu.h"

#include "tvx/interface/key_names.h"
#include "vorn2/sound.h"

namespace {

constexpr uint8_t kOrderFollow = 5;
constexpr uint8_t kOrderStay = 6;

}  // namespace

tvx_UseMenu::tvx_UseMenu(tvx_GameHost* game, const char* name)
    : tvx_InterfaceGroup(game, name), created_(game ? game->clockGame().sample() : 0) {}

void tvx_UseMenu::sendOrder(uint8_t order) {
    if (game_) game_->broadcastCommandMessage(kOrderCommand, &order, 1, 0, nullptr, 10, 0);
}

void tvx_UseMenu::playSound(const char* name) {
    qx_SoundSystemRef** cell = qx_SoundSystem_getSystem();
    qx_SoundSystemRef* system = cell ? *cell : nullptr;
    if (!system) return;
    qx_SoundRef** sound = qx_SoundSystem_getSound_pchar(system, name);
    if (sound && *sound) qx_SoundSystem_givePlay_qxsnd(system, *sound);
}

void tvx_UseMenu::setVisible(bool, bool) { sendOrder(kOrderFollow); }

void tvx_UseMenu::draw() {
    tvx_InterfaceGroup::draw();
    if (!game_ || !isShown()) return;
    auto& clock = game_->clockGame();
    // Closed for good once its time is up: an order a frame would flood the
    // players.
    if (secondsBetween(clock, created_, clock.sample()) >= 5) tvx_InterfaceGroup::setVisible(false, true);
}

void tvx_UseMenu::onFocusLost() { tvx_InterfaceGroup::setVisible(false, true); }

void tvx_UseMenu::onKey(uint32_t character, int32_t code) {
    if (character == 0 || !game_) return;
    if (code == 9) {
        game_->setKeyBindingSkip(9, 5);
        setVisible(false, true);
        return;
    }
    if (code != 49 && code != 50) return;
    const bool follow = code == 49;
    playSound(follow ? "command_follow01" : "command_stay01");
    const int32_t key = keyNameToCode(follow ? "1" : "2");
    if (key) game_->setKeyBindingSkip(key, 1);
    setVisible(false, true);
    sendOrder(follow ? kOrderFollow : kOrderStay);
}
