// Load and unload hooks of the engine library: the log streams live from
// the library's loading to its unloading.
#include "engine/runtime/log_streams.h"

namespace {
struct LibraryLifetime {
    LibraryLifetime() { logStreamsSetUp(); }
    ~LibraryLifetime() { logStreamsRestore(); }
} gLibraryLifetime;
}  // namespace
