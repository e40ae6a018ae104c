// The game's projectiles; the weapons name them by these names. Boxes are
// whole units round the model's origin, times seconds.

// The launcher's rocket: flies straight, bursts on whatever it meets, can
// be shot down or set off by its launcher.
@Projectile "rocket" {
    bbox_min_x = -6
    bbox_max_x = 6
    bbox_min_y = -6
    bbox_max_y = 6
    bbox_min_z = -6
    bbox_max_z = 6
    gravity = 0
    expire_time = 6
    projectile_impact_damage = 40
    player_impact_explosion = "rocket_blast"
    world_impact_explosion = "rocket_blast"
    expire_explosion = "rocket_blast"
    hit_points = 5
    explosion_delay = 0.05
    remote_detonation = 1
}

// A grenade bounces about until its fuse ends, then leaves flames where
// it comes to rest.
@Projectile "grenade" {
    bbox_min_x = -4
    bbox_max_x = 4
    bbox_min_y = -4
    bbox_max_y = 4
    bbox_min_z = -4
    bbox_max_z = 4
    world_impact_result = "bounce"
    bounciness = 0.45
    random_bounce = 0.1
    expire_time = 2.5
    max_bounce = 6
    player_impact_explosion = "grenade_blast"
    expire_explosion = "grenade_blast"
    damage_volume = "flames"
}

// A sticky charge holds where it lands until its time runs out or its
// launcher sets it off.
@Projectile "sticky" {
    bbox_min_x = -3
    bbox_max_x = 3
    bbox_min_y = -3
    bbox_max_y = 3
    bbox_min_z = -3
    bbox_max_z = 3
    world_impact_result = "stick"
    expire_time = 4
    world_impact_explosion = "spark"
    expire_explosion = "grenade_blast"
    remote_detonation = 1
}

// A gas canister: a soft bounce, then a cloud that pulses for eight
// seconds.
@Projectile "gas_canister" {
    bbox_min_x = -4
    bbox_max_x = 4
    bbox_min_y = -4
    bbox_max_y = 4
    bbox_min_z = -4
    bbox_max_z = 4
    world_impact_result = "bounce"
    bounciness = 0.3
    expire_time = 1.5
    expire_explosion = "spark"
    damage_volume = "gas"
}
