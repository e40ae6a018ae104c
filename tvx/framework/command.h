#pragma once
// Commands: replicated objects that exist to deliver something once to
// chosen peers. A command travels to its recipients as an ordinary creation
// and destroys itself once every recipient has it (or is gone). The
// framework's text message and the game's own messages derive from it.
#include <string>
#include <vector>

#include "tvx/framework/object_binding.h"
#include "tvx/framework/observer_binding.h"

class wire_Command : public wire_Object {
public:
    // For one peer only: it also becomes the object's valid observer.
    wire_Command(wire_Observer* recipient, bool makeVersion);
    wire_Command(const std::vector<wire_Observer*>& recipients, bool makeVersion);
    // A received command carries nothing; a saved one its delivery-check byte.
    wire_Command(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    void destroy() override;
    void ageTo(const u_Time& time) override;
    int getTypeId() override { return kClassId; }
    const char* getTypeName() override { return "wire_Command"; }
    bool hasGroups() override { return false; }
    void constructObject() override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    void createdIn(wire_Observer* observer) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    virtual bool isRecipient(wire_Observer* observer);

    size_t recipientCount() const { return recipients_.size(); }

    static constexpr int kClassId = 5;

protected:
    // Whether the stream constructor's data read within its end.
    bool readOk_ = true;

private:
    std::vector<u_WeakPtr<wire_Observer>> recipients_;
    bool deliveryCheck_ = false;
    bool ended_ = false;
};

class wire_CommandVersion : public wire_Version {
public:
    explicit wire_CommandVersion(wire_Object* object) : wire_Version(object) {}
    wire_CommandVersion(wire_Object* object, float time, const char** cursor, const char* end)
        : wire_Version(object, time, cursor, end) {}
    wire_CommandVersion(wire_Object* object, const char** cursor, const char* end)
        : wire_Version(object, cursor, end) {}
    wire_CommandVersion(const wire_CommandVersion& other) = default;
    wire_Version* clone() override { return new wire_CommandVersion(*this); }
};

// A text with its sender's number; the receiving game object is told.
class qx_Message : public wire_Command {
public:
    qx_Message(wire_Observer* recipient, const std::string& text, int32_t sender, bool makeVersion);
    qx_Message(const std::vector<wire_Observer*>& recipients, const std::string& text, int32_t sender,
               bool makeVersion);
    qx_Message(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    int getTypeId() override;
    const char* getTypeName() override { return "qx_Message"; }
    double diffNew() override { return 10.0; }
    void createdFrom(wire_Observer* observer) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    const std::string& text() const { return text_; }
    int32_t sender() const { return sender_; }

    // The text (varint length and characters) and the signed varint sender.
    int fieldsLength() const;
    void writeFields(char** cursor) const;

private:
    void makeVersion();

    std::string text_;
    int32_t sender_ = 0;
};

// Carries no fields: the message's text and sender go as creation data.
class qx_MessageVersion : public wire_CommandVersion {
public:
    using wire_CommandVersion::wire_CommandVersion;
    qx_MessageVersion(const qx_MessageVersion& other) = default;
    wire_Version* clone() override { return new qx_MessageVersion(*this); }
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
};
