#pragma once
// The makers of the weapon and armour types that the game's description
// dispatcher calls for "Weapon" and "Armour" blocks, given to it at
// start-up where no other maker was given (a test's double stays).
void registerCombatTypeSections();
