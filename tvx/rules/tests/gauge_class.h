#pragma once
// A replicated test class built on the state kit as the game's classes are:
// its creation data is an owner (held strongly) and a kind; its version has
// one field of every kind the kit knows, with a change handler on the
// score, and two saved-only fields.
#include <cstdint>
#include <string>

#include "tvx/rules/replication/replicated_state.h"

constexpr int kGaugeClassId = 71;

class Gauge;

class GaugeVersion : public replica::Version<GaugeVersion> {
public:
    explicit GaugeVersion(Gauge* gauge);
    GaugeVersion(Gauge* gauge, float time, const char** cursor, const char* end);
    GaugeVersion(Gauge* gauge, const char** cursor, const char* end);
    GaugeVersion(const GaugeVersion& other) = default;

    struct Fields;
    using Object = Gauge;
    struct Creation;

    void changeScore(const int32_t& value) {
        score = value;
        ++scoreChanges;
    }

    uint8_t flags = 0;             // group 0, changed bits
    int32_t score = 0;             // group 1, through changeScore
    u_WeakPtr<Gauge> target;       // group 2
    std::string name;              // group 3
    uint8_t shots = 0;             // group 4, wrap-around counter
    uint16_t aim = 0;              // group 5, a 12-bit unit float, weight 10
    int8_t level = 0;              // group 6, raw byte by magnitude
    uint16_t ammo = 0;             // group 6 too
    float health = 100.0f;         // saved only, raw
    u_Time stamp = 0;              // saved only, as an age
    int scoreChanges = 0;          // not replicated
};

class Gauge : public wire_Object {
public:
    Gauge(Gauge* owner, uint32_t kind);
    Gauge(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    struct Record;

    int getTypeId() override { return kGaugeClassId; }
    const char* getTypeName() override { return "Gauge"; }
    bool hasGroups() override { return true; }
    bool isNetStatic() override { return false; }
    wire_Version* cloneMainVersion() override { return state() ? state()->clone() : nullptr; }
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    GaugeVersion* state() const { return static_cast<GaugeVersion*>(getMainVersion()); }

    u_RefPtr<Gauge> owner;
    uint32_t kind = 0;
};

struct Gauge::Record
    : replica::Table<replica::Field<&Gauge::owner, replica::reference(replica::kRecord)>,
                     replica::Field<&Gauge::kind, replica::unsignedVarint(replica::kRecord)>> {};

struct GaugeVersion::Creation : Gauge::Record {};

struct GaugeVersion::Fields
    : replica::Table<
          replica::Field<&GaugeVersion::flags, replica::rawByte(0, replica::Measure::ChangedBits)>,
          replica::Field<&GaugeVersion::score, replica::signedVarint(1), &GaugeVersion::changeScore>,
          replica::Field<&GaugeVersion::target, replica::reference(2)>,
          replica::Field<&GaugeVersion::name, replica::text(3)>,
          replica::Field<&GaugeVersion::shots, replica::counter(4)>,
          replica::Field<&GaugeVersion::aim, replica::packedUnit(5, 12, 10.0f)>,
          replica::Field<&GaugeVersion::level, replica::rawByte(6, replica::Measure::Magnitude)>,
          replica::Field<&GaugeVersion::ammo, replica::unsignedVarint(6)>,
          replica::Field<&GaugeVersion::health, replica::savedOnly(replica::Encoding::Raw32)>,
          replica::Field<&GaugeVersion::stamp, replica::savedOnly(replica::Encoding::Age)>> {};

inline GaugeVersion::GaugeVersion(Gauge* gauge) : Version(gauge) {}
inline GaugeVersion::GaugeVersion(Gauge* gauge, float time, const char** cursor, const char* end)
    : Version(gauge, time, cursor, end) {
    readReceived(cursor, end);
}
inline GaugeVersion::GaugeVersion(Gauge* gauge, const char** cursor, const char* end)
    : Version(gauge, cursor, end) {
    readSaved(cursor, end);
}

inline Gauge::Gauge(Gauge* o, uint32_t k) : owner(o), kind(k) {
    if (!isBound()) return;
    constructObject();
    new GaugeVersion(this);
    u_Refcount_createUnlock(engine);
}

inline Gauge::Gauge(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : wire_Object(cursor, end, fromSave, makeVersion) {
    const bool read = isBound() && (fromSave ? Record::readSave(*this, cursor, end) : Record::readRecord(*this, cursor, end));
    replica::finishFromStream<GaugeVersion>(this, cursor, end, fromSave, makeVersion, read);
}

inline int Gauge::_saveFixupCount() { return wire_Object::_saveFixupCount() + Record::saveReferences(*this); }
inline int Gauge::_saveSerializeLength() { return wire_Object::_saveSerializeLength() + Record::saveLength(*this); }
inline bool Gauge::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Object::_saveSerialize(cursor, fixups)) return false;
    Record::writeSave(*this, cursor, fixups);
    return true;
}
