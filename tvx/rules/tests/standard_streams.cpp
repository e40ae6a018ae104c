// The engine library points the standard streams at its log (a debug
// console, else nothing) as it loads, before this binary's own set-up: the
// test reports go back to where the binary was started writing.
#include "platform/std_streams.h"

namespace {
const bool gStreamsRestored = (plat::restoreStandardStreams(), true);
}  // namespace
