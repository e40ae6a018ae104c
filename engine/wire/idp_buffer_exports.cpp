// The flat buffer functions of the game module.
#include "engine/wire/idp_buffer.h"
#include "vorn2/idp.h"

namespace {
// The handle cell holds the address as an idp_Buffer*.
idp_Buffer* buf(idp_BufferRef* b) { return reinterpret_cast<idp_Buffer*>(b); }
const idp_Buffer* buf(const idp_BufferRef* b) { return reinterpret_cast<const idp_Buffer*>(b); }
}  // namespace

void* idp_Buffer_getData(idp_BufferRef* b) { return buf(b)->getData(); }
const void* idp_Buffer_getData_const(const idp_BufferRef* b) { return buf(b)->getData(); }
int idp_Buffer_getLength(const idp_BufferRef* b) { return buf(b)->getLength(); }
int idp_Buffer_getPriority(const idp_BufferRef* b) { return buf(b)->getPriority(); }
int idp_Buffer_getStatus(const idp_BufferRef* b) { return buf(b)->getStatus(); }
int idp_Buffer_getType(const idp_BufferRef* b) { return buf(b)->getType(); }
const char* idp_Buffer_getTypeName(const idp_BufferRef* b) { return buf(b)->getTypeName(); }
void idp_Buffer_setPriority(idp_BufferRef* b, int priority) { buf(b)->setPriority(priority); }
void idp_Buffer_setStatus(idp_BufferRef* b, int status) { buf(b)->setStatus(status); }
void idp_Buffer_setType(idp_BufferRef* b, int type) { buf(b)->setType(type); }
