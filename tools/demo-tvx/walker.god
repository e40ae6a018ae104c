// The walker's model type: lit per vertex by the level's lights.
filename = "models\\walker.mf"
gravity = 0
lighting_level = 2
