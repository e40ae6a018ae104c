/*
 * Gives a replicated test object its update, creation and save formats. The version's serializing
 * methods run the base method first and then add the probe's own fields, which three shared
 * helpers measure, write and read by a mask of groups. Updates may carry some groups, while saves
 * and the reading constructors use all of them. Lengths and fixup counts have to agree with what
 * the matching write methods put out, so a new field must go into each helper.
 */
#include "tvx/framework/tests/probe_class.h"

#include "tvx/framework/wire_bytes.h"

int Probe::live = 0;

namespace {

ProbeVersion* probeVersion(wire_Version* v) { return static_cast<ProbeVersion*>(v); }

}  // namespace

// Must match writeFields byte for byte: groups 5, for instance, adds the count's varint and the
// reference but no label.
int ProbeVersion::fieldsLength(unsigned groups) const {
    int n = 0;
    if (groups & kProbeCount) n += signedVarint32Size(count);
    if (groups & kProbeLabel) n += varintStringSize(label);
    if (groups & kProbeTarget) n += kObjectRefBytes;
    return n;
}

void ProbeVersion::writeFields(char** cursor, char*** fixups, unsigned groups) const {
    if (groups & kProbeCount) writeSignedVarint32(cursor, count);
    if (groups & kProbeLabel) writeVarintString(cursor, label);
    if (groups & kProbeTarget) writeObjectRef(cursor, fixups, target);
}

// Nothing in the stream marks a field, so the order has to be that of writeFields. The first
// failed read ends it, with earlier fields already overwritten.
bool ProbeVersion::readFields(const char** cursor, const char* end, unsigned groups) {
    if ((groups & kProbeCount) && !readSignedVarint32(cursor, end, count)) return false;
    if ((groups & kProbeLabel) && !readVarintString(cursor, end, label)) return false;
    if ((groups & kProbeTarget) && !readObjectRef(cursor, end, target)) return false;
    return true;
}

// Adds the groups that differ to those already in this version's mask, which the serializing
// methods consult. Each changed group adds 1 to the base weight: if count and target differ,
// changed is 1 | 4 = 5, and the loop clears it to 4 and then 0, adding 2.
double ProbeVersion::diff(wire_Version* other) {
    double weight = wire_Version::diff(other);
    ProbeVersion* o = probeVersion(other);
    unsigned changed = 0;
    if (count != o->count) changed |= kProbeCount;
    if (label != o->label) changed |= kProbeLabel;
    if (target != o->target) changed |= kProbeTarget;
    setGroupMask(groupMask() | changed);
    for (unsigned g = changed; g; g &= g - 1) weight += 1.0;
    return weight;
}

// The mask is this version's but the values are the source's, as in _serializeVersion.
int ProbeVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    int n = wire_Version::serializeLength(source, forcedGroups) +
            probeVersion(source)->fieldsLength(groupMask() | forcedGroups);
    // The kind is written by _serializeObject alone, so only a main version counts its bytes.
    if (isMain()) n += varintStringSize(static_cast<Probe*>(getObject())->kind);
    return n;
}

int ProbeVersion::fixupCount(wire_Version* source, unsigned forcedGroups) {
    return wire_Version::fixupCount(source, forcedGroups) + (((groupMask() | forcedGroups) & kProbeTarget) ? 1 : 0);
}

bool ProbeVersion::_serializeVersion(wire_Version* source, char** cursor, char*** fixups, wire_Version* second,
                                     unsigned forcedGroups) {
    if (!wire_Version::_serializeVersion(source, cursor, fixups, second, forcedGroups)) return false;
    probeVersion(source)->writeFields(cursor, fixups, groupMask() | forcedGroups);
    return true;
}

bool ProbeVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) {
    if (!wire_Version::_serializeObject(source, cursor, fixups, second)) return false;
    writeVarintString(cursor, static_cast<Probe*>(getObject())->kind);
    return true;
}

// Reads by groupMask() rather than the groups argument, and only after the base has taken its part
// of the stream.
bool ProbeVersion::unserialize(int first, const char** cursor, const char* end, unsigned groups) {
    return wire_Version::unserialize(first, cursor, end, groups) && readFields(cursor, end, groupMask());
}

// A save writes all groups, so the one reference counts whatever the mask says.
int ProbeVersion::_saveFixupCount() { return wire_Version::_saveFixupCount() + 1; }
int ProbeVersion::_saveSerializeLength() { return wire_Version::_saveSerializeLength() + fieldsLength(~0u); }
bool ProbeVersion::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Version::_saveSerialize(cursor, fixups)) return false;
    writeFields(cursor, fixups, ~0u);
    return true;
}

Probe::Probe(const std::string& k) : kind(k) {
    ++live;
    new ProbeVersion(this);
    u_Refcount_createUnlock(engine);
}

Probe::Probe(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : wire_Object(cursor, end, fromSave, makeVersion) {
    ++live;
    // Received creation data holds no serial, which then stays 0.
    bool read = readVarintString(cursor, end, kind) && (!fromSave || readSignedVarint32(cursor, end, serial));
    if (!read || !makeVersion) return;
    if (fromSave) {
        auto* v = new ProbeVersion(this, cursor, end);
        // A constructor cannot return failure, so readOk reports it and null is passed on in the
        // version's place.
        constructSavedVersion(this, v->readOk ? v : nullptr);
    } else {
        constructObject();
        auto* v = new ProbeVersion(this, 0.0f, cursor, end);
        constructReceivedVersion(this, v->readOk ? v : nullptr);
    }
}

Probe::~Probe() { --live; }

wire_Version* Probe::cloneMainVersion() {
    ProbeVersion* main = state();
    return main ? main->clone() : nullptr;
}

int Probe::_saveFixupCount() { return wire_Object::_saveFixupCount(); }
int Probe::_saveSerializeLength() {
    return wire_Object::_saveSerializeLength() + varintStringSize(kind) + signedVarint32Size(serial);
}
bool Probe::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Object::_saveSerialize(cursor, fixups)) return false;
    writeVarintString(cursor, kind);
    writeSignedVarint32(cursor, serial);
    return true;
}

wire_Object* ProbeFactory::createObject(int typeId, const char** cursor, const char* end, bool fromSave) {
    if (typeId == kProbeClassId) return createFromStream<Probe>(cursor, end, fromSave);
    return qx_ObjectFactory::createObject(typeId, cursor, end, fromSave);
}
