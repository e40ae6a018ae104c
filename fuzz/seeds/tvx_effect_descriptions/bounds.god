@Effect "x" { addLight(LT_SIN, 1, 0, 0, 0, 0, 0, TRUE, 5, 100000) life_span = 99999999999 max_creation_distance = -5 }
