#pragma once
// Parts of the sound state in saved games shared by the instance and the
// sound system.
class wire_GameLoader;

// Reads past one instance's state (its chunk and voice records) whose sound
// is gone, so that what follows stays in step; false when it ends early.
bool skipInstanceState(wire_GameLoader& loader);
