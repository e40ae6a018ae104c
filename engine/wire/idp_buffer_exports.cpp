// The flat buffer functions of the game module.
#include "engine/wire/idp_buffer.h"
#include "vorn2/idp.h"

namespace {
// The handle cell holds the address as an idp_Buffer*.
idp_Buffer* buf(void* b) { return static_cast<idp_Buffer*>(b); }
const idp_Buffer* buf(const void* b) { return static_cast<const idp_Buffer*>(b); }
}  // namespace

void* idp_Buffer_getData(void* b) { return buf(b)->getData(); }
const void* idp_Buffer_getData_const(const void* b) { return buf(b)->getData(); }
int idp_Buffer_getLength(const void* b) { return buf(b)->getLength(); }
int idp_Buffer_getPriority(const void* b) { return buf(b)->getPriority(); }
int idp_Buffer_getStatus(const void* b) { return buf(b)->getStatus(); }
int idp_Buffer_getType(const void* b) { return buf(b)->getType(); }
const char* idp_Buffer_getTypeName(const void* b) { return buf(b)->getTypeName(); }
void idp_Buffer_setPriority(void* b, int priority) { buf(b)->setPriority(priority); }
void idp_Buffer_setStatus(void* b, int status) { buf(b)->setStatus(status); }
void idp_Buffer_setType(void* b, int type) { buf(b)->setType(type); }
