#pragma once
// The renderer's last error key ("ERR_NOGLCONTEXT" ...), read by the game
// through Engine_getError.
namespace rcore {

const char* getError();
void clearError();
// Keys are constant texts; the last failure wins.
void setError(const char* key);

}  // namespace rcore
