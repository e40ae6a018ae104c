/*
 * Holds one process-wide pointer to the answerer, which it does not own, and leaves amounts
 * unscaled while none is installed.
 */
#include "tvx/combat/tvx_combat_players.h"

namespace {
tvx_CombatPlayers* installed = nullptr;
}

tvx_CombatPlayers* combatPlayers() { return installed; }
void setCombatPlayers(tvx_CombatPlayers* players) { installed = players; }

void applyOffensive(wire_Object* attacker, float& health, float& stamina) {
    if (attacker && installed) installed->applyOffensiveModifiers(attacker, health, stamina);
}
