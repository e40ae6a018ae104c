#include "engine/wire/idp_send_batch.h"

#include <vector>

#include "engine/runtime/journal_hook.h"
#include "engine/wire/idp_sockets.h"
#include "engine/wire/idp_udp_transport.h"

namespace {

struct Queued {
    idp_UDPConnection* connection;
    // The buffer's status alone: the buffer itself may go meanwhile.
    idp_Ref<idp_BufStatus> status;
    plat::Socket socket;
    uint8_t to[plat::kSocketAddressLength];
    size_t offset;  // of its bytes in the queue's byte store
    int length;
};

struct Queue {
    int depth = 0;
    std::vector<Queued> datagrams;
    std::vector<uint8_t> bytes;
    std::vector<plat::OutgoingDatagram> run;
};

thread_local Queue tQueue;

bool canSend(const idp_UDPConnection& c) { return (c.status & idp_ConnStatus::SENDABLE) != 0; }

void settle(Queued& d, const plat::OutgoingDatagram& o) {
    if (o.result != plat::kSocketError) {
        d.status->status = idp_BufStatusValue::SENT;
        return;
    }
    d.status->status = idp_BufStatusValue::FAILED;
    if (o.error == plat::kWsaEconnreset) d.connection->status = idp_ConnStatus::DISCONNECTED;
}

}  // namespace

idp_SendBatch::idp_SendBatch() { ++tQueue.depth; }

idp_SendBatch::~idp_SendBatch() {
    if (--tQueue.depth == 0) idp_sendQueued();
}

bool idp_batchOpen() { return tQueue.depth > 0; }

void idp_queueDatagram(idp_UDPConnection& c, idp_BufRep& buffer, uint8_t type, const uint8_t* data, int length) {
    Queue& q = tQueue;
    // Only a datagram that waits for its batch may meet another record.
    if (q.datagrams.empty() && q.depth > 0) journal_setRecordHook(idp_sendQueued);
    if (!buffer.statusObject()) buffer.setStatusObject(idp_Ref<idp_BufStatus>::fresh(new idp_BufStatus).get());
    Queued d{&c, idp_Ref<idp_BufStatus>::share(buffer.statusObject()), c.socket, {}, q.bytes.size(), length + 1};
    c.peer.toBytes(d.to);
    q.bytes.push_back(type);
    q.bytes.insert(q.bytes.end(), data, data + length);
    q.datagrams.push_back(std::move(d));
}

void idp_sendQueued() {
    Queue& q = tQueue;
    if (q.datagrams.empty()) return;
    journal_setRecordHook(nullptr);
    size_t i = 0;
    const size_t n = q.datagrams.size();
    while (i < n) {
        if (!canSend(*q.datagrams[i].connection)) {
            q.datagrams[i++].status->status = idp_BufStatusValue::FAILED;
            continue;
        }
        // The datagrams that follow on one socket: only a failure can stop
        // a connection from sending, and the run ends at the first.
        const plat::Socket socket = q.datagrams[i].socket;
        q.run.clear();
        for (size_t j = i; j < n && q.datagrams[j].socket == socket && canSend(*q.datagrams[j].connection); ++j) {
            plat::OutgoingDatagram o;
            o.buffer = q.bytes.data() + q.datagrams[j].offset;
            o.length = q.datagrams[j].length;
            o.to = q.datagrams[j].to;
            o.toLength = plat::kSocketAddressLength;
            q.run.push_back(o);
        }
        int handled = idp_ws::sendtoEach(socket, q.run.data(), int(q.run.size()));
        for (int k = 0; k < handled; ++k) settle(q.datagrams[i + size_t(k)], q.run[size_t(k)]);
        i += size_t(handled);
    }
    q.datagrams.clear();
    q.bytes.clear();
}
