@ExpParticleSystem "sparks" { duration = "0.5,2" }
@EffectLauncher "l" { particle_system = "sparks" num_particles = 5 new_particle_time = "0.1,0.3" end_launch_time = 2 effect = "l" follow_effect = "t" }
@Effect "t" { add_sub_effect = "l" }
