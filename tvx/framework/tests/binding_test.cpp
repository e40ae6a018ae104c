// The bindings of the world, objects, versions and factories to the engine's
// replicated world, through the engine's own exports and callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <string>

#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/record_checks.h"
#include "tvx/framework/wire_bytes.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

// A constructed world that goes through its destroy steps and is released
// at the end of the test.
struct WorldScope {
    WorldScope() : world(new TestWorld(&log)) {
        u_Refcount_ref(world->engine);
        ok = wire_World_construct(world->world());
    }
    ~WorldScope() {
        if (world) release();
    }
    void release() {
        wire_World_destroy(world->world());
        u_Refcount_deref(world->engine);
        world = nullptr;
    }
    std::vector<std::string> log;
    TestWorld* world;
    bool ok = false;
};

// A probe given to the world, held by the test.
u_RefPtr<Probe> newProbe(wire_World* world, const std::string& kind, int count, const std::string& label) {
    u_RefPtr<Probe> p = u_RefPtr<Probe>::adopt(new Probe(kind));
    p->state()->count = count;
    p->state()->label = label;
    world->giveObject(p);
    wire_World_commitAddDel(world->world());
    return p;
}

void destroyAll(std::vector<u_RefPtr<Probe>>& probes, wire_World* world) {
    for (auto& p : probes) p->destroy();
    probes.clear();
    wire_World_delDeadObjects(world->world());
    wire_World_commitAddDel(world->world());
}

}  // namespace

TEST(WorldBinding, ConstructionAndDestructionStepsRunInOrderAndTheGameObjectGoesOnce) {
    WorldScope scope;
    ASSERT_TRUE(scope.ok);
    scope.release();
    EXPECT_EQ(scope.log, (std::vector<std::string>{"preConstruct", "postConstruct", "preDestroy", "postDestroy",
                                                   "dumpObjects", "destroyed"}));
}

TEST(WorldBinding, ObjectAddedHoldsOneReferenceForTheCallOnly) {
    WorldScope scope;
    ASSERT_TRUE(scope.ok);
    u_RefPtr<Probe> p = u_RefPtr<Probe>::adopt(new Probe("a"));
    int before = u_Refcount_refs(p->engine);
    scope.world->giveObject(p);
    wire_World_commitAddDel(scope.world->world());
    EXPECT_EQ(scope.world->refsHeldByTheCall, 1);
    EXPECT_EQ(u_Refcount_refs(p->engine), before + 1);  // the world's own
    std::vector<u_RefPtr<Probe>> probes{p};
    p.reset();
    destroyAll(probes, scope.world);
}

TEST(WorldBinding, LookupsGiveNullWhereTheEngineHasNothing) {
    WorldScope scope;
    ASSERT_TRUE(scope.ok);
    EXPECT_EQ(scope.world->getObserver(12345), nullptr);
    EXPECT_EQ(scope.world->getObject(wire_World_objectsEnd(scope.world->world())), nullptr);
    wire_AddressRecord nowhere{"tvxprobe", "x", "local", "*:1", nullptr, nullptr, nullptr};
    EXPECT_FALSE(scope.world->accept(nowhere));  // no transports: nothing pending
}

// serializeLength minus its base equals what the writers write, and
// fixupCount the references they note, for the main version (creation data
// and all groups) and for snapshots with any mask and forced groups.
TEST(VersionContract, LengthAndFixupCountMatchWhatIsWritten) {
    WorldScope scope;
    ASSERT_TRUE(scope.ok);
    std::vector<u_RefPtr<Probe>> probes{newProbe(scope.world, "target", 1, "t"),
                                        newProbe(scope.world, "source", -300, "a label")};
    probes[1]->state()->target = probes[0].get();
    struct Case {
        unsigned mask, forced;
    };
    const Case cases[] = {{0, 0}, {kProbeCount, 0}, {kProbeLabel, kProbeTarget}, {7, 0}, {0, 7}, {kProbeTarget, 0}};
    ProbeVersion* main = probes[1]->state();
    for (const Case& c : cases) {
        for (bool snapshot : {false, true}) {
            u_RefPtr<ProbeVersion> owner;
            ProbeVersion* v = main;
            if (snapshot) {
                owner = u_RefPtr<ProbeVersion>::adopt(static_cast<ProbeVersion*>(main->clone()));
                v = owner.get();
            }
            v->setGroupMask(c.mask);
            int base = wire_Version_serializeLength(v->version(), main->version(), c.forced);
            int length = v->serializeLength(main, c.forced);
            int refs = v->fixupCount(main, c.forced);
            std::vector<char> image(size_t(length) + 16, '\x5a');
            std::vector<char*> fixups(size_t(refs) + 4);
            char* cursor = image.data() + base;
            char** fix = fixups.data();
            if (!snapshot) {
                ASSERT_TRUE(v->_serializeObject(main, &cursor, &fix, main));
            }
            ASSERT_TRUE(v->_serializeVersion(main, &cursor, &fix, main, c.forced));
            EXPECT_EQ(cursor - image.data(), length) << c.mask << " " << c.forced << " " << snapshot;
            EXPECT_EQ(fix - fixups.data(), refs) << c.mask << " " << c.forced << " " << snapshot;
            // An empty mask and nothing forced: a snapshot carries none of
            // its fields.
            if (snapshot && c.mask == 0 && c.forced == 0) {
                EXPECT_EQ(length, base);
            }
        }
    }
    main->setGroupMask(0);
    destroyAll(probes, scope.world);
}

TEST(VersionContract, DiffSetsTheGroupsThatChangedAndWeighsThem) {
    WorldScope scope;
    ASSERT_TRUE(scope.ok);
    std::vector<u_RefPtr<Probe>> probes{newProbe(scope.world, "p", 1, "x")};
    ProbeVersion* main = probes[0]->state();
    auto before = u_RefPtr<ProbeVersion>::adopt(static_cast<ProbeVersion*>(main->clone()));
    main->count = 2;
    main->label = "y";
    auto after = u_RefPtr<ProbeVersion>::adopt(static_cast<ProbeVersion*>(main->clone()));
    EXPECT_EQ(after->diff(before.get()), 2.0);
    EXPECT_EQ(after->groupMask(), kProbeCount | kProbeLabel);
    auto same = u_RefPtr<ProbeVersion>::adopt(static_cast<ProbeVersion*>(main->clone()));
    EXPECT_EQ(same->diff(after.get()), 0.0);
    EXPECT_EQ(same->groupMask(), 0u);
    destroyAll(probes, scope.world);
}

TEST(WireBytes, SignedFoldingAndTextsKeepTheirBounds) {
    const std::pair<int32_t, uint8_t> folds[] = {{0, 0}, {-1, 1}, {1, 2}, {-2, 3}, {63, 126}, {-64, 127}};
    for (auto [value, byte] : folds) {
        char buf[8];
        char* w = buf;
        writeSignedVarint32(&w, value);
        EXPECT_EQ(w - buf, 1);
        EXPECT_EQ(uint8_t(buf[0]), byte) << value;
        const char* r = buf;
        int32_t back = 99;
        ASSERT_TRUE(readSignedVarint32(&r, w, back));
        EXPECT_EQ(back, value);
    }
    for (int64_t value : {int64_t(0), int64_t(-1), int64_t(1) << 40, -(int64_t(1) << 62), INT64_MIN, INT64_MAX}) {
        char buf[16];
        char* w = buf;
        writeSignedVarint64(&w, value);
        EXPECT_EQ(w - buf, signedVarint64Size(value));
        const char* r = buf;
        int64_t back = 0;
        ASSERT_TRUE(readSignedVarint64(&r, w, back));
        EXPECT_EQ(back, value);
    }

    // A length that runs past the end leaves the text as it was.
    const char cut[] = {5, 'a', 'b'};
    const char* r = cut;
    std::string text = "kept";
    EXPECT_FALSE(readVarintString(&r, cut + sizeof cut, text));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(r, cut + 1);

    const char empty[] = {0};
    r = empty;
    std::vector<std::string> list{"old"};
    EXPECT_TRUE(unserializeStringList(&r, empty + 1, list));
    EXPECT_TRUE(list.empty());

    std::vector<std::string> texts{"one", "", std::string(200, 'z')};
    std::vector<char> buf(size_t(serializeLengthStringList(texts)));
    char* w = buf.data();
    serializeStringList(&w, texts);
    EXPECT_EQ(w, buf.data() + buf.size());
    r = buf.data();
    ASSERT_TRUE(unserializeStringList(&r, w, list));
    EXPECT_EQ(list, texts);
    // One byte short, and a count no bytes could hold.
    r = buf.data();
    EXPECT_FALSE(unserializeStringList(&r, w - 1, list));
    const char huge[] = {char(0xff), char(0xff), char(0xff), char(0x7f)};
    r = huge;
    EXPECT_FALSE(unserializeStringList(&r, huge + sizeof huge, list));
}

TEST(ObjectFactory, BuildsKnownClassesFromWholeRecordsOnly) {
    WorldScope scope;
    ASSERT_TRUE(scope.ok);
    std::vector<u_RefPtr<Probe>> probes{newProbe(scope.world, "made here", 7, "lbl")};
    std::vector<char> record = creationRecord(probes[0].get());
    ProbeFactory probeFactory;
    qx_ObjectFactory framework;
    int live = Probe::live;
    struct Case {
        wire_ObjectFactory* factory;
        int typeId;
        size_t cut;
        bool builds;
    };
    const Case cases[] = {
        {&probeFactory, kProbeClassId, 0, true},  {&probeFactory, kProbeClassId, 1, false},
        {&probeFactory, kProbeClassId, record.size(), false}, {&probeFactory, 5, 0, false},
        {&framework, kProbeClassId, 0, false},     {&framework, 5, 0, false},
        {&framework, 64, 0, false},
    };
    for (const Case& c : cases) {
        const char* cursor = record.data();
        const char* end = record.data() + record.size() - c.cut;
        wire_Object* made = c.factory->createObject(c.typeId, &cursor, end, false);
        EXPECT_EQ(made != nullptr, c.builds) << c.typeId << " cut " << c.cut;
        if (!made) {
            EXPECT_EQ(Probe::live, live) << "left behind: " << c.typeId << " cut " << c.cut;
            continue;
        }
        auto* p = static_cast<Probe*>(made);
        EXPECT_EQ(p->kind, "made here");
        EXPECT_EQ(p->state()->count, 7);
        EXPECT_EQ(p->state()->label, "lbl");
        // The one reference goes to whoever asked.
        probes.push_back(u_RefPtr<Probe>::adopt(p));
        EXPECT_EQ(u_Refcount_refs(p->engine), 1);
        live = Probe::live;
    }
    destroyAll(probes, scope.world);
}

// A saved record reads back into an equal probe whose reference names the
// same object, and a reference to an object that is gone reads as none.
TEST(ObjectFactory, SavedRecordsRoundTripWithTheirReferences) {
    WorldScope scope;
    ASSERT_TRUE(scope.ok);
    std::vector<u_RefPtr<Probe>> probes{newProbe(scope.world, "target", 1, "t"),
                                        newProbe(scope.world, "holder", -42, "with a ref"),
                                        newProbe(scope.world, "gone", 0, "")};
    probes[1]->serial = 31337;
    probes[1]->state()->target = probes[0].get();
    // The object's part, then its main version's; one reference.
    const ObjectRecord holder = wholeRecordOf(probes[1].get(), true);
    EXPECT_EQ(holder.references, 1);
    std::vector<char> saved = holder.bytes;

    ProbeFactory factory;
    const char* cursor = saved.data();
    auto back = u_RefPtr<Probe>::adopt(
        static_cast<Probe*>(factory.createObject(kProbeClassId, &cursor, saved.data() + saved.size(), true)));
    ASSERT_TRUE(back);
    EXPECT_EQ(cursor, saved.data() + saved.size());
    EXPECT_EQ(back->kind, "holder");
    EXPECT_EQ(back->serial, 31337);
    EXPECT_EQ(back->state()->count, -42);
    EXPECT_EQ(back->state()->label, "with a ref");
    EXPECT_EQ(back->state()->target, probes[0].get());
    EXPECT_EQ(back->state()->getObject(), back.get());
    probes.push_back(back);

    probes[1]->state()->target = probes[2].get();
    saved = savedRecord(probes[1].get());
    probes[2]->destroy();
    probes.erase(probes.begin() + 2);
    wire_World_delDeadObjects(scope.world->world());
    wire_World_commitAddDel(scope.world->world());
    cursor = saved.data();
    auto orphan = u_RefPtr<Probe>::adopt(
        static_cast<Probe*>(factory.createObject(kProbeClassId, &cursor, saved.data() + saved.size(), true)));
    ASSERT_TRUE(orphan);
    EXPECT_EQ(orphan->state()->target, nullptr);
    probes.push_back(orphan);
    probes[1]->state()->target = nullptr;

    // One byte short anywhere builds nothing and leaves nothing.
    int live = Probe::live;
    for (size_t n = 0; n < saved.size(); ++n) {
        cursor = saved.data();
        EXPECT_EQ(factory.createObject(kProbeClassId, &cursor, saved.data() + n, true), nullptr) << n;
    }
    EXPECT_EQ(Probe::live, live);
    orphan.reset();
    back.reset();
    destroyAll(probes, scope.world);
}

namespace {

// Read from a probe's records, it takes a reference to itself into a keeper
// while it is made, as types do registering with their scene: inside its
// creation lock (before its version) or after it.
class KeptProbe : public wire_Object {
public:
    enum When { kNotKept, kInsideLock, kAfterLock };

    KeptProbe(const char** cursor, const char* end, bool fromSave, bool makeVersion)
        : wire_Object(cursor, end, fromSave, makeVersion) {
        ++live;
        std::string kind;
        int32_t serial = 0;
        if (!readVarintString(cursor, end, kind) || (fromSave && !readSignedVarint32(cursor, end, serial))) return;
        if (when == kInsideLock) keeper.emplace_back(this);
        if (fromSave)
            constructSavedVersion(this, new ProbeVersion(this, cursor, end));
        else
            constructReceivedVersion(this, new ProbeVersion(this, 0.0f, cursor, end));
        if (when == kAfterLock) keeper.emplace_back(this);
    }
    ~KeptProbe() override { --live; }
    int getTypeId() override { return kProbeClassId + 1; }

    static inline When when = kNotKept;
    static inline std::vector<u_RefPtr<wire_Object>> keeper;
    static inline int live = 0;
};

}  // namespace

// The factory's object holds the one reference the engine takes over, also
// when the object gave its construction count to a reference of its own.
TEST(ObjectFactory, AnObjectThatHoldsItselfWhileMadeStillHandsTheEngineItsOwnReference) {
    WorldScope scope;
    ASSERT_TRUE(scope.ok);
    std::vector<u_RefPtr<Probe>> probes{newProbe(scope.world, "source", 3, "kept")};
    const std::vector<char> records[] = {creationRecord(probes[0].get()), savedRecord(probes[0].get())};
    for (KeptProbe::When when : {KeptProbe::kNotKept, KeptProbe::kInsideLock, KeptProbe::kAfterLock})
        for (bool fromSave : {false, true}) {
            SCOPED_TRACE(testing::Message() << "when " << when << (fromSave ? " saved" : " created"));
            KeptProbe::when = when;
            const std::vector<char>& record = records[fromSave ? 1 : 0];
            const char* cursor = record.data();
            wire_Object* made = keepIfRead(new KeptProbe(&cursor, record.data() + record.size(), fromSave, true),
                                           &cursor, record.data() + record.size());
            ASSERT_NE(made, nullptr);
            // As the engine takes a new object from its factory.
            auto engines = u_RefPtr<wire_Object>::adopt(made);
            const int kept = when == KeptProbe::kNotKept ? 0 : 1;
            ASSERT_EQ(u_Refcount_refs(made->engine), 1 + kept);
            ASSERT_EQ(int(KeptProbe::keeper.size()), kept);
            KeptProbe::keeper.clear();
            EXPECT_FALSE(made->isDead());
            EXPECT_EQ(u_Refcount_refs(made->engine), 1);
            engines.reset();
            EXPECT_EQ(KeptProbe::live, 0);
        }
    KeptProbe::when = KeptProbe::kNotKept;
    destroyAll(probes, scope.world);
}
