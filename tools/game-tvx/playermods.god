// The game's power-ups: for how long they run, what they multiply, and what
// a player who has one shows and sounds.

@PlayerMod "Haste" {
    duration = 15
    expire_time = 3
    move_speed_mul = 1.5
    fire_rate_mul = 1.5
    looping_sound = "haste_loop"
    expire_sound = "haste_expire"
    add_effect = "haste_shimmer"
}

@PlayerMod "Fury" {
    duration = 10
    expire_time = 3
    offensive_damage_mul = 2
    looping_sound = "fury_loop"
    expire_sound = "haste_expire"
}
