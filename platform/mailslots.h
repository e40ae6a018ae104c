#pragma once
// Mailslots "\\.\mailslot\NAME" as Unix datagram sockets in the private
// runtime folder: one reader creates a mailslot, any process of the same
// user opens it for writing, and each message keeps its boundaries and a
// size limit.
#include <cstdint>
#include <functional>

namespace plat {

using MailslotHandle = int32_t;
constexpr MailslotHandle kInvalidMailslot = -1;
// GetMailslotInfo's "no message waiting".
constexpr uint32_t kNoMessage = 0xFFFFFFFF;

// Error codes of mailslotLastError.
constexpr int kMailslotInvalidHandle = 6;
constexpr int kMailslotHandleEof = 38;
constexpr int kMailslotNotFound = 2;
constexpr int kMailslotAlreadyExists = 183;
constexpr int kMailslotTooLarge = 234;
constexpr int kMailslotFailed = 31;

// Decides whether a waiting message may be read: its bytes and the id of
// the process that the kernel says sent it. A refused message is discarded
// before the reader sees it.
using MailslotSenderCheck = std::function<bool(const uint8_t* data, uint32_t size, uint32_t senderPid)>;

// Creates the mailslot (owner-only) with a message size limit; the read
// time-out is always 0 (reads never wait). Fails when a live process holds
// one of that name; a name left by an ended process is taken over.
MailslotHandle createMailslot(const char* name, uint32_t maxMessageSize);
// Opens an existing mailslot of this user for writing.
MailslotHandle openMailslot(const char* name);
void closeMailslot(MailslotHandle h);

// Writes one message; false when it cannot be delivered. A message above
// the reader's size limit is refused whole.
bool writeMailslot(MailslotHandle h, const void* data, uint32_t size, uint32_t* written);
// The size of the next message, kNoMessage when none waits. Messages the
// check refuses are discarded first.
bool mailslotInfo(MailslotHandle h, uint32_t* nextSize, const MailslotSenderCheck& check);
// Reads the next message; false when none waits or it does not fit.
bool readMailslot(MailslotHandle h, void* buffer, uint32_t capacity, uint32_t* read);

// The id of the process that created the mailslot of this name, 0 when
// there is none.
uint32_t mailslotOwner(const char* name);

int mailslotLastError();

}  // namespace plat
