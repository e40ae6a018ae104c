// The raider: a soldier of the other side that runs faster and takes less,
// with its own quicker pistol (the type Raider_Pistol) and a vest from the
// start.
@Player "Raider" {
    inherit("Soldier")
    // Raider bots fight the soldiers' side.
    team = 1
    run_speed = 360
    max_health = 80
    frag_message = "%s was cut down by %s"

    @Weapon "Pistol" {
        zoom_mag = 1.5
        @Mode "Primary" { fire_period = 0.25 weapon_ray_damage = 10 }
    }

    @Spawn "default" {
        default_weapon = "Pistol"
        start_weapons = "Pistol,Launcher"
        start_armour = "Vest"
        ammo_count = "0,60"
        ammo_count = "1,4"
    }
}
