#pragma once
// Transport buffers as the game module sees them. `buffer` is the buffer's
// address, read from the handle cell whose address the engine hands out
// (with one strong reference, released with u_Refcount_deref).
#include "vorn2/api.h"

// A transport buffer as the engine hands it out.
typedef struct idp_BufferRef idp_BufferRef;

// Type bits of idp_Buffer_getType / idp_Buffer_setType.
enum {
    IDP_BUF_DATA = 0x01,
    IDP_BUF_OPEN = 0x02,
    IDP_BUF_CLOSE = 0x04,
    IDP_BUF_ACK = 0x08,
    IDP_BUF_DEFERRALS = 0x10,
};
// Status values: queued, sent, received or acknowledged, failed.
enum { IDP_BUF_QUEUED = 1, IDP_BUF_SENT = 2, IDP_BUF_RECEIVED = 4, IDP_BUF_FAILED = 8 };

VORN2_API void* idp_Buffer_getData(idp_BufferRef* buffer);
VORN2_API const void* idp_Buffer_getData_const(const idp_BufferRef* buffer);
VORN2_API int idp_Buffer_getLength(const idp_BufferRef* buffer);
VORN2_API int idp_Buffer_getPriority(const idp_BufferRef* buffer);
VORN2_API int idp_Buffer_getStatus(const idp_BufferRef* buffer);
VORN2_API int idp_Buffer_getType(const idp_BufferRef* buffer);
VORN2_API const char* idp_Buffer_getTypeName(const idp_BufferRef* buffer);
VORN2_API void idp_Buffer_setPriority(idp_BufferRef* buffer, int priority);
VORN2_API void idp_Buffer_setStatus(idp_BufferRef* buffer, int status);
VORN2_API void idp_Buffer_setType(idp_BufferRef* buffer, int type);
