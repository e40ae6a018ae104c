@Sound "hum" { filename = "hum.wav" looping = 1 }
