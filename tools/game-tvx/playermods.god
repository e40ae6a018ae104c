// The game's power-ups: for how long they run and what they multiply.

@PlayerMod "Haste" {
    duration = 15
    expire_time = 3
    move_speed_mul = 1.5
    fire_rate_mul = 1.5
}
