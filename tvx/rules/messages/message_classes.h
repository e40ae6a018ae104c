#pragma once
// The game's one-shot messages from a server to its players: keyed notices,
// chat lines, notices about one or two players, numbered commands with a
// payload (and a list of objects), interface item operations and sound
// plays. A message's content is its creation data, written once by its
// main version and read back by the receiving constructor; it acts once as
// it arrives. Versions carry no fields of their own.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/framework/command.h"
#include "tvx/framework/sound_services.h"
#include "tvx/rules/class_ids.h"
#include "tvx/rules/replication/replicated_state.h"

// Texts a message carries are cut to this many bytes when made and refused
// beyond it when read.
constexpr uint32_t kMessageTextLimit = 255;

// What every message class shares: its class id and name, and save data
// that is its base's followed by its own record.
template <class Self, int Id, class Base = wire_Command>
class tvx_RecordMessage : public Base {
public:
    using Base::Base;

    int getTypeId() override { return Id; }
    const char* getTypeName() override { return Self::kTypeName; }
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
};

// A notice: sent as soon as made, cheap to drop.
template <class Self, int Id>
class tvx_NoticeMessage : public tvx_RecordMessage<Self, Id> {
public:
    using tvx_RecordMessage<Self, Id>::tvx_RecordMessage;

    double diffNew() override { return 10.0; }
    double diffDelete() override { return 1.0; }
};

// The content of each class, in the order of its creation data.
class tvx_IndexMessage : public tvx_NoticeMessage<tvx_IndexMessage, kIndexMessageClassId> {
public:
    static constexpr const char* kTypeName = "tvx_IndexMessage";

    tvx_IndexMessage(wire_Observer* recipient, uint32_t index, bool makeVersion);
    tvx_IndexMessage(const std::vector<wire_Observer*>& recipients, uint32_t index, bool makeVersion);
    tvx_IndexMessage(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    void createdFrom(wire_Observer* observer) override;

    uint32_t index = 0;

    struct Record;
};

class tvx_PlayerMessage : public tvx_NoticeMessage<tvx_PlayerMessage, kPlayerMessageClassId> {
public:
    static constexpr const char* kTypeName = "tvx_PlayerMessage";

    tvx_PlayerMessage(const std::vector<wire_Observer*>& recipients, wire_Object* player, const std::string& text,
                      bool makeVersion);
    tvx_PlayerMessage(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    void createdFrom(wire_Observer* observer) override;

    u_WeakPtr<wire_Object> player;
    std::string text;

    struct Record;
};

class tvx_PlayerIndexMessage : public tvx_NoticeMessage<tvx_PlayerIndexMessage, kPlayerIndexMessageClassId> {
public:
    static constexpr const char* kTypeName = "tvx_PlayerIndexMessage";

    tvx_PlayerIndexMessage(const std::vector<wire_Observer*>& recipients, wire_Object* player, uint32_t index,
                           bool makeVersion);
    tvx_PlayerIndexMessage(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    void createdFrom(wire_Observer* observer) override;

    u_WeakPtr<wire_Object> player;
    uint32_t index = 0;

    struct Record;
};

class tvx_PlayersIndexMessage : public tvx_NoticeMessage<tvx_PlayersIndexMessage, kPlayersIndexMessageClassId> {
public:
    static constexpr const char* kTypeName = "tvx_PlayersIndexMessage";

    tvx_PlayersIndexMessage(const std::vector<wire_Observer*>& recipients, wire_Object* player,
                            wire_Object* otherPlayer, uint32_t index, bool makeVersion);
    tvx_PlayersIndexMessage(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    void createdFrom(wire_Observer* observer) override;

    u_WeakPtr<wire_Object> player;
    u_WeakPtr<wire_Object> otherPlayer;
    uint32_t index = 0;

    struct Record;
};

// A numbered command with a payload; its creation difference is its
// priority, from the sender's level 1 to 10.
class tvx_CommandMessage : public tvx_RecordMessage<tvx_CommandMessage, kCommandMessageClassId> {
public:
    static constexpr const char* kTypeName = "tvx_CommandMessage";

    tvx_CommandMessage(wire_Observer* recipient, uint32_t command, const uint8_t* payload, int32_t length,
                       int32_t priorityLevel, bool makeVersion);
    tvx_CommandMessage(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    double diffNew() override { return priority; }
    void constructObject() override;
    void createdFrom(wire_Observer* observer) override;

    // Level 1..10 onto 10..500, held within it.
    static float priorityOf(int32_t level);

    uint32_t command = 0;
    std::vector<uint8_t> payload;
    float priority = 10.0f;

    struct Record;

protected:
    // The fields alone, for a class that adds its own before the version.
    tvx_CommandMessage(wire_Observer* recipient, uint32_t command, const uint8_t* payload, int32_t length);
    void makeVersionWith(wire_Version* (*make)(tvx_CommandMessage*), int32_t priorityLevel);

    // Whether the stream constructor's record read.
    bool recordRead_ = false;
};

// A command with a list of objects, for a client.
class tvx_HandleCommandMessage
    : public tvx_RecordMessage<tvx_HandleCommandMessage, kHandleCommandMessageClassId, tvx_CommandMessage> {
public:
    static constexpr const char* kTypeName = "tvx_HandleCommandMessage";

    tvx_HandleCommandMessage(wire_Observer* recipient, const std::vector<wire_Object*>& handles, uint32_t command,
                             const uint8_t* payload, int32_t length, int32_t priorityLevel, bool makeVersion);
    tvx_HandleCommandMessage(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    void createdFrom(wire_Observer* observer) override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    std::vector<u_RefPtr<wire_Object>> handles;
    uint32_t reserved = 0;  // saved as 0, ignored when read

    struct Record;
};

class tvx_InterfaceCommandMessage : public tvx_NoticeMessage<tvx_InterfaceCommandMessage, kInterfaceCommandMessageClassId> {
public:
    static constexpr const char* kTypeName = "tvx_InterfaceCommandMessage";

    enum Operation : int32_t { kAttach = 0, kDetach = 1, kShow = 2, kHide = 3 };

    tvx_InterfaceCommandMessage(wire_Observer* recipient, const std::string& item, int32_t operation,
                                bool makeVersion);
    tvx_InterfaceCommandMessage(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    void createdFrom(wire_Observer* observer) override;

    std::string item;
    int32_t operation = 0;

    struct Record;
};

class tvx_PlaySoundMessage : public tvx_NoticeMessage<tvx_PlaySoundMessage, kPlaySoundMessageClassId> {
public:
    static constexpr const char* kTypeName = "tvx_PlaySoundMessage";

    tvx_PlaySoundMessage(const std::vector<wire_Observer*>& recipients, qx_SoundRef* sound, bool makeVersion);
    tvx_PlaySoundMessage(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    void createdFrom(wire_Observer* observer) override;

    SoundRef sound;

    struct Record;
};

struct tvx_IndexMessage::Record
    : replica::Table<replica::Field<&tvx_IndexMessage::index, replica::unsignedVarint(replica::kRecord)>> {};
struct tvx_PlayerMessage::Record
    : replica::Table<replica::Field<&tvx_PlayerMessage::player, replica::reference(replica::kRecord)>,
                     replica::Field<&tvx_PlayerMessage::text,
                                    replica::bounded(replica::text(replica::kRecord), kMessageTextLimit)>> {};
struct tvx_PlayerIndexMessage::Record
    : replica::Table<replica::Field<&tvx_PlayerIndexMessage::player, replica::reference(replica::kRecord)>,
                     replica::Field<&tvx_PlayerIndexMessage::index, replica::unsignedVarint(replica::kRecord)>> {};
struct tvx_PlayersIndexMessage::Record
    : replica::Table<
          replica::Field<&tvx_PlayersIndexMessage::player, replica::reference(replica::kRecord)>,
          replica::Field<&tvx_PlayersIndexMessage::otherPlayer, replica::reference(replica::kRecord)>,
          replica::Field<&tvx_PlayersIndexMessage::index, replica::unsignedVarint(replica::kRecord)>> {};
struct tvx_CommandMessage::Record
    : replica::Table<replica::Field<&tvx_CommandMessage::command, replica::unsignedVarint(replica::kRecord)>,
                     replica::Field<&tvx_CommandMessage::payload, replica::bytes(replica::kRecord)>,
                     replica::Field<&tvx_CommandMessage::priority, replica::savedOnly(replica::Encoding::Raw32)>> {
};
struct tvx_HandleCommandMessage::Record
    : replica::Table<
          replica::Field<&tvx_HandleCommandMessage::handles, replica::referenceList(replica::kRecord)>,
          replica::Field<&tvx_HandleCommandMessage::reserved, replica::savedOnly(replica::Encoding::Raw32)>> {};
struct tvx_InterfaceCommandMessage::Record
    : replica::Table<
          replica::Field<&tvx_InterfaceCommandMessage::item,
                         replica::bounded(replica::text(replica::kRecord), kMessageTextLimit)>,
          replica::Field<&tvx_InterfaceCommandMessage::operation, replica::signedVarint(replica::kRecord)>> {};
struct tvx_PlaySoundMessage::Record
    : replica::Table<replica::Field<&tvx_PlaySoundMessage::sound, replica::sound(replica::kRecord)>> {};

template <class Self, int Id, class Base>
int tvx_RecordMessage<Self, Id, Base>::_saveFixupCount() {
    return Base::_saveFixupCount() + Self::Record::saveReferences(static_cast<Self&>(*this));
}
template <class Self, int Id, class Base>
int tvx_RecordMessage<Self, Id, Base>::_saveSerializeLength() {
    return Base::_saveSerializeLength() + Self::Record::saveLength(static_cast<Self&>(*this));
}
template <class Self, int Id, class Base>
bool tvx_RecordMessage<Self, Id, Base>::_saveSerialize(char** cursor, char*** fixups) {
    if (!Base::_saveSerialize(cursor, fixups)) return false;
    Self::Record::writeSave(static_cast<Self&>(*this), cursor, fixups);
    return true;
}

// The versions: no fields; the main one writes its message's record.
template <class Message, class Base = wire_CommandVersion>
class tvx_MessageVersion : public replica::Version<tvx_MessageVersion<Message, Base>, Base> {
    using Kit = replica::Version<tvx_MessageVersion<Message, Base>, Base>;

public:
    using Object = Message;
    using Creation = typename Message::Record;
    using Fields = replica::Table<>;

    explicit tvx_MessageVersion(Message* message) : Kit(message) {}
    tvx_MessageVersion(Message* message, float time, const char** cursor, const char* end)
        : Kit(message, time, cursor, end) {}
    tvx_MessageVersion(Message* message, const char** cursor, const char* end) : Kit(message, cursor, end) {}
    tvx_MessageVersion(const tvx_MessageVersion& other) = default;
};

using tvx_IndexMessageVersion = tvx_MessageVersion<tvx_IndexMessage>;
using tvx_PlayerMessageVersion = tvx_MessageVersion<tvx_PlayerMessage>;
using tvx_PlayerIndexMessageVersion = tvx_MessageVersion<tvx_PlayerIndexMessage>;
using tvx_PlayersIndexMessageVersion = tvx_MessageVersion<tvx_PlayersIndexMessage>;
using tvx_CommandMessageVersion = tvx_MessageVersion<tvx_CommandMessage>;
using tvx_HandleCommandMessageVersion = tvx_MessageVersion<tvx_HandleCommandMessage, tvx_CommandMessageVersion>;
using tvx_InterfaceCommandMessageVersion = tvx_MessageVersion<tvx_InterfaceCommandMessage>;
using tvx_PlaySoundMessageVersion = tvx_MessageVersion<tvx_PlaySoundMessage>;

// The message of a class id 0x59 to 0x61 made from a record; null for
// another id and for a record that does not read.
wire_Object* createMessageObject(int typeId, const char** cursor, const char* end, bool fromSave);
