#include "tvx/framework/command.h"

#include <algorithm>

#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "vorn2/refcount.h"

// ---- commands

wire_Command::wire_Command(wire_Observer* recipient, bool makeVersion) {
    recipients_.emplace_back(recipient);
    if (!engine) return;
    setValidObserver(recipient);
    if (!makeVersion) return;
    constructObject();
    new wire_CommandVersion(this);
    u_Refcount_createUnlock(engine);
}

wire_Command::wire_Command(const std::vector<wire_Observer*>& recipients, bool makeVersion) {
    for (wire_Observer* o : recipients) recipients_.emplace_back(o);
    if (!makeVersion || !engine) return;
    constructObject();
    new wire_CommandVersion(this);
    u_Refcount_createUnlock(engine);
}

wire_Command::wire_Command(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : wire_Object(cursor, end, fromSave, makeVersion) {
    if (fromSave) {
        if (*cursor >= end) {
            readOk_ = false;
            return;
        }
        deliveryCheck_ = **cursor != 0;
        ++*cursor;
    }
    if (!makeVersion || !engine) return;
    if (fromSave) {
        constructSavedVersion(this, new wire_CommandVersion(this, cursor, end));
    } else {
        constructObject();
        constructReceivedVersion(this, new wire_CommandVersion(this, 0.0f, cursor, end));
    }
}

void wire_Command::constructObject() {
    wire_Object::constructObject();
    wire_Object_shouldAge_bool(object(), true);
    deliveryCheck_ = false;
}

bool wire_Command::isRecipient(wire_Observer* observer) {
    return std::any_of(recipients_.begin(), recipients_.end(),
                       [observer](const u_WeakPtr<wire_Observer>& r) { return r.get() == observer; });
}

void wire_Command::destroy() {
    ended_ = true;
    recipients_.clear();
    wire_Object::destroy();
}

void wire_Command::ageTo(const u_Time& time) {
    std::erase_if(recipients_, [this](u_WeakPtr<wire_Observer>& r) {
        if (r.isDead()) return true;
        return deliveryCheck_ && r->createdRemotely(u_RefPtr<wire_Object>(this));
    });
    if (recipients_.empty() && !ended_) destroy();
    wire_Object::ageTo(time);
}

void wire_Command::createdIn(wire_Observer* observer) {
    wire_Object::createdIn(observer);
    if (deliveryCheck_) return;
    std::erase_if(recipients_, [observer](const u_WeakPtr<wire_Observer>& r) { return r.get() == observer; });
    if (recipients_.empty() && !ended_) destroy();
}

void wire_Command::postSave(wire_SavedGame* saver) {
    wire_Object::postSave(saver);
    wire_GameSaver view(*saver);
    writeSavedVarUint(saver, uint32_t(recipients_.size()));
    for (const u_WeakPtr<wire_Observer>& r : recipients_) writeSavedVarInt(saver, view.getIndex(r.get()));
}

bool wire_Command::postLoad(wire_SavedGame* loader, int phase) {
    if (!wire_Object::postLoad(loader, phase)) return false;
    if (phase != 1) return true;
    recipients_.clear();
    wire_GameLoader view(*loader);
    // Each recipient is a signed varint: a byte at least.
    uint32_t count = 0;
    if (!readSavedCount(loader, 1, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        u_RefPtr<wire_Observer> observer = view.getObserver(readSavedVarInt(loader));
        if (observer) recipients_.emplace_back(observer.get());
    }
    return true;
}

int wire_Command::_saveFixupCount() { return wire_Object::_saveFixupCount(); }
int wire_Command::_saveSerializeLength() { return wire_Object::_saveSerializeLength() + 1; }
bool wire_Command::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Object::_saveSerialize(cursor, fixups)) return false;
    *(*cursor)++ = deliveryCheck_ ? 1 : 0;
    return true;
}

// ---- messages

qx_Message::qx_Message(wire_Observer* recipient, const std::string& text, int32_t sender, bool make)
    : wire_Command(recipient, false), text_(text), sender_(sender) {
    if (make) makeVersion();
}

qx_Message::qx_Message(const std::vector<wire_Observer*>& recipients, const std::string& text, int32_t sender,
                       bool make)
    : wire_Command(recipients, false), text_(text), sender_(sender) {
    if (make) makeVersion();
}

qx_Message::qx_Message(const char** cursor, const char* end, bool fromSave, bool make)
    : wire_Command(cursor, end, fromSave, false) {
    readOk_ = readOk_ && readVarintString(cursor, end, text_) && readSignedVarint32(cursor, end, sender_);
    if (!readOk_ || !make || !engine) return;
    if (fromSave) {
        constructSavedVersion(this, new qx_MessageVersion(this, cursor, end));
    } else {
        constructObject();
        constructReceivedVersion(this, new qx_MessageVersion(this, 0.0f, cursor, end));
    }
}

void qx_Message::makeVersion() {
    if (!engine) return;
    constructObject();
    new qx_MessageVersion(this);
    u_Refcount_createUnlock(engine);
}

int qx_Message::getTypeId() { return kClassMessage; }

void qx_Message::createdFrom(wire_Observer* observer) {
    wire_Object::createdFrom(observer);
    wire_World* world = observer ? observer->getWorld() : nullptr;
    if (auto* game = dynamic_cast<qx_Game*>(world)) game->onTextMessage(this);
}

int qx_Message::fieldsLength() const { return varintStringSize(text_) + signedVarint32Size(sender_); }

void qx_Message::writeFields(char** cursor) const {
    writeVarintString(cursor, text_);
    writeSignedVarint32(cursor, sender_);
}

int qx_Message::_saveFixupCount() { return wire_Command::_saveFixupCount(); }
int qx_Message::_saveSerializeLength() { return wire_Command::_saveSerializeLength() + fieldsLength(); }
bool qx_Message::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Command::_saveSerialize(cursor, fixups)) return false;
    writeFields(cursor);
    return true;
}

int qx_MessageVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    int n = wire_CommandVersion::serializeLength(source, forcedGroups);
    if (isMain()) n += static_cast<qx_Message*>(getObject())->fieldsLength();
    return n;
}

bool qx_MessageVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) {
    if (!wire_CommandVersion::_serializeObject(source, cursor, fixups, second)) return false;
    static_cast<qx_Message*>(getObject())->writeFields(cursor);
    return true;
}

wire_Object* createMessageObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_Message>(cursor, end, fromSave);
}
