// The game's blasts, the areas that linger after them and the damage over
// time they start. Times are seconds, distances world units; damage is at
// the centre and falls off to nothing at the radius.

@TrackedDamage "burning" {
    health_sec = 6
    duration = 3
}

// Fire left where a grenade went off: two at most within its radius.
@DamageVolume "flames" {
    health = 8
    period = 0.5
    duration = 5
    radius = 120
    max_within_dist = 2
}

@DamageVolume "gas" {
    health = 4
    stamina = 10
    period = 1
    duration = 8
    radius = 200
}

@Explosion "rocket_blast" {
    health = 110
    stamina = 20
    radius = 300
    flash_time = 1.5
}

@Explosion "grenade_blast" {
    health = 90
    radius = 260
    flash_time = 1
    tracked_damage = "burning"
}

// The small pop of a sticky charge taking hold, and of a spent canister.
@Explosion "spark" {
    health = 2
    radius = 30
    impact_notify = 0
}
