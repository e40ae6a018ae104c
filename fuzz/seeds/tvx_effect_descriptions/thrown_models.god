@ExpParticleSystem "fly" { duration = "0.5,2" init_wld_vel_max = "5,5,5" }
@MMParticleEffect "debris" { life_span = 4 particle_system = "fly" add_model = "shard,3" add_model = "chunk" add_model = "none,0" fade_out = "sqr" fade_out = 0 cull_hidden_time = 2 orient_to_camera = 1 }
@JSMParticleEffect "burst" { life_span = 3 model = "shard" particle_system = "fly" psystem_advance = 0.5 start_model_pos = 1 fade_out = "linear" flicker_time = 0.25 }
