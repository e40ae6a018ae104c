// The weapons' effects: a short flash of light at the muzzle of each shot,
// and the glow a charging launcher shows while its trigger is held.
@Effect "pistol_flash" { life_span = 0.05 addLight(LT_CONSTANT, 1, 0, 0, 255, 210, 140, TRUE, 1) }
@Effect "launcher_flash" { life_span = 0.12 addLight(LT_CONSTANT, 1, 0, 0, 255, 160, 80, TRUE, 1) }
@Effect "launcher_glow" { life_span = -1 addLight(LT_CONSTANT, 1, 0, 0, 255, 120, 40, TRUE, 0.4) }
// Blood where a player is hit or falls.
@Effect "blood" { life_span = 0.4 addLight(LT_CONSTANT, 1, 0, 0, 160, 0, 0, TRUE, 0.3) }
// The shimmer about a hasted player.
@Effect "haste_shimmer" { life_span = -1 addLight(LT_CONSTANT, 1, 0, 0, 120, 200, 255, TRUE, 0.5) }
