// Creation batches on the wire: the single, simple and compact forms of the
// bit stream for hand-made batches read back field by field with the bit
// primitives, the entry's byte form, the batch's entry rules, and a round
// trip of random batches.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tvx/effects/effect_quantisers.h"
#include "tvx/effects/effect_spawn_batch.h"
#include "tvx/framework/bit_stream.h"
#include "tvx/framework/packed_quaternion.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"

namespace {

// Builds creation batches by hand, has them written as bits or bytes, and checks what comes out.
// entry() makes the parts, EffectSpawnBatch::add gathers them, and a writer fills a byte vector.
// Fields then walks that vector with the low-level read calls instead of the batch reader, so a
// mistake made alike in writer and reader still shows. The order of the Fields calls in a test is
// the order of the fields in the stream, since each call carries on from the bit where the last
// one stopped. The last tests use the batch reader itself, on damaged input and for the round
// trip.
const Quaternion kIdentity{0, 0, 0, 1};

// Scales the four numbers to length 1: (1, 0, 0, 1) becomes about (0.707, 0, 0, 0.707). Four zeros
// would divide by zero.
Quaternion unit(float x, float y, float z, float w) {
    const float l = std::sqrt(x * x + y * y + z * z + w * w);
    return Quaternion{x / l, y / l, z / l, w / l};
}

// Goes through the setters because they keep the entry's mask. A value at its default (the origin,
// the identity, joint 0, no parent) leaves its bit clear, so the default arguments add nothing to
// the batch's unionMask.
EffectSpawnEntry entry(const vec3& p, const Quaternion& q = kIdentity, std::int32_t joint = 0,
                       qx_Model* parent = nullptr) {
    EffectSpawnEntry e;
    e.setPosition(p);
    e.setOrientation(q);
    e.setJoint(joint);
    e.setParent(parent);
    return e;
}

// A model of no type, standing as a parent.
u_RefPtr<qx_Model> newParent() {
    return u_RefPtr<qx_Model>::adopt(new qx_Model(nullptr, false, nullptr, false));
}

// Reads the stream back with the primitives, checking each field in turn.
struct Fields {
    explicit Fields(const std::vector<std::uint8_t>& bytes) : cursor(bytes.data()), end(bytes.data() + bytes.size()) {}
    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        // The bit offset is carried from call to call, so a field may start in the middle of a
        // byte. EXPECT is used because the ASSERT macros need a function that returns void; a
        // failed read is reported and the test goes on.
        EXPECT_TRUE(readBits(&cursor, &v, n, 1, false, &offset, end));
        return v;
    }
    vec3 position(const VectorQuantiser& q) {
        vec3 v{0, 0, 0};
        EXPECT_TRUE(q.read(v, &cursor, &offset, end));
        return v;
    }
    // The packed form is four bytes, fetched as 8 bits each because they need not begin at a byte
    // boundary of the stream.
    Quaternion orientation() {
        PackedQuaternion p(3);
        for (int i = 0; i < 4; ++i) p.buffer[i] = std::uint8_t(bits(8));
        p.decode();
        return p.quaternion;
    }
    std::uint32_t joint() {
        std::uint32_t v = 0;
        EXPECT_TRUE(readBitVarUint(&v, &cursor, offset, end));
        return v;
    }
    // Every bit was read and the last byte is the stream's last.
    void atEnd() { EXPECT_EQ(cursor + (offset ? 1 : 0), end); }

    const std::uint8_t* cursor;
    const std::uint8_t* end;
    // Bits already taken from the byte at cursor. When it is not 0 at the end, that byte is partly
    // used and cursor still points at it, which is why atEnd() adds one.
    int offset = 0;
};

// The value q has after packing. Comparing with this instead of with q lets the tests ask for
// 1e-6, since the loss of the packing is then on both sides.
Quaternion packed(const Quaternion& q) {
    PackedQuaternion p(3);
    p.set(q);
    return p.quaternion;
}

// Compares component by component, so q and -q count as different although they are the same
// rotation.
void expectNear(const Quaternion& a, const Quaternion& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

}  // namespace

// The mask takes 5 bits and is padded to one byte, hence the single 0. A lone entry has no count,
// and with no mask bit set no field follows either.
TEST(SpawnBatchBits, OneFreeEntryAtTheOriginCarriesOnlyTheMask) {
    EffectSpawnBatch batch;
    batch.add(entry({0, 0, 0}));
    EXPECT_EQ(batch.unionMask, 0);
    std::vector<std::uint8_t> bits;
    writeSpawnBatchBits(batch, false, bits);
    EXPECT_EQ(bits, std::vector<std::uint8_t>{0});
    EXPECT_EQ(spawnBatchNetworkLength(batch), kObjectRefBytes + 1);
    EXPECT_EQ(spawnBatchNetworkFixups(batch), 1);
}

// A lone entry is written as mask, position, joint, without a count. The parent is not in the bit
// stream: it is a second object reference in the network form, which is why the length grows by
// kObjectRefBytes and the fixups go from 1 to 2.
TEST(SpawnBatchBits, AnAttachedEntryIsFollowedByItsParent) {
    auto parent = newParent();
    EffectSpawnBatch attached, free;
    attached.add(entry({3, 0, 1}, kIdentity, 4, parent.get()));
    free.add(entry({3, 0, 1}, kIdentity, 4));
    EXPECT_EQ(attached.unionMask, EffectSpawnEntry::kParent | EffectSpawnEntry::kJoint | EffectSpawnEntry::kPosition);

    std::vector<std::uint8_t> bits;
    writeSpawnBatchBits(attached, false, bits);
    Fields f(bits);
    EXPECT_EQ(f.bits(5), attached.unionMask);
    // A single attached entry's position goes with quantiser 1.
    const vec3 p = f.position(effectQuantiser(false, 1));
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.z, 1);
    EXPECT_EQ(f.joint(), 4u);
    f.atEnd();
    EXPECT_EQ(spawnBatchNetworkLength(attached), 2 * kObjectRefBytes + int(bits.size()));
    EXPECT_EQ(spawnBatchNetworkFixups(attached), 2);
    // The same entry free: quantiser 0, and no parent after the stream.
    std::vector<std::uint8_t> freeBits;
    writeSpawnBatchBits(free, false, freeBits);
    Fields g(freeBits);
    EXPECT_EQ(g.bits(5), free.unionMask);
    EXPECT_EQ(g.position(effectQuantiser(false, 0)).x, 3);
    EXPECT_EQ(g.joint(), 4u);
    g.atEnd();
    EXPECT_EQ(spawnBatchNetworkLength(free), kObjectRefBytes + int(freeBits.size()));
    EXPECT_EQ(spawnBatchNetworkFixups(free), 1);

    // The buffer has exactly the announced length and the slots exactly the announced number of
    // fixups. The two pointer checks after the write prove that both announcements match what the
    // writer uses.
    std::vector<char> wire(size_t(spawnBatchNetworkLength(attached)));
    char* fixupSlots[2];
    char** fixups = fixupSlots;
    char* cursor = wire.data();
    writeSpawnBatchNetwork(attached, &cursor, &fixups);
    EXPECT_EQ(cursor, wire.data() + wire.size());
    EXPECT_EQ(fixups, fixupSlots + 2);
    EffectSpawnBatch back;
    const char* in = wire.data();
    ASSERT_TRUE(readSpawnBatchNetwork(back, &in, wire.data() + wire.size()));
    EXPECT_EQ(back.parent.get(), parent.get());
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(back.entries[0].joint, 4);
}

TEST(SpawnBatchBits, FreeEntriesAfterTheFirstTravelAsOffsets) {
    EffectSpawnBatch batch;
    batch.add(entry({100, 0, 0}));
    batch.add(entry({101, 0, 0}));
    // 0x08 stands for the position and 0x10 is set because there is more than one entry; it tells
    // the reader that a 6-bit count follows the mask.
    EXPECT_EQ(batch.unionMask, 0x18);
    std::vector<std::uint8_t> bits;
    writeSpawnBatchBits(batch, false, bits);
    Fields f(bits);
    EXPECT_EQ(f.bits(5), 0x18u);
    EXPECT_EQ(f.bits(6), 2u);
    EXPECT_EQ(f.position(effectQuantiser(false, 0)).x, 100);
    // The second entry travels as 101 - 100 = 1, and with quantiser 2 instead of the first entry's
    // quantiser 0.
    const vec3 offset = f.position(effectQuantiser(false, 2));
    EXPECT_EQ(offset.x, 1);
    EXPECT_EQ(offset.y, 0);
    f.atEnd();
    // b holds the 6 count bits and the two positions; below, 5 is for the mask and 7 rounds up to
    // whole bytes.
    const int b = 6 + effectQuantiser(false, 0).encodedBits({100, 0, 0}) + effectQuantiser(false, 2).encodedBits({1, 0, 0});
    EXPECT_EQ(int(bits.size()), (b + 5 + 7) / 8);
}

// With a parent and positions, each entry gives two flag bits and its position. The orientations
// that the flags announce come after the last entry, and the announced joints after those.
TEST(SpawnBatchBits, CompactFormSendsOrientationsAndJointsWhereTheyChange) {
    auto parent = newParent();
    const Quaternion a = unit(0.2f, 0.1f, 0.7f, 0.6f), b = unit(-0.5f, 0.3f, 0.1f, 0.8f);
    EffectSpawnBatch batch;
    batch.add(entry({1, 2, 3}, a, 5, parent.get()));
    batch.add(entry({2, 2, 3}, a, 5, parent.get()));
    batch.add(entry({3, -2, 3}, b, 7, parent.get()));
    ASSERT_EQ(batch.unionMask, 0x1f);
    std::vector<std::uint8_t> bits;
    writeSpawnBatchBits(batch, false, bits);
    Fields f(bits);
    EXPECT_EQ(f.bits(5), 0x1fu);
    EXPECT_EQ(f.bits(6), 3u);
    // The second entry repeats orientation a and joint 5 of the first, so its flags are 0. The
    // first entry has nothing before it to repeat and sends both; the third changes both.
    const std::uint32_t orientationFlags[3] = {1, 0, 1}, jointFlags[3] = {1, 0, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.bits(1), orientationFlags[i]) << i;
        EXPECT_EQ(f.bits(1), jointFlags[i]) << i;
        EXPECT_EQ(f.position(effectQuantiser(false, 3)).x, float(i + 1)) << i;
    }
    expectNear(f.orientation(), packed(a), 1e-6f);
    expectNear(f.orientation(), packed(b), 1e-6f);
    EXPECT_EQ(f.joint(), 5u);
    EXPECT_EQ(f.joint(), 7u);
    f.atEnd();
}

// Without the position bit there are no change flags: orientation and joint stand together for
// each entry, even when the second repeats the first. The mask 0x17 is 0x1f less the position's
// 0x08.
TEST(SpawnBatchBits, WithoutPositionsEveryOrientationAndJointGoesInFull) {
    auto parent = newParent();
    const Quaternion a = unit(0.2f, 0.1f, 0.7f, 0.6f), b = unit(-0.5f, 0.3f, 0.1f, 0.8f);
    EffectSpawnBatch attached;
    attached.add(entry({0, 0, 0}, a, 5, parent.get()));
    attached.add(entry({0, 0, 0}, a, 5, parent.get()));
    attached.add(entry({0, 0, 0}, b, 7, parent.get()));
    std::vector<std::uint8_t> bits;
    writeSpawnBatchBits(attached, false, bits);
    Fields f(bits);
    EXPECT_EQ(f.bits(5), 0x17u);
    EXPECT_EQ(f.bits(6), 3u);
    for (const auto& [q, j] : {std::pair{a, 5u}, std::pair{a, 5u}, std::pair{b, 7u}}) {
        expectNear(f.orientation(), packed(q), 1e-6f);
        EXPECT_EQ(f.joint(), j);
    }
    f.atEnd();

    // An identity among them is sent in full as well.
    EffectSpawnBatch free;
    free.add(entry({0, 0, 0}, a));
    free.add(entry({0, 0, 0}, kIdentity));
    // bits still holds the first stream here. Reading from the first byte and ending at the last
    // only works because the writer replaces the contents instead of appending.
    writeSpawnBatchBits(free, false, bits);
    Fields g(bits);
    EXPECT_EQ(g.bits(5), 0x14u);
    EXPECT_EQ(g.bits(6), 2u);
    expectNear(g.orientation(), packed(a), 1e-6f);
    expectNear(g.orientation(), packed(kIdentity), 1e-6f);
    g.atEnd();
}

// The first entry settles the parent for the batch. One with another parent, or with none, is
// dropped and leaves entries and unionMask as they were.
TEST(SpawnBatch, AddKeepsOneParentAndAtMost63Entries) {
    auto a = newParent(), b = newParent();
    EffectSpawnBatch batch;
    batch.add(entry({1, 0, 0}, kIdentity, 0, a.get()));
    batch.add(entry({2, 0, 0}, kIdentity, 0, b.get()));
    batch.add(entry({3, 0, 0}));
    EXPECT_EQ(batch.entries.size(), 1u);
    EXPECT_EQ(batch.unionMask, EffectSpawnEntry::kParent | EffectSpawnEntry::kPosition);
    // Offers 69 more entries to a batch that holds one; 62 are taken. 63 is the highest number the
    // 6-bit count can carry. The joint 3 adds its bit to the mask and the second entry adds 0x10,
    // giving 0x1b.
    for (int i = 1; i < 70; ++i) batch.add(entry({float(i), 0, 0}, kIdentity, 3, a.get()));
    EXPECT_EQ(batch.entries.size(), 63u);
    EXPECT_EQ(batch.unionMask, 0x1b);
}

TEST(SpawnEntry, ByteFormKeepsEveryFieldAndRefusesEveryCut) {
    auto parent = newParent();
    const EffectSpawnEntry e = entry({1.5f, -2, 1e9f}, unit(1, 2, 3, 4), 300, parent.get());
    EXPECT_EQ(e.mask, 0x0f);
    std::vector<char> bytes(size_t(e.byteLength()));
    // One slot is enough, as the parent is the one object reference an entry holds.
    char* fixupSlot[1];
    char** fixups = fixupSlot;
    char* cursor = bytes.data();
    e.writeBytes(&cursor, &fixups);
    ASSERT_EQ(cursor, bytes.data() + bytes.size());
    // Joint 300 is too big for a single byte, and the form comes out two bytes longer than its
    // fixed part.
    EXPECT_EQ(bytes.size(), size_t(EffectSpawnEntry::kFixedBytes + 2));

    EffectSpawnEntry back;
    const char* in = bytes.data();
    ASSERT_TRUE(back.readBytes(&in, bytes.data() + bytes.size()));
    EXPECT_EQ(back.mask, e.mask);
    EXPECT_EQ(back.position.z, 1e9f);
    EXPECT_EQ(back.orientation.w, e.orientation.w);
    EXPECT_EQ(back.joint, 300);
    EXPECT_EQ(back.parent.get(), parent.get());
    // Tries each shorter length from 0 up to one byte less than the whole, so a read that checks
    // its bounds late is caught at whichever field it happens.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        EffectSpawnEntry partial;
        const char* c = bytes.data();
        EXPECT_FALSE(partial.readBytes(&c, bytes.data() + cut)) << cut;
    }
}

TEST(SpawnBatchBits, DamagedStreamsAreRefused) {
    // A compact form cut anywhere, and a count of 0.
    EffectSpawnBatch batch;
    batch.add(entry({1, 2, 3}, unit(1, 0, 0, 1), 9));
    batch.add(entry({4, 5, 6}, unit(0, 1, 0, 1), 2));
    std::vector<std::uint8_t> bits;
    writeSpawnBatchBits(batch, true, bits);
    for (size_t cut = 0; cut < bits.size(); ++cut) {
        EffectSpawnBatch back;
        const std::uint8_t* c = bits.data();
        EXPECT_FALSE(readSpawnBatchBits(back, true, &c, bits.data() + cut)) << cut;
        // A refused read must leave the caller's cursor at the start of the stream, not at the
        // place where the data ran out.
        EXPECT_EQ(c, bits.data());
    }
    // The low five bits of 0x10 are the mask with only the more-than-one bit set; the six bits
    // after them are the count, 0. The stream is long enough, so it is the count that gets it
    // refused.
    const std::uint8_t zeroCount[2] = {0x10, 0};
    EffectSpawnBatch back;
    const std::uint8_t* c = zeroCount;
    EXPECT_FALSE(readSpawnBatchBits(back, false, &c, zeroCount + 2));
}

TEST(SpawnBatchBits, RandomBatchesComeBackAsSent) {
    // A fixed seed, so a failing round number can be reproduced. The order of the rng() calls
    // below is part of that: changing it changes the batches that follow.
    std::mt19937 rng(49);
    auto parent = newParent();
    const Quaternion orientations[] = {kIdentity, unit(0.3f, 0.1f, 0.9f, 0.2f), unit(-0.6f, 0.5f, 0.1f, 0.3f),
                                       unit(0, 0, 1, 1)};
    for (int round = 0; round < 10000; ++round) {
        const bool eighths = rng() & 1;
        const bool attached = rng() % 3 == 0;
        const int count = 1 + int(rng() % 63);
        const float grid = eighths ? 0.125f : 1.0f;
        // Small, medium and far ranges, and some positions at the origin.
        const int spread[] = {0, 4, 200, 40000};
        const int s = spread[rng() % 4];
        EffectSpawnBatch batch;
        for (int i = 0; i < count; ++i) {
            vec3 p{0, 0, 0};
            if (s) {
                // Gives whole steps from -s to s times the grid. With s = 4, the remainder by 9 is
                // 0 to 8, less 4 is -4 to 4, and in eighths that is -0.5 to 0.5. The cast to int
                // comes before the subtraction because rng() is unsigned and would wrap below
                // zero.
                auto coordinate = [&] { return float(int(rng() % (2 * s + 1)) - s) * grid; };
                p = vec3{coordinate(), coordinate(), coordinate()};
            }
            const Quaternion q = orientations[rng() % 4];
            // Joint 0 is made frequent on purpose of the mask: it is the default, so batches with
            // and without the joint bit, and runs of equal joints, both turn up.
            const std::int32_t joint = rng() % 4 == 0 ? 0 : std::int32_t(rng() % 300);
            batch.add(entry(p, q, joint, attached ? parent.get() : nullptr));
        }
        std::vector<std::uint8_t> bits;
        writeSpawnBatchBits(batch, eighths, bits);
        EffectSpawnBatch back;
        const std::uint8_t* c = bits.data();
        ASSERT_TRUE(readSpawnBatchBits(back, eighths, &c, bits.data() + bits.size())) << round;
        ASSERT_EQ(c, bits.data() + bits.size()) << round;
        ASSERT_EQ(back.entries.size(), batch.entries.size()) << round;
        for (size_t i = 0; i < batch.entries.size(); ++i) {
            const EffectSpawnEntry& a = batch.entries[i];
            const EffectSpawnEntry& b = back.entries[i];
            ASSERT_EQ(b.joint, a.joint) << round << " " << i;
            // Offsets from a far first position need not be exact.
            const float tolerance = s == 40000 && !attached && i > 0 ? 0.01f : 0.0f;
            ASSERT_NEAR(b.position.x, a.position.x, tolerance) << round << " " << i;
            ASSERT_NEAR(b.position.y, a.position.y, tolerance) << round << " " << i;
            ASSERT_NEAR(b.position.z, a.position.z, tolerance) << round << " " << i;
            // If no entry of the batch has an orientation, none is sent and the reader must give
            // the exact identity. Otherwise even an identity entry is covered by the batch's
            // orientation bit and is compared after packing.
            if (isIdentity(a.orientation) && !(batch.unionMask & EffectSpawnEntry::kOrientation))
                ASSERT_TRUE(isIdentity(b.orientation));
            else
                expectNear(b.orientation, packed(a.orientation), 1e-6f);
        }
    }
}
