#include "engine/wire/idp_mailslots.h"

#include "platform/process.h"
#include "vorn2/journal.h"

namespace idp_ms {
namespace {

using journal::live;

}  // namespace

std::string name(uint32_t number) { return "\\\\.\\mailslot\\lurr\\" + std::to_string(number); }

bool senderMatches(const uint8_t* data, uint32_t size, uint32_t senderPid) {
    if (size < 4) return false;
    uint32_t number = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                      uint32_t(data[3]) << 24;
    return number == senderPid || plat::mailslotOwner(name(number).c_str()) == senderPid;
}

plat::MailslotHandle create(uint32_t number, uint32_t maxMessageSize) {
    return journal::i32(kJournalTagMailslotOpen,
                        live() ? plat::createMailslot(name(number).c_str(), maxMessageSize) : 0);
}

plat::MailslotHandle open(uint32_t number) {
    return journal::i32(kJournalTagMailslotOpen, live() ? plat::openMailslot(name(number).c_str()) : 0);
}

void close(plat::MailslotHandle h) {
    if (live()) plat::closeMailslot(h);
}

bool write(plat::MailslotHandle h, const void* data, uint32_t size, uint32_t* written) {
    bool ok = live() && plat::writeMailslot(h, data, size, written);
    journal::Item(kJournalTagMailslotWrite).flag32(ok).u32(*written);
    return ok;
}

bool nextSize(plat::MailslotHandle h, uint32_t* size) {
    bool ok = false;
    if (live()) {
        *size = plat::kNoMessage;
        ok = plat::mailslotInfo(h, size, senderMatches);
    }
    journal::Item(kJournalTagMailslotQuery).flag32(ok).u32(*size);
    return ok;
}

bool read(plat::MailslotHandle h, void* buffer, uint32_t capacity, uint32_t* count) {
    bool ok = false;
    *count = 0;
    if (live()) ok = plat::readMailslot(h, buffer, capacity, count);
    journal::Item item(kJournalTagMailslotQuery);
    item.flag32(ok);
    if (ok) item.block(buffer, *count, capacity, "mailslot message");
    return ok;
}

int lastError() { return journal::i32(kJournalTagMailslotError, live() ? plat::mailslotLastError() : 0); }

uint32_t processId() { return journal::u32(kJournalTagMailslotProcessId, live() ? plat::processId() : 0); }

}  // namespace idp_ms
