#pragma once
// The replicated world's flat C interface for the game module, all families:
// the callback tables of the bridged classes, the world, objects and
// versions, observers and their per-object records, and saved games.
#include "vorn2/wire_callbacks.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_observer.h"
#include "vorn2/wire_saved_game.h"
#include "vorn2/wire_world.h"
