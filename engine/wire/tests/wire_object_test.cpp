/*
 * These tests drive single objects and versions directly, with no world around them. Held and
 * Versions keep the reference counts right, so a test can read an object after destroy() or keep a
 * version that has stopped being the main one. The object tests cover state flags, observer
 * restrictions and saved bytes. The version tests follow one path: change fields, compute or set
 * the groups, serialize, then check the image byte by byte and read it back. A serialized image is
 * cached in its version, so a test that changes fields calls cleanup() before it serializes again.
 */
#include <gtest/gtest.h>

#include "engine/wire/tests/wire_world_doubles.h"

using namespace wire_test;

namespace {

// Holds a new object for the test (the first ref takes over the
// construction count).
struct Held {
    explicit Held(Thing* t) : thing(t) { t->ref(); }
    ~Held() { thing->deref(); }
    Thing* operator->() const { return thing; }
    Thing* thing;
};

// Keeps one reference to a version for the scope. On a main version this makes it shared, which is
// what makes lock() swap in a clone; on a clone it keeps the clone alive for the test.
struct Versions {
    explicit Versions(wire_Version* v) : version(v) { v->ref(); }
    ~Versions() { version->deref(); }
    wire_Version* version;
};

// Made-up addresses that serve as two distinct identities. Nothing lives there, so tests may store
// and compare these pointers but must not call through them.
FakeObserver* const kA = reinterpret_cast<FakeObserver*>(0x1000);
FakeObserver* const kB = reinterpret_cast<FakeObserver*>(0x2000);

}  // namespace

// The main version is present from the start because Thing's constructor calls constructVersion.
TEST(WireObject, NewObjectState) {
    Held t(new Thing);
    EXPECT_TRUE(t->isAutoIsolate());
    EXPECT_TRUE(t->isChanged());
    EXPECT_FALSE(t->shouldAge());
    EXPECT_FALSE(t->isDestroyed());
    EXPECT_FALSE(t->isDead());
    EXPECT_TRUE(t->isLocal());
    EXPECT_TRUE(t->isValidFor(kA));
    EXPECT_TRUE(t->isValid(kB));
    ASSERT_NE(t->getMainVersion(), nullptr);
    EXPECT_TRUE(t->getMainVersion()->isMain());
    EXPECT_EQ(t->getMainVersion()->getObject(), t.thing);
    // destroy() marks the object and frees nothing here: the reference in Held keeps it readable
    // for the two checks that follow.
    t->destroy();
    EXPECT_TRUE(t->isDead());
    EXPECT_FALSE(t->isValid(kA));
}

TEST(WireObject, ConstructionEndsBornUnlessSomebodyKeptAReference) {
    Thing* t = new Thing;
    EXPECT_STREQ(t->stateName(), "born");
    EXPECT_EQ(t->refs(), 1);
    // The count is already 1 and this ref() takes that one over instead of adding to it, so a
    // single deref() brings it to zero.
    t->ref();
    t->deref();  // the only reference: deleted
    // Finalize released the main version; nothing leaks (checked by ASan).
}

// Each row sets one restriction and states who may then receive the object: a valid observer shuts
// out the others, an invalid observer shuts out just itself, and non-synchronized shuts out both.
TEST(WireObject, RestrictionRules) {
    struct Case {
        const char* what;
        void (*set)(wire_Object&);
        bool validA, validB;
    } cases[] = {
        {"none", [](wire_Object&) {}, true, true},
        {"non-synchronized", [](wire_Object& o) { o.setNonSynchronized(); }, false, false},
        {"invalid A", [](wire_Object& o) { o.setInvalidObserver(kA); }, false, true},
        {"valid A", [](wire_Object& o) { o.setValidObserver(kA); }, true, false},
    };
    for (const Case& c : cases) {
        // A fresh object for each row, because a restriction and the owner set below would carry
        // over into the next one.
        Held t(new Thing);
        c.set(*t.thing);
        EXPECT_EQ(t->isValidFor(kA), c.validA) << c.what;
        EXPECT_EQ(t->isValidFor(kB), c.validB) << c.what;
        // A remote object is never replicated from here.
        t->setOwner(kB);
        // isValid weighs ownership as well as restriction: in the "none" row both observers passed
        // isValidFor above, and both are refused here once the object has an owner.
        EXPECT_FALSE(t->isValid(kA)) << c.what;
        EXPECT_FALSE(t->isValid(kB)) << c.what;
    }
    Held t(new Thing);
    t->setNonSynchronized();
    EXPECT_TRUE(t->isNonSynchronized());
    EXPECT_EQ(t->getValidObserver(), nullptr);
    // Setting a valid observer replaces the non-synchronized state, so this restriction is not
    // final.
    t->setValidObserver(kA);
    EXPECT_EQ(t->getValidObserver(), kA);
    Held other(new Thing);
    other->setInvalidObserver(kB);
    t->copyValidObserver(*other.thing);  // already restricted: unchanged
    EXPECT_EQ(t->getValidObserver(), kA);
    // An unrestricted object does take the copy, mode included: kB stays the excluded observer and
    // kA is still let through.
    Held fresh(new Thing);
    fresh->copyValidObserver(*other.thing);
    EXPECT_FALSE(fresh->isValidFor(kB));
    EXPECT_TRUE(fresh->isValidFor(kA));
}

// The deletion priority is 1000 minus the creation priority: 100 gives 900 and 50 gives 950. What
// is created late is therefore deleted early.
TEST(WireObject, DeletionPriorityFollowsCreationPriority) {
    // Overrides just getType, so the values checked on it are the base class defaults.
    struct Plain : wire_Object {
        int getType() override { return 1; }
    };
    // Never given a version: still under construction, so its construction
    // reference is the creator's.
    Plain* p = new Plain;
    EXPECT_FLOAT_EQ(p->diffNew(), 100.0f);
    EXPECT_FLOAT_EQ(p->diffDelete(), 900.0f);
    EXPECT_STREQ(p->getName(), "wire_Object");
    // With no main version there is nothing to clone, and the result is null.
    EXPECT_EQ(p->cloneMainVersion(), nullptr);
    EXPECT_FLOAT_EQ(p->getRelevance(kA, 1), 1.0f);
    p->deref();
    // Thing overrides diffNew alone, so 950 shows that the base diffDelete works from the
    // overridden value.
    Held t(new Thing(50.0f));
    EXPECT_FLOAT_EQ(t->diffDelete(), 950.0f);
}

TEST(WireObject, SavedFlagsRoundTrip) {
    // Writer and reader in one: bytes come back in the order they were written, and the observer
    // pointer is handed back as it was given.
    struct Recorder : wire_SaveWriter, wire_SaveReader {
        void writeObserverPointer(wire_WorldObserver* o) override { observer = o; }
        void writeByte(uint8_t v) override { bytes.push_back(v); }
        bool readObserverPointer(wire_WorldObserver*& o) override {
            o = observer;
            return true;
        }
        bool readByte(uint8_t& v) override {
            // An empty queue reports failure, which is how the last check of this test plays a
            // truncated record.
            if (bytes.empty()) return false;
            v = bytes.front();
            bytes.erase(bytes.begin());
            return true;
        }
        wire_WorldObserver* observer = nullptr;
        std::vector<uint8_t> bytes;
    };
    Held t(new Thing);
    t->setInvalidObserver(kA);
    t->shouldAge(true);
    t->destroy();
    Recorder r;
    t->postSave(r);
    // Aging is 1, auto-isolate 2, invalid-observer mode 4 and destroyed 8. The 2 is present
    // without being set here, because a new object starts with auto-isolate on.
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{1 | 2 | 4 | 8}));
    Held u(new Thing);
    // Cleared first, so that finding it set after the load proves that it came from the record.
    u->clearAutoIsolate();
    // Phase 2 succeeds without touching the reader; the byte is still queued for phase 1 below.
    EXPECT_TRUE(u->postLoad(r, 2));  // other phases read nothing
    EXPECT_EQ(r.bytes.size(), 1u);
    EXPECT_TRUE(u->postLoad(r, 1));
    EXPECT_EQ(u->getRestrictionObserver(), kA);
    EXPECT_TRUE(u->isInvalidObserverMode());
    EXPECT_TRUE(u->shouldAge());
    EXPECT_TRUE(u->isAutoIsolate());
    EXPECT_TRUE(u->isDestroyed());
    // A record cut short fails the load.
    EXPECT_FALSE(u->postLoad(r, 1));
}

TEST(WireVersion, LockSwapsInACloneOnlyWhenTheMainVersionIsShared) {
    Held t(new Thing);
    wire_Version* main = t->getMainVersion();
    // Cleared so that the isChanged() check further down shows the mark was set by lock() and
    // unlock(), not left from construction.
    t->clearChanged();
    t->lock();
    t->unlock();
    EXPECT_EQ(t->getMainVersion(), main);
    EXPECT_TRUE(t->isChanged());

    Versions held(main);  // an observer holds the version
    // Written before lock(), so the value 3 ends up both in the held version and in the clone made
    // from it.
    t->state()->position = 3;
    t->lock();
    EXPECT_NE(t->getMainVersion(), main);
    EXPECT_EQ(t->state()->position, 3);
    // This write reaches the clone alone. The held version must still read 3, otherwise an
    // observer's copy would change under it.
    t->state()->position = 9;
    t->unlock();
    EXPECT_EQ(static_cast<ThingVersion*>(main)->position, 3);
    EXPECT_FALSE(main->isMain());
    // A version that has been replaced is no longer main but still knows its object.
    EXPECT_EQ(main->getObject(), t.thing);
    // A remote object is never isolated.
    Held r(new Thing);
    r->setOwner(kA);
    // Makes the version shared, so that remote ownership is the one thing left that can stop
    // isolate() from swapping it.
    Versions rh(r->getMainVersion());
    wire_Version* rm = r->getMainVersion();
    r->isolate();
    EXPECT_EQ(r->getMainVersion(), rm);
}

TEST(WireVersion, DifferenceIsCappedAndZeroForTheMainVersion) {
    Held t(new Thing);
    Versions old(t->cloneMainVersion());
    auto* o = static_cast<ThingVersion*>(old.version);
    EXPECT_FALSE(o->isMain());
    // The clone keeps position 0, so the raw distance of 5000 has to be cut down to the cap.
    t->state()->position = 5000;
    o->computeDifference();
    EXPECT_FLOAT_EQ(o->getDifference(), wire_Version::kMaxDifference);
    EXPECT_EQ(o->getGroups(), kPosition);
    t->state()->position = 2;
    o->computeDifference();
    // The distance is |2 - 0| for position plus |100 - 100| for health.
    EXPECT_FLOAT_EQ(o->getDifference(), 2.0f);
    // The main version has nothing newer to differ from: its difference is 0, yet it reports every
    // group, because its image is creation data.
    t->state()->computeDifference();
    EXPECT_FLOAT_EQ(t->state()->getDifference(), 0.0f);
    EXPECT_EQ(t->state()->getGroups(), wire_Version::kAllGroups);
}

TEST(WireVersion, ImagesCarryGroupsAndObjectReferences) {
    Held target(new Thing);
    Held t(new Thing);
    t->state()->target = target.thing;
    // Signed folding doubles 64 to 128, which needs two varint bytes; 63 would still fit in one.
    t->state()->health = 64;  // signed varint 80 01

    // The main version's image is the creation data: every field.
    ASSERT_TRUE(t->state()->serialize(nullptr, 0));
    ThingVersion* m = t->state();
    // One byte for position 0, two for health 64 and four for the object reference. No group mask
    // precedes them in a main version's image.
    ASSERT_EQ(m->getImageLength(), 1 + 2 + 4);
    const uint8_t* img = m->getImage();
    EXPECT_EQ(img[0], 0x00);
    EXPECT_EQ(img[1], 0x80);
    EXPECT_EQ(img[2], 0x01);
    ASSERT_NE(m->getFixups(), nullptr);
    // The fixup list starts with its count, followed by the offset of each reference: one entry,
    // at offset 3, after the position and health bytes.
    EXPECT_EQ(m->getFixups()[0], 1);
    EXPECT_EQ(m->getFixups()[1], 3);
    EXPECT_EQ(m->getBase(), m);
    const uint8_t* p = img + 3;
    wire_Object* ref = nullptr;
    ASSERT_TRUE(wire_readObjectRef(&p, img + m->getImageLength(), ref));
    EXPECT_EQ(ref, target.thing);
    // The cached image is reused.
    const uint8_t* cached = m->getImage();
    // Same arguments and no cleanup() in between, so the image pointer must not move.
    EXPECT_TRUE(m->serialize(nullptr, 0));
    EXPECT_EQ(m->getImage(), cached);

    // An update: the group mask, then the fields of its groups.
    Versions upd(t->cloneMainVersion());
    auto* u = static_cast<ThingVersion*>(upd.version);
    // Set by hand instead of through computeDifference(), so the test decides which groups the
    // update carries.
    u->setGroups(kHealth);
    ASSERT_TRUE(u->serialize(nullptr, 0));
    EXPECT_FALSE(u->isExtendedImage());
    // The mask byte 02, then 80 01 for health. Without a reference in the image there is no fixup
    // list at all.
    EXPECT_EQ(u->getImageLength(), 3);
    EXPECT_EQ(u->getFixups(), nullptr);
    EXPECT_EQ(u->getImage()[0], kHealth);
    EXPECT_EQ(t->peekUpdateGroups(u->getImage(), u->getImage() + 3), kHealth);
    // Requested groups beyond its own rebuild the image, extended.
    ASSERT_TRUE(u->serialize(nullptr, kTarget));
    EXPECT_TRUE(u->isExtendedImage());
    // The mask is now 2 | 4 = 6. The image is 06, 80 01 and four reference bytes, which puts the
    // reference at offset 3 again.
    EXPECT_EQ(u->getImage()[0], kHealth | kTarget);
    ASSERT_NE(u->getFixups(), nullptr);
    EXPECT_EQ(u->getFixups()[1], 3);

    // Reading it back into a version of the same object.
    Versions in(t->cloneMainVersion());
    auto* r = static_cast<ThingVersion*>(in.version);
    // The clone already holds 64 and the target. Both are wiped so that the checks below can pass
    // only through unserialize().
    r->health = 0;
    r->target = nullptr;
    const uint8_t* c = u->getImage();
    ASSERT_TRUE(r->unserialize(0, &c, c + u->getImageLength(), kAllThree));
    EXPECT_EQ(c, u->getImage() + u->getImageLength());
    EXPECT_EQ(r->health, 64);
    EXPECT_EQ(r->target, target.thing);
    // Cut short: refused, and the mask reader gives 0 past the end.
    c = u->getImage();
    // Five of the seven bytes cover the mask, the health and half of the reference, so the
    // reference read is the one that fails.
    EXPECT_FALSE(r->unserialize(0, &c, c + 5, kAllThree));
    // The high bit says that another byte follows, and none does.
    static const uint8_t cut[] = {0x80};
    EXPECT_EQ(t->peekUpdateGroups(cut, cut + 1), 0u);

    // Drops the cached image and base and sets the difference back to -1.
    u->cleanup();
    EXPECT_EQ(u->getImage(), nullptr);
    EXPECT_EQ(u->getBase(), nullptr);
    EXPECT_FLOAT_EQ(u->getDifference(), -1.0f);
}

TEST(WireVersion, ReferenceToAnObjectThatIsGoneReadsAsNull) {
    uint8_t image[4];
    {
        // The target lives only inside this block; the image bytes that refer to it do not keep it
        // alive.
        Held target(new Thing);
        uint8_t* w = image;
        uint8_t* slots[1];
        wire_FixupCursor fix = slots;
        wire_writeObjectRef(&w, &fix, target.thing);
        // Writing one reference uses up one fixup slot, and the slot holds the address where the
        // reference starts in the image.
        EXPECT_EQ(fix, slots + 1);
        EXPECT_EQ(slots[0], image);
    }
    const uint8_t* p = image;
    // Starts as a non-null dummy, so a null result must have been stored by the read.
    wire_Object* ref = reinterpret_cast<wire_Object*>(1);
    // A vanished target is not an error: the read succeeds and yields null. Failure is kept for
    // input that is too short, such as the 3 bytes below.
    ASSERT_TRUE(wire_readObjectRef(&p, image + 4, ref));
    EXPECT_EQ(ref, nullptr);
    p = image;
    EXPECT_FALSE(wire_readObjectRef(&p, image + 3, ref));
}

TEST(WireVersion, ImageLongerThanItsLengthFieldIsRefused) {
    Held t(new Thing);
    Versions v(t->cloneMainVersion());
    auto* u = static_cast<ThingVersion*>(v.version);
    u->setGroups(kPosition);
    // One mask byte, one byte for position 0 and 65,535 of padding, two more than the length field
    // can hold.
    u->padding = 0xFFFF;  // with mask and field: 65,537 bytes
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(u->serialize(nullptr, 0));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("refused"), std::string::npos);
    // A refusal leaves no partial image behind.
    EXPECT_EQ(u->getImage(), nullptr);
    // Two bytes less lands exactly on 65,535, the largest length accepted.
    u->padding = 0xFFFF - 2;
    EXPECT_TRUE(u->serialize(nullptr, 0));
    EXPECT_EQ(u->getImageLength(), 0xFFFF);
}

// Short images live in the version and long ones on the heap: across that
// boundary, and when one follows another in the same version, an image
// holds exactly what was written, with unwritten bytes zero.
TEST(WireVersion, ImagesOfEveryLengthHoldWhatWasWritten) {
    Held t(new Thing);
    Versions v(t->cloneMainVersion());
    auto* u = static_cast<ThingVersion*>(v.version);
    // Image lengths are padding + 2, then padding + 4 once extended, so 21 to 24 give 23 to 26 and
    // then 25 to 28. The closing 2 and 22 come after 300 to check that a short image can follow a
    // long one.
    for (int padding : {0, 1, 21, 22, 23, 24, 40, 300, 2, 22}) {
        // A long image first leaves non-zero bytes behind.
        u->cleanup();
        u->padding = 0;
        u->position = -123456789;
        u->health = -987654;
        u->setGroups(kPosition | kHealth);
        ASSERT_TRUE(u->serialize(nullptr, 0));
        // Without this the next serialize() could hand back the cached image with the old field
        // values.
        u->cleanup();

        u->position = 5;  // signed varint 0A
        u->health = 100;  // signed varint C8 01
        u->padding = padding;
        u->setGroups(kPosition);
        ASSERT_TRUE(u->serialize(nullptr, 0)) << padding;
        std::vector<uint8_t> expected = {kPosition, 0x0A};
        // resize() appends zeros, matching the padding, which the writer skips without storing
        // anything.
        expected.resize(expected.size() + size_t(padding));
        ASSERT_EQ(u->getImageLength(), expected.size()) << padding;
        EXPECT_EQ(std::vector<uint8_t>(u->getImage(), u->getImage() + u->getImageLength()), expected) << padding;
        // Extended by two bytes: rebuilt in place of the first.
        ASSERT_TRUE(u->serialize(nullptr, kHealth));
        // The mask becomes 1 | 2 = 3 and the health bytes go between position and padding, so the
        // padding moves two bytes along.
        expected = {kPosition | kHealth, 0x0A, 0xC8, 0x01};
        expected.resize(expected.size() + size_t(padding));
        ASSERT_EQ(u->getImageLength(), expected.size()) << padding;
        EXPECT_EQ(std::vector<uint8_t>(u->getImage(), u->getImage() + u->getImageLength()), expected) << padding;
    }
    u->cleanup();
    EXPECT_EQ(u->getImage(), nullptr);
}

// The object's own save part supplies the two bytes here; ThingVersion adds no save data.
TEST(WireVersion, SaveImageOfTheMainVersionIncludesTheObjectPart) {
    struct SavedThing : Thing {
        int _saveSerializeLength() override { return 2; }
        int _saveFixupCount() override { return 0; }
        bool _saveSerialize(uint8_t** c, wire_FixupCursor*) override {
            *(*c)++ = 0xAA;
            *(*c)++ = 0xBB;
            return true;
        }
    };
    auto* s = new SavedThing;
    s->ref();
    // Narrowed on purpose, so that kAllGroups below shows buildSaveImage() set the groups itself.
    s->state()->setGroups(kHealth);
    ASSERT_TRUE(s->state()->buildSaveImage());
    EXPECT_EQ(s->state()->getGroups(), wire_Version::kAllGroups);
    EXPECT_EQ(s->state()->getImageLength(), 2);
    EXPECT_EQ(s->state()->getImage()[0], 0xAA);
    EXPECT_TRUE(s->state()->isExtendedImage());
    // The next image for a peer is built afresh.
    ASSERT_TRUE(s->state()->serialize(nullptr, 0));
    // The ordinary creation data again: 1 byte for position 0, 2 for health 100 and 4 for the
    // reference, which takes its space even when null.
    EXPECT_EQ(s->state()->getImageLength(), 7);
    EXPECT_FALSE(s->state()->isExtendedImage());
    s->deref();
}

TEST(WireObject, EachSavedFlagHasItsOwnBit) {
    // One flag at a time, so that two flags trading bits cannot pass.
    struct Bytes : wire_SaveWriter, wire_SaveReader {
        void writeObserverPointer(wire_WorldObserver* o) override { observer = o; }
        void writeByte(uint8_t v) override { byte = v; }
        bool readObserverPointer(wire_WorldObserver*& o) override {
            o = observer;
            return true;
        }
        bool readByte(uint8_t& v) override {
            v = byte;
            return true;
        }
        wire_WorldObserver* observer = nullptr;
        // Starts at 0xFF, so the "none" row's 0 must really have been written.
        uint8_t byte = 0xFF;
    };
    // A row's setter runs on a new object, where auto-isolate is already on. The other rows clear
    // it first so that their byte holds a single bit.
    struct Case {
        const char* what;
        void (*set)(wire_Object&);
        uint8_t byte;
        bool aging, autoIsolate, invalidMode, destroyed;
    } cases[] = {
        {"none", [](wire_Object& o) { o.clearAutoIsolate(); }, 0, false, false, false, false},
        {"aging", [](wire_Object& o) { o.clearAutoIsolate(), o.shouldAge(true); }, 1, true, false, false, false},
        {"auto-isolate", [](wire_Object&) {}, 2, false, true, false, false},
        {"invalid observer", [](wire_Object& o) { o.clearAutoIsolate(), o.setInvalidObserver(kB); }, 4, false, false,
         true, false},
        {"destroyed", [](wire_Object& o) { o.clearAutoIsolate(), o.destroy(); }, 8, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Held saved(new Thing);
        c.set(*saved.thing);
        Bytes b;
        saved->postSave(b);
        EXPECT_EQ(b.byte, c.byte);
        // Loaded over an object whose flags are the opposite where they can be.
        Held loaded(new Thing);
        loaded->shouldAge(!c.aging);
        // Where the record has the flag off, the new object's default of on is already the
        // opposite.
        if (c.autoIsolate) loaded->clearAutoIsolate();
        ASSERT_TRUE(loaded->postLoad(b, 1));
        EXPECT_EQ(loaded->shouldAge(), c.aging);
        EXPECT_EQ(loaded->isAutoIsolate(), c.autoIsolate);
        EXPECT_EQ(loaded->isInvalidObserverMode(), c.invalidMode);
        EXPECT_EQ(loaded->isDestroyed(), c.destroyed);
        // The observer pointer comes back in the one row that set a restriction and is null in the
        // others.
        EXPECT_EQ(loaded->getRestrictionObserver(), c.invalidMode ? kB : nullptr);
    }
}
