// The game's pickups of weapons, ammunition and armour. A level places one
// at a monster start whose start value is 1 and which names the type; a
// taken one comes back after its respawn time (seconds).

// Weapons, with a magazine's worth of their ammunition.
@Item "pistol_pickup" {
    filename = "models\\weapons\\pistol.mf"
    give_weapon = "Pistol"
    give_ammo_type = 0
    give_ammo_count = 24
    respawn_time = 20
    pickup_spin = 1
    bbox_min_x = -16 bbox_max_x = 16 bbox_min_y = -16 bbox_max_y = 16 bbox_min_z = -8 bbox_max_z = 16
}

@Item "launcher_pickup" {
    filename = "models\\weapons\\launcher.mf"
    give_weapon = "Launcher"
    give_ammo_type = 1
    give_ammo_count = 4
    respawn_time = 30
    pickup_spin = 1
    bbox_min_x = -24 bbox_max_x = 24 bbox_min_y = -24 bbox_max_y = 24 bbox_min_z = -8 bbox_max_z = 16
}

// Ammunition of both kinds in one crate.
@Item "ammo_crate" {
    filename = "models\\items\\crate.mf"
    give_ammo_type = 0
    give_ammo_count = 36
    give_ammo_type2 = 1
    give_ammo_count2 = 2
    respawn_time = 15
    hit_points = 30
    explosion_delay = 0.5
    expire_explosion = "rocket_blast"
    bbox_min_x = -12 bbox_max_x = 12 bbox_min_y = -12 bbox_max_y = 12 bbox_min_z = -12 bbox_max_z = 12
}

// Armour: a vest, a helmet, and both at once.
@Item "vest_pickup" {
    filename = "models\\armour\\vest.mf"
    give_armour = "Vest"
    respawn_time = 30
    pickup_bob = 1
    bbox_min_x = -16 bbox_max_x = 16 bbox_min_y = -16 bbox_max_y = 16 bbox_min_z = -20 bbox_max_z = 20
}

@Item "helmet_pickup" {
    filename = "models\\armour\\helmet.mf"
    give_armour = "Helmet"
    respawn_time = 30
    pickup_bob = 1
    bbox_min_x = -12 bbox_max_x = 12 bbox_min_y = -12 bbox_max_y = 12 bbox_min_z = -12 bbox_max_z = 12
}

@Item "armour_kit" {
    filename = "models\\items\\crate.mf"
    give_armour = "Vest,Helmet"
    respawn_time = 60
    bbox_min_x = -12 bbox_max_x = 12 bbox_min_y = -12 bbox_max_y = 12 bbox_min_z = -12 bbox_max_z = 12
}

// A heavy crate that stops players instead of being taken.
@Item "barricade" {
    filename = "models\\items\\crate.mf"
    blocking = 1
    hit_points = 0
    bbox_min_x = -12 bbox_max_x = 12 bbox_min_y = -12 bbox_max_y = 12 bbox_min_z = -12 bbox_max_z = 12
}
