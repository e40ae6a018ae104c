/*
 * Holds one pointer to the last error key, without copying its text.
 */
#include "engine/render/renderer_errors.h"

namespace rcore {
namespace {
const char* gError = nullptr;
}

const char* getError() { return gError; }
void clearError() { gError = nullptr; }
void setError(const char* key) { gError = key; }

}  // namespace rcore
