#pragma once
// Batches of datagrams. While a batch is open on a thread, what the UDP
// connections of that thread send on open connections waits in one queue;
// the queue goes out in order, with as few system calls as the system
// allows, when the outermost batch closes, and before anything that must
// not overtake it: a datagram that goes at once (handshakes), a poll, a
// disconnect, a transport's end, and the journal's next record of anything
// else, so a journal holds the same records in the same order as when each
// datagram went out on its own. A connection's sends, and its end, happen
// on one thread.
#include <cstdint>

#include "engine/wire/idp_buffer.h"

class idp_UDPConnection;

class idp_SendBatch {
public:
    idp_SendBatch();
    ~idp_SendBatch();
    idp_SendBatch(const idp_SendBatch&) = delete;
    idp_SendBatch& operator=(const idp_SendBatch&) = delete;
};

// Whether a batch is open on this thread.
bool idp_batchOpen();
// Queues a datagram of `c`: its type byte, then `length` bytes (copied);
// the status that `buffer` shares takes the result it is sent with.
void idp_queueDatagram(idp_UDPConnection& c, idp_BufRep& buffer, uint8_t type, const uint8_t* data, int length);
// Sends what waits, in order. A datagram that fails marks its buffer
// FAILED, and a reset connection DISCONNECTED, as a send of its own would;
// a datagram of a connection that can no longer send fails unsent.
void idp_sendQueued();
