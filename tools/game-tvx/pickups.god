// The game's pickups of health, stamina and power-ups; a level may hold a
// copy of its own beside its pack.

// Health: a small pack up to the normal 100, a large one beyond it.
@Item "medkit" {
    filename = "models\\items\\crate.mf"
    health_count = 25
    health_max = 100
    respawn_time = 20
    pickup_bob = 1
    bbox_min_x = -12 bbox_max_x = 12 bbox_min_y = -12 bbox_max_y = 12 bbox_min_z = -12 bbox_max_z = 12
}

@Item "mega_health" {
    filename = "models\\items\\crate.mf"
    health_count = 100
    health_max = 200
    respawn_time = 60
    pickup_spin = 1
    bbox_min_x = -12 bbox_max_x = 12 bbox_min_y = -12 bbox_max_y = 12 bbox_min_z = -12 bbox_max_z = 12
}

// Stamina back up to 100.
@Item "stamina_pack" {
    filename = "models\\items\\crate.mf"
    stamina_count = 50
    stamina_max = 100
    respawn_time = 20
    bbox_min_x = -12 bbox_max_x = 12 bbox_min_y = -12 bbox_max_y = 12 bbox_min_z = -12 bbox_max_z = 12
}

// A power-up of playermods.god.
@Item "haste_pickup" {
    filename = "models\\items\\crate.mf"
    give_mod = "Haste"
    respawn_time = 45
    pickup_spin = 1
    bbox_min_x = -12 bbox_max_x = 12 bbox_min_y = -12 bbox_max_y = 12 bbox_min_z = -12 bbox_max_z = 12
}
