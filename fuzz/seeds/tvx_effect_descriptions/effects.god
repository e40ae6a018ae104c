// Effect types of every kind the effects build, with each key they read.
@Effect "plain" {
}

@Effect "flash" {
    LIFE_SPAN = 0.25
    start_delay = 0.0625
    sound_create = "no such sound"
    orient_option = "RANDOM_Y"
    max_creation_distance = 600.9
    track_sub_effect = 1
    loop_sequenced_effects = 1
    destroy_sub_effects = 1
    high_res_pos = 1
    destroy_sound = 1
    track_options = "hidden|velocity"
    importance = HIGH
    addLight(LT_SIN, 0.5, 0.25, 0.1, 2, 1, 0, TRUE, 3)
    addLight(LT_PULSE, 2, 0, 0, 0, 0, 0, false, 0.5, 4)
    addLight(LT_SAW, 1, 0, 0, 1, 1, 1, TRUE)
    add_sub_effect = "smoke"
    add_sequenced_effect = "smoke"
    add_sequenced_effect = "missing"
    add_periodic_effect = "smoke,0.25"
    add_periodic_effect = ",,,"
    add_periodic_effect = "smoke"
    unknown_key = 7
    life_span = "ignored as text"
    importance = high
    @Effect "inner" {
        start_delay = 0.5
        @Effect "innermost" { }
    }
    @Mystery "skipped" { life_span = 9 }
}

@Effect "smoke" {
    life_span = -1
    orient_option = "sideways"
}
