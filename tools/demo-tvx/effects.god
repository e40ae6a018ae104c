// The fountain north of the walker's route: an endless launcher throwing
// sparks up, each carrying a small blue light for 4 seconds; the level's
// collision holds walls and the pillar but no floor, so a spark lights the
// hall while it flies and then falls on through the floor.
@ExpParticleSystem "sparks" { duration = "3,4" init_wld_vel_min = "-80,-80,300" init_wld_vel_max = "80,80,420" wld_acc = "g" }
@Effect "ember" { life_span = 4 addLight(LT_CONSTANT, 1, 0, 0, 40, 120, 255, TRUE, 1) }
@EffectLauncher "fountain" { life_span = -1 particle_system = "sparks" num_particles = 4 new_particle_time = 0.15 follow_effect = "ember" }
