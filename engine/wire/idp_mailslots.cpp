#include "engine/wire/idp_mailslots.h"

#include "platform/process.h"
#include "vorn2/journal.h"

namespace idp_ms {
namespace {

enum Tag : int {
    kProcessId = 15,
    kWrite = 16,
    kQuery = 17,
    kOpen = 18,
    kError = 19,
};

bool live() { return jmode != kJournalPlayback; }
bool recording() { return jmode == kJournalRecord; }
bool playing() { return jmode == kJournalPlayback; }

int32_t journaledHandle(int32_t real) {
    if (recording()) {
        jwriteType(kOpen);
        journal::writeI32(real);
    } else if (playing()) {
        jreadType();
        real = journal::readI32();
    }
    return real;
}

}  // namespace

std::string name(uint32_t number) { return "\\\\.\\mailslot\\lurr\\" + std::to_string(number); }

bool senderMatches(const uint8_t* data, uint32_t size, uint32_t senderPid) {
    if (size < 4) return false;
    uint32_t number = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                      uint32_t(data[3]) << 24;
    return number == senderPid || plat::mailslotOwner(name(number).c_str()) == senderPid;
}

plat::MailslotHandle create(uint32_t number, uint32_t maxMessageSize) {
    return journaledHandle(live() ? plat::createMailslot(name(number).c_str(), maxMessageSize) : 0);
}

plat::MailslotHandle open(uint32_t number) {
    return journaledHandle(live() ? plat::openMailslot(name(number).c_str()) : 0);
}

void close(plat::MailslotHandle h) {
    if (live()) plat::closeMailslot(h);
}

bool write(plat::MailslotHandle h, const void* data, uint32_t size, uint32_t* written) {
    bool ok = live() && plat::writeMailslot(h, data, size, written);
    if (recording()) {
        jwriteType(kWrite);
        journal::writeU32(ok ? 1 : 0);
        journal::writeU32(*written);
    } else if (playing()) {
        jreadType();
        ok = journal::readU32() != 0;
        *written = journal::readU32();
    }
    return ok;
}

bool nextSize(plat::MailslotHandle h, uint32_t* size) {
    bool ok = false;
    if (live()) {
        *size = plat::kNoMessage;
        ok = plat::mailslotInfo(h, size, senderMatches);
    }
    if (recording()) {
        jwriteType(kQuery);
        journal::writeU32(ok ? 1 : 0);
        journal::writeU32(*size);
    } else if (playing()) {
        jreadType();
        ok = journal::readU32() != 0;
        *size = journal::readU32();
    }
    return ok;
}

bool read(plat::MailslotHandle h, void* buffer, uint32_t capacity, uint32_t* count) {
    bool ok = false;
    *count = 0;
    if (live()) ok = plat::readMailslot(h, buffer, capacity, count);
    if (recording()) {
        jwriteType(kQuery);
        journal::writeU32(ok ? 1 : 0);
        if (ok) {
            journal::writeU32(*count);
            jwrite(buffer, int(*count));
        }
    } else if (playing()) {
        jreadType();
        ok = journal::readU32() != 0;
        if (ok) {
            *count = journal::readLength(capacity, "mailslot message");
            jread(buffer, int(*count));
        }
    }
    return ok;
}

int lastError() {
    int code = live() ? plat::mailslotLastError() : 0;
    if (recording()) {
        jwriteType(kError);
        journal::writeI32(code);
    } else if (playing()) {
        jreadType();
        code = journal::readI32();
    }
    return code;
}

uint32_t processId() {
    uint32_t pid = live() ? plat::processId() : 0;
    if (recording()) {
        jwriteType(kProcessId);
        journal::writeU32(pid);
    } else if (playing()) {
        jreadType();
        pid = journal::readU32();
    }
    return pid;
}

}  // namespace idp_ms
