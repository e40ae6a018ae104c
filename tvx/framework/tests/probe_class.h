#pragma once
// A replicated test class built as every game class is: its creation data is
// a kind text; its version carries a count (group 1), a label (group 2) and a
// reference to another probe (group 4); its save adds the object's serial.
// Live instances are counted so that tests see what was left behind.
#include <string>

#include "tvx/framework/object_binding.h"
#include "tvx/framework/object_factory.h"

constexpr int kProbeClassId = 70;
enum : unsigned { kProbeCount = 1, kProbeLabel = 2, kProbeTarget = 4 };

class Probe;

class ProbeVersion : public wire_Version {
public:
    explicit ProbeVersion(wire_Object* object) : wire_Version(object) {}
    // Received creation data and saved records carry every field.
    ProbeVersion(wire_Object* object, float time, const char** cursor, const char* end)
        : wire_Version(object, time, cursor, end), readOk(readFields(cursor, end, ~0u)) {}
    ProbeVersion(wire_Object* object, const char** cursor, const char* end)
        : wire_Version(object, cursor, end), readOk(readFields(cursor, end, ~0u)) {}
    ProbeVersion(const ProbeVersion& other) = default;

    wire_Version* clone() override { return new ProbeVersion(*this); }
    double diff(wire_Version* other) override;
    bool _serializeVersion(wire_Version* source, char** cursor, char*** fixups, wire_Version* second,
                           unsigned forcedGroups) override;
    int fixupCount(wire_Version* source, unsigned forcedGroups) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
    bool unserialize(int first, const char** cursor, const char* end, unsigned groups) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    int32_t count = 0;
    std::string label;
    wire_Object* target = nullptr;  // not held: the engine resolves references anew
    bool readOk = true;

private:
    // The fields of the groups given, in field order.
    int fieldsLength(unsigned groups) const;
    void writeFields(char** cursor, char*** fixups, unsigned groups) const;
    bool readFields(const char** cursor, const char* end, unsigned groups);
};

class Probe : public wire_Object {
public:
    explicit Probe(const std::string& kind);
    Probe(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~Probe() override;

    int getTypeId() override { return kProbeClassId; }
    const char* getTypeName() override { return "Probe"; }
    bool hasGroups() override { return true; }
    bool isNetStatic() override { return false; }
    wire_Version* cloneMainVersion() override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    ProbeVersion* state() const { return static_cast<ProbeVersion*>(getMainVersion()); }

    std::string kind;
    int32_t serial = 0;
    static int live;
};

// Builds probes and hands every other class id to the framework's factory.
class ProbeFactory : public qx_ObjectFactory {
public:
    wire_Object* createObject(int typeId, const char** cursor, const char* end, bool fromSave) override;
};
