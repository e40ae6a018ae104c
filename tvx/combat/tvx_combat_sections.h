#pragma once
// The damage code's description sections, given to the game's section
// dispatcher: "TrackedDamage", "DamageVolume" and "Explosion" (and the
// projectile types). A block whose name is longer than a type's may be
// makes nothing, with a log line.
void registerCombatSections();
