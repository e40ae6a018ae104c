// The game's sounds: each a "sounds\NAME.wav" the content tool makes from
// NAME.sound.txt beside this file.

// Weapons: firing, the empty click, the charge and its release, reloading,
// and the switch.
@Sound "pistol_fire" { filename = "pistol_fire.wav" max_channels = 4 }
@Sound "pistol_empty" { filename = "pistol_empty.wav" }
@Sound "pistol_reload" { filename = "pistol_reload.wav" }
@Sound "launcher_fire" { filename = "launcher_fire.wav" max_channels = 2 }
@Sound "launcher_charge" { filename = "launcher_charge.wav" }
@Sound "launcher_vent" { filename = "launcher_vent.wav" }
@Sound "launcher_reload" { filename = "launcher_reload.wav" }
@Sound "weapon_select" { filename = "weapon_select.wav" }
@Sound "holster" { filename = "holster.wav" }
@Sound "unholster" { filename = "unholster.wav" }

// The players' bodies: jumping, running steps (the kit's and the floor's:
// "footstep" is every floor's that names no other), pain and death.
@Sound "jump" { filename = "jump.wav" }
@Sound "footstep" { filename = "footstep.wav" max_channels = 4 }
@Sound "gear" { filename = "gear.wav" max_channels = 4 }
@Sound "pain" { filename = "pain.wav" }
@Sound "death" { filename = "death.wav" }

// Power-ups: the loop while one runs and the warning before it ends.
@Sound "haste_loop" { filename = "haste_loop.wav" looping = 1 }
@Sound "haste_expire" { filename = "haste_expire.wav" }
@Sound "fury_loop" { filename = "fury_loop.wav" looping = 1 }
