#pragma once
// The mailslot calls of the local transport, each through the journal.
// Closing is not journaled and is skipped during playback, when no handle
// was really opened.
#include <cstdint>
#include <string>

#include "platform/mailslots.h"

namespace idp_ms {

// "\\.\mailslot\lurr\<number>".
std::string name(uint32_t number);

plat::MailslotHandle create(uint32_t number, uint32_t maxMessageSize);
plat::MailslotHandle open(uint32_t number);
void close(plat::MailslotHandle h);
bool write(plat::MailslotHandle h, const void* data, uint32_t size, uint32_t* written);
// The next message's size (plat::kNoMessage when none waits). Only
// messages whose sender number belongs to the process that sent them are
// seen at all.
bool nextSize(plat::MailslotHandle h, uint32_t* size);
bool read(plat::MailslotHandle h, void* buffer, uint32_t capacity, uint32_t* count);
int lastError();
uint32_t processId();

// Whether a message's first four bytes (its sender number) name a mailslot
// of the process that the kernel reports as its sender: the sender's own
// id, or a number whose mailslot that process created.
bool senderMatches(const uint8_t* data, uint32_t size, uint32_t senderPid);

}  // namespace idp_ms
