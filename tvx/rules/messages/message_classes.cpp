#include "tvx/rules/messages/message_classes.h"

#include <algorithm>

#include "tvx/framework/object_factory.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/refcount.h"

namespace {

std::string cut(const std::string& text) { return text.substr(0, kMessageTextLimit); }

// A new message's version and the end of its creation lock.
template <class Version, class Message>
void makeVersion(Message* message) {
    if (!message->isBound()) return;
    message->constructObject();
    new Version(message);
    u_Refcount_createUnlock(message->engine);
}

// A message read from a stream: its record, then its version. Whether the
// record read.
template <class Version, class Message>
bool readFromStream(Message* m, bool readOk, const char** cursor, const char* end, bool fromSave, bool make) {
    const bool read = readOk && m->isBound() &&
                      (fromSave ? Message::Record::readSave(*m, cursor, end) : Message::Record::readRecord(*m, cursor, end));
    replica::finishFromStream<Version>(m, cursor, end, fromSave, make, read);
    return read;
}

// The game of the connection a message arrived by; none for a message
// made here.
tvx_Game* gameOf(wire_Observer* observer) {
    return observer ? dynamic_cast<tvx_Game*>(observer->getWorld()) : nullptr;
}

}  // namespace

// ---- keyed notices

tvx_IndexMessage::tvx_IndexMessage(wire_Observer* recipient, uint32_t i, bool make)
    : tvx_NoticeMessage(recipient, false), index(i) {
    if (make) makeVersion<tvx_IndexMessageVersion>(this);
}

tvx_IndexMessage::tvx_IndexMessage(const std::vector<wire_Observer*>& recipients, uint32_t i, bool make)
    : tvx_NoticeMessage(recipients, false), index(i) {
    if (make) makeVersion<tvx_IndexMessageVersion>(this);
}

tvx_IndexMessage::tvx_IndexMessage(const char** cursor, const char* end, bool fromSave, bool make)
    : tvx_NoticeMessage(cursor, end, fromSave, false) {
    readFromStream<tvx_IndexMessageVersion>(this, readOk_, cursor, end, fromSave, make);
}

void tvx_IndexMessage::createdFrom(wire_Observer* observer) {
    wire_Command::createdFrom(observer);
    if (tvx_Game* game = gameOf(observer)) game->showIndexMessage(this);
}

// ---- chat lines

tvx_PlayerMessage::tvx_PlayerMessage(const std::vector<wire_Observer*>& recipients, wire_Object* p,
                                     const std::string& t, bool make)
    : tvx_NoticeMessage(recipients, false), player(p), text(cut(t)) {
    if (make) makeVersion<tvx_PlayerMessageVersion>(this);
}

tvx_PlayerMessage::tvx_PlayerMessage(const char** cursor, const char* end, bool fromSave, bool make)
    : tvx_NoticeMessage(cursor, end, fromSave, false) {
    readFromStream<tvx_PlayerMessageVersion>(this, readOk_, cursor, end, fromSave, make);
}

void tvx_PlayerMessage::createdFrom(wire_Observer* observer) {
    wire_Command::createdFrom(observer);
    if (tvx_Game* game = gameOf(observer)) game->showPlayerMessage(this);
}

// ---- notices about players

tvx_PlayerIndexMessage::tvx_PlayerIndexMessage(const std::vector<wire_Observer*>& recipients, wire_Object* p,
                                               uint32_t i, bool make)
    : tvx_NoticeMessage(recipients, false), player(p), index(i) {
    if (make) makeVersion<tvx_PlayerIndexMessageVersion>(this);
}

tvx_PlayerIndexMessage::tvx_PlayerIndexMessage(const char** cursor, const char* end, bool fromSave, bool make)
    : tvx_NoticeMessage(cursor, end, fromSave, false) {
    readFromStream<tvx_PlayerIndexMessageVersion>(this, readOk_, cursor, end, fromSave, make);
}

void tvx_PlayerIndexMessage::createdFrom(wire_Observer* observer) {
    wire_Command::createdFrom(observer);
    if (tvx_Game* game = gameOf(observer)) game->showPlayerIndexMessage(this);
}

tvx_PlayersIndexMessage::tvx_PlayersIndexMessage(const std::vector<wire_Observer*>& recipients, wire_Object* p,
                                                 wire_Object* other, uint32_t i, bool make)
    : tvx_NoticeMessage(recipients, false), player(p), otherPlayer(other), index(i) {
    if (make) makeVersion<tvx_PlayersIndexMessageVersion>(this);
}

tvx_PlayersIndexMessage::tvx_PlayersIndexMessage(const char** cursor, const char* end, bool fromSave, bool make)
    : tvx_NoticeMessage(cursor, end, fromSave, false) {
    readFromStream<tvx_PlayersIndexMessageVersion>(this, readOk_, cursor, end, fromSave, make);
}

void tvx_PlayersIndexMessage::createdFrom(wire_Observer* observer) {
    wire_Command::createdFrom(observer);
    if (tvx_Game* game = gameOf(observer)) game->showPlayersIndexMessage(this);
}

// ---- command messages

float tvx_CommandMessage::priorityOf(int32_t level) {
    const float p = 10.0f + 490.0f * float(level - 1) / 9.0f;
    return std::clamp(p, 10.0f, 500.0f);
}

tvx_CommandMessage::tvx_CommandMessage(wire_Observer* recipient, uint32_t c, const uint8_t* bytes, int32_t length)
    : tvx_RecordMessage(recipient, false), command(c) {
    if (bytes && length > 0) payload.assign(bytes, bytes + length);
}

tvx_CommandMessage::tvx_CommandMessage(wire_Observer* recipient, uint32_t c, const uint8_t* bytes, int32_t length,
                                       int32_t priorityLevel, bool make)
    : tvx_CommandMessage(recipient, c, bytes, length) {
    if (make) makeVersionWith([](tvx_CommandMessage* m) -> wire_Version* { return new tvx_CommandMessageVersion(m); },
                              priorityLevel);
}

void tvx_CommandMessage::makeVersionWith(wire_Version* (*make)(tvx_CommandMessage*), int32_t priorityLevel) {
    if (!isBound()) return;
    constructObject();
    priority = priorityOf(priorityLevel);
    make(this);
    u_Refcount_createUnlock(engine);
}

tvx_CommandMessage::tvx_CommandMessage(const char** cursor, const char* end, bool fromSave, bool make)
    : tvx_RecordMessage(cursor, end, fromSave, false) {
    recordRead_ = readFromStream<tvx_CommandMessageVersion>(this, readOk_, cursor, end, fromSave, make);
}

void tvx_CommandMessage::constructObject() {
    wire_Command::constructObject();
    priority = 10.0f;
}

void tvx_CommandMessage::createdFrom(wire_Observer* observer) {
    wire_Command::createdFrom(observer);
    if (tvx_Game* game = gameOf(observer)) game->executeCommandMessage(this, observer);
}

tvx_HandleCommandMessage::tvx_HandleCommandMessage(wire_Observer* recipient, const std::vector<wire_Object*>& list,
                                                   uint32_t c, const uint8_t* bytes, int32_t length,
                                                   int32_t priorityLevel, bool make)
    : tvx_RecordMessage(recipient, c, bytes, length) {
    for (wire_Object* o : list) handles.emplace_back(o);
    if (make)
        makeVersionWith(
            [](tvx_CommandMessage* m) -> wire_Version* {
                return new tvx_HandleCommandMessageVersion(static_cast<tvx_HandleCommandMessage*>(m));
            },
            priorityLevel);
}

tvx_HandleCommandMessage::tvx_HandleCommandMessage(const char** cursor, const char* end, bool fromSave, bool make)
    : tvx_RecordMessage(cursor, end, fromSave, false) {
    // The list follows the command's own record.
    readFromStream<tvx_HandleCommandMessageVersion>(this, recordRead_, cursor, end, fromSave, make);
}

void tvx_HandleCommandMessage::createdFrom(wire_Observer* observer) {
    wire_Command::createdFrom(observer);
    tvx_Game* game = gameOf(observer);
    if (game && game->isClient()) game->executeHandleCommandMessage(this, observer);
}

bool tvx_HandleCommandMessage::_saveSerialize(char** cursor, char*** fixups) {
    reserved = 0;
    return tvx_RecordMessage::_saveSerialize(cursor, fixups);
}

// ---- interface items and sounds

tvx_InterfaceCommandMessage::tvx_InterfaceCommandMessage(wire_Observer* recipient, const std::string& name,
                                                         int32_t op, bool make)
    : tvx_NoticeMessage(recipient, false), item(cut(name)), operation(op) {
    if (make) makeVersion<tvx_InterfaceCommandMessageVersion>(this);
}

tvx_InterfaceCommandMessage::tvx_InterfaceCommandMessage(const char** cursor, const char* end, bool fromSave,
                                                         bool make)
    : tvx_NoticeMessage(cursor, end, fromSave, false) {
    readFromStream<tvx_InterfaceCommandMessageVersion>(this, readOk_, cursor, end, fromSave, make);
}

void tvx_InterfaceCommandMessage::createdFrom(wire_Observer* observer) {
    if (tvx_Game* game = gameOf(observer)) {
        switch (operation) {
            case kAttach: game->attachInterfaceItem(item.c_str()); break;
            case kDetach: game->detachInterfaceItem(item.c_str()); break;
            case kShow: game->showInterfaceItem(item.c_str()); break;
            case kHide: game->hideInterfaceItem(item.c_str()); break;
            default: break;
        }
    }
    wire_Command::createdFrom(observer);
}

tvx_PlaySoundMessage::tvx_PlaySoundMessage(const std::vector<wire_Observer*>& recipients, qx_SoundRef* s, bool make)
    : tvx_NoticeMessage(recipients, false), sound(s) {
    if (make) makeVersion<tvx_PlaySoundMessageVersion>(this);
}

tvx_PlaySoundMessage::tvx_PlaySoundMessage(const char** cursor, const char* end, bool fromSave, bool make)
    : tvx_NoticeMessage(cursor, end, fromSave, false) {
    readFromStream<tvx_PlaySoundMessageVersion>(this, readOk_, cursor, end, fromSave, make);
}

void tvx_PlaySoundMessage::createdFrom(wire_Observer* observer) {
    if (tvx_Game* game = gameOf(observer)) game->playSoundMessage(sound.get());
    wire_Command::createdFrom(observer);
}

// ---- the factory's rows

wire_Object* createMessageObject(int typeId, const char** cursor, const char* end, bool fromSave) {
    switch (typeId) {
        case kIndexMessageClassId: return createFromStream<tvx_IndexMessage>(cursor, end, fromSave);
        case kPlayerMessageClassId: return createFromStream<tvx_PlayerMessage>(cursor, end, fromSave);
        case kPlayerIndexMessageClassId: return createFromStream<tvx_PlayerIndexMessage>(cursor, end, fromSave);
        case kPlayersIndexMessageClassId: return createFromStream<tvx_PlayersIndexMessage>(cursor, end, fromSave);
        case kCommandMessageClassId: return createFromStream<tvx_CommandMessage>(cursor, end, fromSave);
        case kHandleCommandMessageClassId: return createFromStream<tvx_HandleCommandMessage>(cursor, end, fromSave);
        case kInterfaceCommandMessageClassId:
            return createFromStream<tvx_InterfaceCommandMessage>(cursor, end, fromSave);
        case kPlaySoundMessageClassId: return createFromStream<tvx_PlaySoundMessage>(cursor, end, fromSave);
        default: return nullptr;
    }
}
