// The soldier: the game's player type, which the others build on. Its
// model folder is models\players\Soldier\soldier.mf.
@Player "Soldier" {
    filename = "soldier.mf"
    // The body's box, feet at the model's origin as its model stands: shots
    // and sight rays reach the hit mesh only inside it.
    bbox_max_x = 16
    bbox_min_x = -16
    bbox_max_y = 16
    bbox_min_y = -16
    bbox_max_z = 180
    bbox_min_z = 0
    run_speed = 320
    walk_speed = 120
    jump_speed = 300
    jump_stamina = 10
    crouch_speed_adj = 0.5
    min_health = -20
    max_health = 100
    min_stamina = -10
    stamina_recovery_rate = 8
    min_fall_vel = 600
    non_damage_fall_vel = 450
    fall_health_damage = 25
    climb_ability = 1
    jump_sound = "jump"
    foot_step_sound = "gear"
    suicide_message = "%s gave up"
    frag_message = "%s was shot by %s"
    passout_anim = "pain"
    weapon_slot = "1,Pistol"
    weapon_slot = "2,Launcher"
    max_ammo_count = "0,120"
    max_ammo_count = "1,12"
    allowable_armour = "Vest,Helmet"
    ai_turn_rate = "3,10"
    ai_chase_time = 6

    @StaminaRange "fresh" { max = 200 speed_adj = 1 jump_adj = 1 }
    @StaminaRange "tired" { max = 60 speed_adj = 0.7 jump_adj = 0.6 }

    @PlayerAct "wave" { anim = "idle" }
    @PainAct "hurt" { anim = "pain" sound = "pain" health = "1,60" duration = 0.4 }
    @PainAct "shot" { anim = "pain" sound = "pain" effect = "blood,Bip01 Spine" health = "61" joints = "Bip01 Spine" duration = 0.3 }
    @DeathAct "forward" { anim = "die_forward" sound = "death" effect = "blood" direction = "b" }
    @DeathAct "backward" { anim = "die_backward" sound = "death" direction = "f|l|r|u|d|n" }

    @DamageMap "head" { add_joint = "Bip01 Head" default_damage_adj = 2 }
    @DamageMap "legs" { add_joint = "Bip01 L Thigh" add_joint = "Bip01 R Thigh" default_damage_adj = 0.6 }

    @LookTrackJoint "look" { joint = "Bip01 Head" angles = "(60,-40)(30,20)" }

    @Spawn "default" { default_weapon = "Pistol" start_weapons = "Pistol" ammo_count = "0,60" }
}
