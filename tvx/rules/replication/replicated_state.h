#pragma once
// The kit every replicated game class builds its state from. A class lists
// its fields once, in a table of descriptors: the group bit a field travels
// in, its encoding in update and creation data and in saves, how a change of
// it is scored, and what a received value does (stored, or handed to a
// change handler when it differs). From that one table the kit derives the
// difference measure, the exact sizes and reference counts, the writers and
// the checked readers of update, creation and save data.
//
// Tables are types: every operation is compiled for its class as a loop
// written out over the fields would be, with no allocation and no lookup.
//
//   class tvx_ThingVersion : public replica::Version<tvx_ThingVersion> { ...
//       uint8_t flags = 0; int32_t score = 0; u_WeakPtr<qx_Model> model;
//       void changeScore(const int32_t& score);
//   };
//   struct tvx_ThingVersion::Fields : replica::Table<
//       replica::Field<&tvx_ThingVersion::flags, replica::rawByte(0, replica::Measure::ChangedBits)>,
//       replica::Field<&tvx_ThingVersion::score, replica::signedVarint(1), &tvx_ThingVersion::changeScore>,
//       replica::Field<&tvx_ThingVersion::model, replica::reference(2)>> {};
//
// Group fields (group 0 to 31) travel in updates of their group, in table
// order, which is bit order. Record fields (no group) are an object's
// creation data. Saved-only fields are in save data alone. Save data holds
// every field of the table, in table order.
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tvx/framework/object_binding.h"
#include "tvx/framework/refcount_api.h"
#include "tvx/framework/sound_services.h"
#include "tvx/framework/wire_bytes.h"
#include "vorn2/clock.h"

namespace replica {

enum class Encoding : uint8_t {
    RawByte,         // one byte
    SignedVarint,    // folded signed varint
    UnsignedVarint,  // varint, read back truncated to the field's width
    ObjectRef,       // a 4-byte handle slot noted in the fixup table
    String,          // varint length, then the bytes
    Raw32,           // 4 bytes, low byte first
    Age,             // 8-byte double: seconds from the stamp to now on the game clock
    Bytes,           // signed varint length, then the bytes
    RefList,         // varint count, then a handle slot per entry
    SoundIndex,      // the sound's index in the sound system as a varint, 0 for none
};

enum class Measure : uint8_t {
    Magnitude,        // |v - o| in the field's own signedness
    Inequality,       // 1 when they differ
    ChangedBits,      // the number of differing bits
    ReferenceChange,  // 99.9 when they name different objects
    StringChange,     // 1 when the texts differ
    PackedFloat,      // |unpack(v) - unpack(o)| times the weight
    Counter,          // (o - v) modulo 256
};

// A changed reference alone weighs an update as much as the world allows.
inline constexpr double kReferenceChange = 99.9;

inline constexpr int kRecord = -1;  // a record field: no group of its own

struct Spec {
    int group = kRecord;
    Encoding wire = Encoding::RawByte;
    Encoding save = Encoding::RawByte;
    Measure measure = Measure::Inequality;
    bool savedOnly = false;
    int bits = 0;         // packed unit floats: the code's width
    float weight = 1.0f;  // packed unit floats
    uint32_t limit = 0;   // texts and byte strings: the most a reader takes (0: any)
};

constexpr Spec rawByte(int group, Measure m = Measure::Inequality) {
    return {group, Encoding::RawByte, Encoding::RawByte, m};
}
constexpr Spec signedVarint(int group, Measure m = Measure::Magnitude) {
    return {group, Encoding::SignedVarint, Encoding::SignedVarint, m};
}
constexpr Spec unsignedVarint(int group, Measure m = Measure::Magnitude) {
    return {group, Encoding::UnsignedVarint, Encoding::UnsignedVarint, m};
}
constexpr Spec reference(int group) {
    return {group, Encoding::ObjectRef, Encoding::ObjectRef, Measure::ReferenceChange};
}
constexpr Spec text(int group) { return {group, Encoding::String, Encoding::String, Measure::StringChange}; }
constexpr Spec counter(int group) { return {group, Encoding::RawByte, Encoding::RawByte, Measure::Counter}; }
// A unit float kept as its code of `bits` bits.
constexpr Spec packedUnit(int group, int bits, float weight, Encoding wire = Encoding::UnsignedVarint) {
    return {group, wire, wire, Measure::PackedFloat, false, bits, weight};
}
constexpr Spec bytes(int group) { return {group, Encoding::Bytes, Encoding::Bytes, Measure::Inequality}; }
constexpr Spec referenceList(int group) {
    return {group, Encoding::RefList, Encoding::RefList, Measure::Inequality};
}
constexpr Spec sound(int group) { return {group, Encoding::SoundIndex, Encoding::SoundIndex, Measure::Inequality}; }
// A raw 32-bit word of an object's creation data (no group: it is sent once).
constexpr Spec recordWord() { return {kRecord, Encoding::Raw32, Encoding::Raw32, Measure::Inequality}; }
// At most `limit` bytes: a longer text or byte string does not read.
constexpr Spec bounded(Spec s, uint32_t limit) {
    s.limit = limit;
    return s;
}
// The same field with another encoding in save data.
constexpr Spec savedAs(Spec s, Encoding save) {
    s.save = save;
    return s;
}
constexpr Spec savedOnly(Encoding save) { return {kRecord, save, save, Measure::Inequality, true}; }

// ---- values

template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
    using Owner = C;
    using Value = T;
};

// Reference holders: a version's weak links and an object's strong ones.
template <class H>
struct RefHolder : std::false_type {};
template <class T>
struct RefHolder<u_WeakPtr<T>> : std::true_type {
    using Target = T;
    static T* target(const u_WeakPtr<T>& h) { return h.isDead() ? nullptr : h.get(); }
};
template <class T>
struct RefHolder<u_RefPtr<T>> : std::true_type {
    using Target = T;
    static T* target(const u_RefPtr<T>& h) { return h.get(); }
};

template <class T>
concept Reference = RefHolder<T>::value;
template <class T>
concept Number = std::is_arithmetic_v<T>;

// What a read produces before it is applied: the value, or for a reference
// the object it names.
template <class T>
struct Received {
    using Type = T;
};
template <Reference T>
struct Received<T> {
    using Type = typename RefHolder<T>::Target*;
};

template <class T>
auto comparable(const T& v) {
    if constexpr (Reference<T>)
        return RefHolder<T>::target(v);
    else
        return v;
}

// The game clock's reading for the ages of one save write or read.
struct SaveClock {
    SaveClock();
    u_Time now;
    double secondsPerTick;
    double ticksPerSecond;
    double age(u_Time stamp) const { return double(u_Time_diff(now, stamp)) * secondsPerTick; }
    // A stamp the age names; an age that is no time at all (not finite, or
    // past what a tick count holds) is now.
    u_Time stamp(double age) const;
};

// A unit float's code as the signed number of its steps; the value is that
// times the step (exactly what unpackunitfloat gives).
inline double unitCode(uint32_t code, int bits) {
    const double magnitude = double(code & ((1u << (bits - 1)) - 1u));
    return code & (1u << (bits - 1)) ? -magnitude : magnitude;
}
constexpr double unitStep(int bits) { return 4.0 / double(1u << bits); }

// Without a processor instruction assumed: the field widths are small.
inline int bitCount(uint32_t x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return int((x * 0x01010101u) >> 24);
}
// The object a slot names when it is of class T; none for any other class
// and for one that has died.
wire_Object* referencedObject(const char** cursor, const char* end, bool& ok);

// The shared varint codec's forms, inline: sizing and writing the fields of
// every object for every observer each tick is the kit's hot path.
inline int varintBytes(uint32_t v) { return 1 + (((31 - __builtin_clz(v | 1u)) * 37) >> 8); }
inline void putVarint(char** cursor, uint32_t v) {
    char* c = *cursor;
    while (v >= 0x80) {
        *c++ = char(v | 0x80);
        v >>= 7;
    }
    *c++ = char(v);
    *cursor = c;
}
inline uint32_t folded(int32_t v) { return v < 0 ? ~(uint32_t(v) << 1) : uint32_t(v) << 1; }

template <Encoding E, class T>
int encodedSize(const T& v) {
    if constexpr (E == Encoding::RawByte) {
        return 1;
    } else if constexpr (E == Encoding::SignedVarint) {
        return varintBytes(folded(int32_t(v)));
    } else if constexpr (E == Encoding::UnsignedVarint) {
        return varintBytes(uint32_t(v));
    } else if constexpr (E == Encoding::ObjectRef) {
        return kObjectRefBytes;
    } else if constexpr (E == Encoding::String) {
        return varintStringSize(v);
    } else if constexpr (E == Encoding::Raw32) {
        return 4;
    } else if constexpr (E == Encoding::Age) {
        return 8;
    } else if constexpr (E == Encoding::Bytes) {
        return varintBytes(folded(int32_t(v.size()))) + int(v.size());
    } else if constexpr (E == Encoding::RefList) {
        return varintBytes(uint32_t(v.size())) + kObjectRefBytes * int(v.size());
    } else {
        return soundRefSerializeLength(v);
    }
}

template <Encoding E, class T>
int referencesOf(const T& v) {
    if constexpr (E == Encoding::ObjectRef)
        return 1;
    else if constexpr (E == Encoding::RefList)
        return int(v.size());
    else
        return 0;
}

template <Encoding E, class T>
void encode(char** cursor, char*** fixups, const T& v, const SaveClock* clock) {
    if constexpr (E == Encoding::RawByte) {
        static_assert(sizeof(T) == 1, "a raw byte field is 8 bits wide");
        *(*cursor)++ = char(v);
    } else if constexpr (E == Encoding::SignedVarint) {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
        putVarint(cursor, folded(int32_t(v)));
    } else if constexpr (E == Encoding::UnsignedVarint) {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
        putVarint(cursor, uint32_t(v));
    } else if constexpr (E == Encoding::ObjectRef) {
        static_assert(Reference<T>, "a reference field is held by u_WeakPtr or u_RefPtr");
        writeObjectRef(cursor, fixups, RefHolder<T>::target(v));
    } else if constexpr (E == Encoding::String) {
        static_assert(std::is_same_v<T, std::string>);
        writeVarintString(cursor, v);
    } else if constexpr (E == Encoding::Raw32) {
        static_assert(Number<T> && sizeof(T) == 4);
        if constexpr (std::is_same_v<T, float>)
            writeFloat(cursor, v);
        else
            writeU32(cursor, uint32_t(v));
    } else if constexpr (E == Encoding::Age) {
        static_assert(std::is_same_v<T, u_Time>, "an age field holds a game clock stamp");
        writeDouble(cursor, clock->age(v));
    } else if constexpr (E == Encoding::Bytes) {
        static_assert(std::is_same_v<T, std::vector<uint8_t>>);
        putVarint(cursor, folded(int32_t(v.size())));
        if (!v.empty()) std::memcpy(*cursor, v.data(), v.size());
        *cursor += v.size();
    } else if constexpr (E == Encoding::RefList) {
        static_assert(Reference<typename T::value_type>, "a reference list holds u_WeakPtr or u_RefPtr");
        putVarint(cursor, uint32_t(v.size()));
        for (const auto& r : v) writeObjectRef(cursor, fixups, RefHolder<typename T::value_type>::target(r));
    } else {
        static_assert(std::is_same_v<T, SoundRef>);
        soundRefSerialize(v, cursor);
    }
}

// Reads one value; false, having taken nothing, when it would end past `end`.
template <Encoding E, class T, uint32_t Limit = 0>
bool decode(const char** cursor, const char* end, typename Received<T>::Type& out, const SaveClock* clock) {
    if (!*cursor || *cursor >= end) return false;
    if constexpr (E == Encoding::RawByte) {
        out = T(uint8_t(*(*cursor)++));
        return true;
    } else if constexpr (E == Encoding::SignedVarint) {
        int32_t v;
        if (!readSignedVarint32(cursor, end, v)) return false;
        out = T(v);
        return true;
    } else if constexpr (E == Encoding::UnsignedVarint) {
        uint32_t v;
        if (!readVarUint(cursor, end, v)) return false;
        out = T(v);
        return true;
    } else if constexpr (E == Encoding::ObjectRef) {
        bool ok = false;
        wire_Object* o = referencedObject(cursor, end, ok);
        out = dynamic_cast<typename RefHolder<T>::Target*>(o);
        return ok;
    } else if constexpr (E == Encoding::String) {
        const char* at = *cursor;
        uint32_t n;
        if (Limit && (!readVarUint(&at, end, n) || n > Limit)) return false;
        return readVarintString(cursor, end, out);
    } else if constexpr (E == Encoding::Raw32) {
        if constexpr (std::is_same_v<T, float>) {
            return readFloat(cursor, end, out);
        } else {
            uint32_t v;
            if (!readU32(cursor, end, v)) return false;
            out = T(v);
            return true;
        }
    } else if constexpr (E == Encoding::Age) {
        double age;
        if (!readDouble(cursor, end, age)) return false;
        out = clock->stamp(age);
        return true;
    } else if constexpr (E == Encoding::Bytes) {
        // A length that is negative, past the data or over the limit is
        // refused before anything is allocated.
        const char* at = *cursor;
        int32_t n;
        if (!readSignedVarint32(&at, end, n) || n < 0 || uint32_t(n) > uint32_t(end - at) ||
            (Limit && uint32_t(n) > Limit))
            return false;
        out.assign(reinterpret_cast<const uint8_t*>(at), reinterpret_cast<const uint8_t*>(at) + n);
        *cursor = at + n;
        return true;
    } else if constexpr (E == Encoding::RefList) {
        const char* at = *cursor;
        uint32_t n;
        if (!readVarUint(&at, end, n) || n > uint32_t(end - at) / kObjectRefBytes) return false;
        using Holder = typename T::value_type;
        out.clear();
        out.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            bool ok = false;
            wire_Object* o = referencedObject(&at, end, ok);
            if (!ok) return false;
            out.emplace_back(dynamic_cast<typename RefHolder<Holder>::Target*>(o));
        }
        *cursor = at;
        return true;
    } else {
        return soundRefUnserialize(out, cursor, end);
    }
}

template <Spec S, class T>
double measure(const T& v, const T& o) {
    if constexpr (S.measure == Measure::Magnitude) {
        static_assert(Number<T>);
        return v > o ? double(v) - double(o) : double(o) - double(v);
    } else if constexpr (S.measure == Measure::Inequality || S.measure == Measure::StringChange) {
        return comparable(v) != comparable(o) ? 1.0 : 0.0;
    } else if constexpr (S.measure == Measure::ChangedBits) {
        static_assert(std::is_integral_v<T>);
        using U = std::make_unsigned_t<T>;
        return double(bitCount(uint32_t(U(U(v) ^ U(o)))));
    } else if constexpr (S.measure == Measure::ReferenceChange) {
        return comparable(v) != comparable(o) ? kReferenceChange : 0.0;
    } else if constexpr (S.measure == Measure::PackedFloat) {
        static_assert(std::is_integral_v<T>, "a packed unit float is kept as its code");
        return std::fabs(unitCode(uint32_t(v), S.bits) - unitCode(uint32_t(o), S.bits)) * unitStep(S.bits) *
               double(S.weight);
    } else {
        static_assert(std::is_same_v<T, uint8_t>, "a wrap-around counter is 8 bits wide");
        return double(uint8_t(o - v));
    }
}

// The measures that score whole numbers, as integers: 0 for equal values.
template <Spec S, class T>
inline constexpr bool WholeMeasure =
    (S.measure == Measure::Inequality && Number<T>) || S.measure == Measure::ChangedBits ||
    S.measure == Measure::Counter || (S.measure == Measure::Magnitude && std::is_integral_v<T> && sizeof(T) <= 4);

template <Spec S, class T>
uint64_t wholeMeasure(const T& v, const T& o) {
    if constexpr (S.measure == Measure::Inequality) {
        return v != o ? 1u : 0u;
    } else if constexpr (S.measure == Measure::ChangedBits) {
        using U = std::make_unsigned_t<T>;
        return uint64_t(bitCount(uint32_t(U(U(v) ^ U(o)))));
    } else if constexpr (S.measure == Measure::Counter) {
        return uint8_t(o - v);
    } else {
        const int64_t d = int64_t(v) - int64_t(o);
        return uint64_t(d < 0 ? -d : d);
    }
}

// ---- fields and tables

template <auto Member, Spec S, auto OnChange = nullptr>
struct Field {
    using Owner = typename MemberOf<decltype(Member)>::Owner;
    using Value = typename MemberOf<decltype(Member)>::Value;
    static_assert(S.group >= kRecord && S.group < 32, "a group is one bit of a 32-bit mask");
    static_assert(!S.savedOnly || S.group == kRecord, "a saved-only field travels in no group");
    static_assert(S.wire != Encoding::Age || S.savedOnly, "ages are save data only");
    static_assert(S.wire != Encoding::Raw32 || S.savedOnly || S.group == kRecord,
                  "raw words are save or creation data only");
    static_assert(S.measure != Measure::PackedFloat || (S.bits >= 2 && S.bits <= 24),
                  "a unit float code is 2 to 24 bits wide");

    static constexpr Spec spec = S;
    static constexpr unsigned bit = S.group >= 0 ? 1u << S.group : 0u;
    static constexpr bool inRecord = !S.savedOnly;

    template <class V>
    static const Value& of(const V& owner) {
        return static_cast<const Owner&>(owner).*Member;
    }

    template <class V>
    static bool differs(const V& self, const V& other) {
        return comparable(of(self)) != comparable(of(other));
    }
    template <class V>
    static double difference(const V& self, const V& other) {
        return measure<S>(of(self), of(other));
    }
    static constexpr bool wholeScore = WholeMeasure<S, Value>;
    template <class V>
    static uint64_t wholeDifference(const V& self, const V& other) {
        return wholeMeasure<S>(of(self), of(other));
    }
    template <class V>
    static int size(const V& src) {
        return encodedSize<S.wire>(of(src));
    }
    template <class V>
    static int saveSize(const V& src) {
        return encodedSize<S.save>(of(src));
    }
    template <class V>
    static int references(const V& src) {
        return referencesOf<S.wire>(of(src));
    }
    template <class V>
    static int saveReferences(const V& src) {
        return referencesOf<S.save>(of(src));
    }
    template <class V>
    static void write(const V& src, char** cursor, char*** fixups) {
        encode<S.wire>(cursor, fixups, of(src), nullptr);
    }
    template <class V>
    static void writeSave(const V& src, char** cursor, char*** fixups, const SaveClock* clock) {
        encode<S.save>(cursor, fixups, of(src), clock);
    }

    // A received value: taken when `apply`, through the change handler when
    // there is one and the value differs; read and dropped otherwise.
    template <class V>
    static bool read(V& self, const char** cursor, const char* end, bool apply) {
        typename Received<Value>::Type v{};
        if (!decode<S.wire, Value, S.limit>(cursor, end, v, nullptr)) return false;
        notItself(self, v);
        if (apply) take(self, v);
        return true;
    }
    // A saved value is stored as it is: the state it restores was current.
    template <class V>
    static bool readSave(V& self, const char** cursor, const char* end, const SaveClock* clock) {
        typename Received<Value>::Type v{};
        if (!decode<S.save, Value, S.limit>(cursor, end, v, clock)) return false;
        notItself(self, v);
        static_cast<Owner&>(self).*Member = std::move(v);
        return true;
    }

private:
    // An object's record that names the object itself names none: the
    // object would hold its own memory (or itself) for good.
    template <class V, class R>
    static void notItself(V& self, R& v) {
        if constexpr (std::is_base_of_v<wire_Object, Owner>) {
            const wire_Object* own = &static_cast<const Owner&>(self);
            if constexpr (std::is_pointer_v<R>) {
                if (v && static_cast<const wire_Object*>(v) == own) v = nullptr;
            } else if constexpr (S.wire == Encoding::RefList || S.save == Encoding::RefList) {
                std::erase_if(v, [own](const auto& r) { return static_cast<const wire_Object*>(r.get()) == own; });
            }
        }
    }

    template <class V, class R>
    static void take(V& self, R& v) {
        Value& field = static_cast<Owner&>(self).*Member;
        if constexpr (!std::is_same_v<decltype(OnChange), std::nullptr_t>) {
            if (comparable(field) != v) (static_cast<V&>(self).*OnChange)(v);
        } else if constexpr (std::is_same_v<R, Value>) {
            field = std::move(v);
        } else {
            field = v;
        }
    }
};

template <class... Fs>
struct Table {
    static constexpr unsigned groups = (0u | ... | Fs::bit);
    static constexpr bool hasAge = ((Fs::spec.save == Encoding::Age) || ...);

private:
    static constexpr bool inBitOrder() {
        int last = -1;
        for (int g : {Fs::spec.group..., -1})
            if (g >= 0) {
                if (g < last) return false;
                last = g;
            }
        return true;
    }
    static_assert(inBitOrder(), "group fields are listed in bit order");

public:
    // Scores `self` against `other` and sets the groups that differ in
    // `mask`.
    template <class V>
    static double diff([[maybe_unused]] const V& self, [[maybe_unused]] const V& other, unsigned& mask) {
        // Whole-numbered scores add up as integers, without a chain of
        // floating-point additions; equal values score 0 by every measure,
        // so only the fields that differ (a few a tick) are scored.
        uint64_t whole = 0;
        double part = 0.0;
        unsigned changed = 0;
        (
            [&] {
                if constexpr (Fs::bit == 0) {
                } else if constexpr (Fs::wholeScore) {
                    if (Fs::differs(self, other)) {
                        const uint64_t m = Fs::wholeDifference(self, other);
                        changed |= m ? Fs::bit : 0u;
                        whole += m;
                    }
                } else if (Fs::differs(self, other)) {
                    // Distinct codes of one value (a packed +0 and -0) score 0.
                    const double m = Fs::difference(self, other);
                    if (m > 0.0) {
                        changed |= Fs::bit;
                        part += m;
                    }
                }
            }(),
            ...);
        mask |= changed;
        return double(whole) + part;
    }

    // Update data of the groups in `mask`, with source's values.
    template <class V>
    static int length([[maybe_unused]] const V& src, [[maybe_unused]] unsigned mask) {
        return (0 + ... + ((mask & Fs::bit) ? Fs::size(src) : 0));
    }
    template <class V>
    static int references([[maybe_unused]] const V& src, [[maybe_unused]] unsigned mask) {
        return (0 + ... + ((mask & Fs::bit) ? Fs::references(src) : 0));
    }
    // The cursors are worked on in locals: bytes stored through the caller's
    // cursor could alias it and make every field reload it.
    template <class V>
    static void write([[maybe_unused]] const V& src, [[maybe_unused]] unsigned mask, char** cursor, char*** fixups) {
        char* c = *cursor;
        char** f = *fixups;
        ((mask & Fs::bit ? Fs::write(src, &c, &f) : void()), ...);
        *cursor = c;
        *fixups = f;
    }
    // Reads the groups in `present`, applying those in `apply`. False at the
    // first field that would end past `end`; the fields before it keep what
    // they read.
    template <class V>
    static bool read([[maybe_unused]] V& self, const char** cursor, [[maybe_unused]] const char* end,
                     [[maybe_unused]] unsigned present, [[maybe_unused]] unsigned apply) {
        if (!*cursor || *cursor > end) return false;
        return ((!(present & Fs::bit) || Fs::read(self, cursor, end, (apply & Fs::bit) != 0)) && ...);
    }

    // The whole record: every field that is not saved-only, in table order
    // (an object's creation data).
    template <class V>
    static int recordLength([[maybe_unused]] const V& src) {
        return (0 + ... + (Fs::inRecord ? Fs::size(src) : 0));
    }
    template <class V>
    static int recordReferences([[maybe_unused]] const V& src) {
        return (0 + ... + (Fs::inRecord ? Fs::references(src) : 0));
    }
    template <class V>
    static void writeRecord([[maybe_unused]] const V& src, [[maybe_unused]] char** cursor,
                            [[maybe_unused]] char*** fixups) {
        ((Fs::inRecord ? Fs::write(src, cursor, fixups) : void()), ...);
    }
    template <class V>
    static bool readRecord([[maybe_unused]] V& self, const char** cursor, [[maybe_unused]] const char* end) {
        if (!*cursor || *cursor > end) return false;
        return ((!Fs::inRecord || Fs::read(self, cursor, end, true)) && ...);
    }

    // Save data: every field in its save encoding, in table order.
    template <class V>
    static int saveLength([[maybe_unused]] const V& src) {
        return (0 + ... + Fs::saveSize(src));
    }
    template <class V>
    static int saveReferences([[maybe_unused]] const V& src) {
        return (0 + ... + Fs::saveReferences(src));
    }
    template <class V>
    static void writeSave([[maybe_unused]] const V& src, [[maybe_unused]] char** cursor,
                          [[maybe_unused]] char*** fixups) {
        if constexpr (hasAge) {
            const SaveClock clock;
            (Fs::writeSave(src, cursor, fixups, &clock), ...);
        } else {
            (Fs::writeSave(src, cursor, fixups, nullptr), ...);
        }
    }
    // The fields after one that does not read keep their initial values.
    template <class V>
    static bool readSave([[maybe_unused]] V& self, const char** cursor, [[maybe_unused]] const char* end) {
        if (!*cursor || *cursor > end) return false;
        if constexpr (hasAge) {
            const SaveClock clock;
            return (Fs::readSave(self, cursor, end, &clock) && ...);
        } else {
            return (Fs::readSave(self, cursor, end, nullptr) && ...);
        }
    }
};

// ---- versions

template <class S>
concept HasCreation = requires {
    typename S::Object;
    typename S::Creation;
};

// The version operations of a class whose own fields are `Self::Fields`
// (a Table), over its parent's. A class whose main version writes its
// object's creation data names `Self::Object` and `Self::Creation` (a Table
// over the object). Self's constructors from received and saved data call
// readReceived and readSaved once its fields hold their initial values.
template <class Self, class Base = wire_Version>
class Version : public Base {
public:
    using Base::Base;

    wire_Version* clone() override { return new Self(self()); }

    double diff(wire_Version* other) override {
        double weight = Base::diff(other);
        if (!other) return weight;
        unsigned mask = this->groupMask();
        weight += Self::Fields::diff(self(), *static_cast<Self*>(other), mask);
        this->setGroupMask(mask);
        return weight;
    }

    int serializeLength(wire_Version* source, unsigned groups) override {
        int n = Base::serializeLength(source, groups);
        if constexpr (HasCreation<Self>)
            if (this->isMain())
                if (auto* o = creationObject()) n += Self::Creation::recordLength(*o);
        return n + Self::Fields::length(from(source), this->groupMask() | groups);
    }

    int fixupCount(wire_Version* source, unsigned groups) override {
        int n = Base::fixupCount(source, groups);
        if constexpr (HasCreation<Self>)
            if (this->isMain())
                if (auto* o = creationObject()) n += Self::Creation::recordReferences(*o);
        return n + Self::Fields::references(from(source), this->groupMask() | groups);
    }

    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override {
        if (!Base::_serializeObject(source, cursor, fixups, second)) return false;
        if constexpr (HasCreation<Self>)
            if (auto* o = creationObject()) Self::Creation::writeRecord(*o, cursor, fixups);
        return true;
    }

    bool _serializeVersion(wire_Version* source, char** cursor, char*** fixups, wire_Version* second,
                           unsigned groups) override {
        if (!Base::_serializeVersion(source, cursor, fixups, second, groups)) return false;
        Self::Fields::write(from(source), this->groupMask() | groups, cursor, fixups);
        return true;
    }

    bool unserialize(int first, const char** cursor, const char* end, unsigned apply) override {
        return Base::unserialize(first, cursor, end, apply) &&
               Self::Fields::read(self(), cursor, end, this->groupMask(), apply);
    }

    int _saveFixupCount() override { return Base::_saveFixupCount() + Self::Fields::saveReferences(self()); }
    int _saveSerializeLength() override { return Base::_saveSerializeLength() + Self::Fields::saveLength(self()); }
    bool _saveSerialize(char** cursor, char*** fixups) override {
        if (!Base::_saveSerialize(cursor, fixups)) return false;
        Self::Fields::writeSave(self(), cursor, fixups);
        return true;
    }

    // Whether the data this version was made from read within its end.
    bool readOk = true;

protected:
    // Creation data carries every group.
    void readReceived(const char** cursor, const char* end) {
        readOk = Self::Fields::read(self(), cursor, end, ~0u, ~0u);
    }
    void readSaved(const char** cursor, const char* end) { readOk = Self::Fields::readSave(self(), cursor, end); }

private:
    Self& self() { return static_cast<Self&>(*this); }
    // The world writes the object's main version's values; a version of
    // this class is only ever written from one of the same object.
    Self& from(wire_Version* source) { return source ? *static_cast<Self*>(source) : self(); }
    auto* creationObject() { return dynamic_cast<typename Self::Object*>(this->getObject()); }
};

// The end of an object's stream constructor once its own data has been
// read (`read` tells whether it did): a version of class V made from the
// same data becomes the main version. Data that does not read, the
// object's or the version's, leaves the object without a version, and the
// factory drops it.
template <class V, class O>
void finishFromStream(O* object, const char** cursor, const char* end, bool fromSave, bool makeVersion, bool read) {
    if (!read || !makeVersion || !object->isBound()) return;
    if (!fromSave) object->constructObject();
    V* version = fromSave ? new V(object, cursor, end) : new V(object, 0.0f, cursor, end);
    // A version made from a stream is the object's main version already:
    // handing over none instead lets go of one that did not read. One the
    // engine could not make is deleted as it is handed over.
    V* made = version->readOk || !version->isBound() ? version : nullptr;
    if (fromSave)
        constructSavedVersion(object, made);
    else
        constructReceivedVersion(object, made);
}

}  // namespace replica
