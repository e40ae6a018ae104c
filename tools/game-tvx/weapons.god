// The game's weapons. Times are seconds; each weapon's model folder is
// built by the content tool from the "*.model.txt" of the same name, its
// sounds are sounds.god's and its muzzle flashes effects.god's.

// A hitscan sidearm: aimed single shots, or a quick burst that scatters.
@Weapon "Pistol" {
    filename = "models\\weapons\\pistol.mf"
    // Dropped by a dying player: the pistol and what is left of its rounds.
    give_weapon = "Pistol"
    give_ammo_type = 0
    give_ammo_count = 24
    track_joint = "Grip"
    track_to_joint = "Gun"
    holster_time = 0.3
    unholster_time = 0.3
    weapon_select_sound = "weapon_select"
    holster_sound = "holster"
    unholster_sound = "unholster"
    @Mode "Primary" {
        weapon_type = "ray"
        weapon_auto_fire = 0
        fire_period = 0.35
        weapon_fire_sound = "pistol_fire"
        weapon_fire_empty_sound = "pistol_empty"
        weapon_reload_sound = "pistol_reload"
        muzzle_effect = "pistol_flash"
        weapon_ray_damage = 12
        weapon_ray_length = 4000
        weapon_ammo_index = 0
        ammo_count = 12
        ammo_per_shot = 1
        weapon_reload_time = 1.2
        auto_reload = 1
        muzzle_joint = "Muzzle"
        ai_min_range = 0
        ai_max_range = 1500
        ai_burst_time = 0.8
    }
    @Mode "Secondary" {
        weapon_type = "ray"
        fire_period = 0.6
        weapon_fire_sound = "pistol_fire"
        weapon_fire_empty_sound = "pistol_empty"
        muzzle_effect = "pistol_flash"
        weapon_ray_number = 3
        weapon_ray_spread = 0.06
        weapon_ray_damage = 8
        weapon_ray_length = 2500
        weapon_ammo_index = 0
        ammo_count = 12
        ammo_per_shot = 3
        muzzle_joint = "Muzzle"
        ai_max_range = 600
    }
    share_ammo = 1
}

// A rocket launcher: a rocket, or a charged one that flies faster and a
// second shot that sets the last rocket off where it is.
@Weapon "Launcher" {
    filename = "models\\weapons\\launcher.mf"
    give_weapon = "Launcher"
    give_ammo_type = 1
    give_ammo_count = 4
    track_joint = "Grip"
    track_to_joint = "Gun"
    holster_time = 0.5
    unholster_time = 0.5
    detonation_time = 0.1
    weapon_select_sound = "weapon_select"
    holster_sound = "holster"
    unholster_sound = "unholster"
    @Mode "Primary" {
        weapon_type = "projectile"
        weapon_projectile = "rocket"
        weapon_auto_fire = 0
        fire_period = 0.9
        chargeup_time = 1.0
        weapon_projectile_velocity = 900
        weapon_projectile_velocity2 = 1400
        weapon_fire_sound = "launcher_fire"
        weapon_fire_empty_sound = "pistol_empty"
        down_phase_sound = "launcher_charge"
        up_phase_sound = "launcher_vent"
        weapon_reload_sound = "launcher_reload"
        muzzle_effect = "launcher_flash"
        trigger_down_muzzle_effect = "launcher_glow"
        weapon_ammo_index = 1
        ammo_count = 4
        weapon_reload_time = 2
        auto_reload = 1
        muzzle_joint = "Muzzle"
        launch_joint = "Launch"
        ai_min_range = 300
        ai_max_range = 3000
        ai_burst_time = 1.5
    }
    @Mode "Secondary" {
        weapon_type = "detonator"
        fire_period = 0.5
        ammo_per_shot = 0
    }
}
