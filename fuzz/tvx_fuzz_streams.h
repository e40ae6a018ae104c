#pragma once
// The engine library points the standard streams at its log as it loads;
// a game-module fuzz target gives them back, so that its findings are
// reported where it was started.
#include "platform/std_streams.h"

inline const bool gTvxFuzzStreamsRestored = (plat::restoreStandardStreams(), true);
