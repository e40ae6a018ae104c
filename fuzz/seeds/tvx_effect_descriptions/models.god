@ModelEffect "body" { model = "blob" animation = "wave" fade_out = "sqrt" flicker_time = 0.25 cull_hidden_time = 3 start_hidden = 1 orient_to_camera = 1 life_span = 2 }
@ModelEffect "dim" { fade_out = 1 fade_out = "SQR" start_hidden = 0 }
@ExplosionEffect "boom" { model = "ball" life_span = 1.5 max_size = 300.7 growth_factor = 2.5 random_growth = 0.2 preserve_volume = 1 clip_model = 1 pulse_frequency = 1 pulse_amplitude = 0.5 pulse_lumpiness = -5 explosion_scale = 1.25 min_scale = 0.2 add_sub_effect = "body" }
@ExplosionEffect "flat" { preserve_volume = 1 clip_model = 0 }
