#pragma once
// The players' answer to what the damage code asks of them: the victim's
// and attacker's player behind a controller, offensive scaling, damage over
// time on the private half, effects on the model, hit reports and blinding.
#include "tvx/combat/tvx_combat_players.h"

// The one answerer, installed at the game's start.
tvx_CombatPlayers& playerCombat();
