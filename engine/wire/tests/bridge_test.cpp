// The bridge classes as the game module sees them: proxies with a handle
// cell, callback tables, and the flat exports for the base behaviour.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/wire/bridge_handles.h"
#include "engine/wire/tests/idp_test_support.h"
#include "engine/wire/wire_object.h"
#include "engine/wire/wire_version.h"
#include "engine/wire/wire_observer.h"
#include "platform/process.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/idp.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_base.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_observer.h"
#include "vorn2/wire_world.h"

namespace {

// What the game's proxies look like: the engine pointer in a cell whose
// address is the handle.
using wire_base::Cell;
using wire_base::objectOf;

std::vector<std::string> gCalls;
void note(const std::string& s) { gCalls.push_back(s); }
using wire_base::engineOf;

// ---- a version class: one int field and one object reference.
struct GameVersion : Cell<wire_VersionRef> {
    int value = 0;
};
wire_VersionAPI gVersionTable;

// ---- an object class
struct GameObject : Cell<wire_ObjectRef> {};
wire_ObjectAPI gObjectTable;

struct GameWorld : Cell<wire_WorldRef> {
    void* factory = nullptr;
};
wire_WorldAPI gWorldTable;
wire_ObjectFactoryAPI gFactoryTable;
int gFactoryHandle;

void setUpTables() {
    static bool done = false;
    if (done) return;
    done = true;
    // The base behaviour everywhere, then what these classes override.
    wire_base::fill(gVersionTable);
    wire_base::fill(gObjectTable);
    wire_base::fill(gWorldTable);
    gVersionTable.destroyGameObject = [](void* h) {
        note("version destroyed");
        delete objectOf<GameVersion>(h);
    };
    gVersionTable.clone = [](void* h) -> void* {
        auto* copy = new GameVersion;
        copy->value = objectOf<GameVersion>(h)->value;
        copy->engine = new_wire_Version_wvapi(engineOf<wire_VersionRef>(h), copy->handle(), &gVersionTable);
        return copy->engine;
    };
    gVersionTable._saveFixupCount = [](void*) { return 0; };
    gVersionTable._saveSerializeLength = [](void*) { return 4; };
    gVersionTable._saveSerialize = [](void* h, char** c, char***) {
        int v = objectOf<GameVersion>(h)->value;
        for (int i = 0; i < 4; ++i) *(*c)++ = char(v >> (8 * i));
        return true;
    };

    gObjectTable.destroyGameObject = [](void* h) {
        auto* o = objectOf<GameObject>(h);
        // The engine object is still whole while the game lets go of its own.
        note("object destroyed, key " + std::to_string(wire_Object_getKey(o->engine)));
        delete o;
    };
    gObjectTable.destroy = [](void* h) {
        note("destroy");
        wire_Object_destroy(engineOf<wire_ObjectRef>(h));
    };
    gObjectTable.diffNew = [](void*) { return 150.0; };
    gObjectTable.getType = [](void*) { return 7; };
    gObjectTable.getTypeName = [](void*) { return "Thing"; };
    gObjectTable.constructObject = [](void*) {};
    gObjectTable.hasGroups = [](void*) { return false; };
    gObjectTable.isNetStatic = [](void*) { return false; };
    gObjectTable.setWorld = [](void* h, void* w) {
        note(w ? "setWorld" : "setWorld null");
        wire_Object_setWorld_ww(engineOf<wire_ObjectRef>(h), engineOf<wire_WorldRef>(w));
    };
    gObjectTable.onVersionAck = [](void*, void*, void*) {};
    gObjectTable._saveFixupCount = [](void*) { return 0; };
    gObjectTable._saveSerializeLength = [](void*) { return 0; };
    gObjectTable._saveSerialize = [](void*, char**, char***) { return true; };
    gObjectTable.cloneMainVersion = [](void* h) -> void* {
        void* main = wire_Object_getMainVersion(engineOf<wire_ObjectRef>(h));
        return main ? gVersionTable.clone(main) : nullptr;
    };
    gObjectTable.createdFrom = [](void*, void*) {};
    gObjectTable.deletedFrom = [](void*, void*) {};
    gObjectTable.createdIn = [](void*, void*) {};
    gObjectTable.deletedIn = [](void*, void*) {};

    gFactoryTable.setTypeFilter = [](void*, const int*, bool) {};
    gFactoryTable.clearTypeFilter = [](void*) {};
    gFactoryTable.createObject = [](void*, int, const char**, const char*, int) -> void* {
        return nullptr;
    };

    gWorldTable.destroyGameObject = [](void* h) {
        note("world destroyed");
        delete objectOf<GameWorld>(h);
    };
    gWorldTable.preConstruct = [](void* h) {
        note("preConstruct");
        return wire_World_preConstruct(engineOf<wire_WorldRef>(h));
    };
    gWorldTable.update = [](void* h) {
        note("update");
        return wire_World_update(engineOf<wire_WorldRef>(h));
    };
    gWorldTable.giveObject = [](void* h, void* o) {
        note("giveObject");
        wire_World_giveObject(engineOf<wire_WorldRef>(h), engineOf<wire_ObjectRef>(o));
    };
    gWorldTable.createObserver = [](void*) -> void* { return nullptr; };
    gWorldTable.onPauseGameRequest = [](void*, void*) {};
    gWorldTable.onResumeGameRequest = [](void*, void*) {};
    gWorldTable.onResetGameRequest = [](void*, void*) {};
    gWorldTable.createObjectFactory = [](void*) -> void* {
        note("createObjectFactory");
        return new_wire_ObjectFactory(&gFactoryHandle, &gFactoryTable);
    };
    gWorldTable._pauseGame = [](void* h) {
        note("_pauseGame");
        wire_World__pauseGame(engineOf<wire_WorldRef>(h));
    };
    gWorldTable._resumeGame = [](void* h) {
        note("_resumeGame");
        wire_World__resumeGame(engineOf<wire_WorldRef>(h));
    };
    gWorldTable.objectAdded = [](void* h, void* o) {
        note("objectAdded");
        wire_World_objectAdded(engineOf<wire_WorldRef>(h), engineOf<wire_ObjectRef>(o));
    };
    gWorldTable.objectDeleted = [](void* h, void* o) {
        note("objectDeleted");
        wire_World_objectDeleted(engineOf<wire_WorldRef>(h), engineOf<wire_ObjectRef>(o));
    };
    gWorldTable.dumpObjects = [](void*) {};
}

// ---- the game's client: its messages 0x109 to 0x10D are three big-endian
// words (two values and a length n) and n bytes; others go to the base.
struct GameClient : Cell<wire_ObserverRef> {
    std::vector<std::string> got;
};
wire_ObserverAPI gClientTable;

uint32_t bigEndian(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

void setUpClientTable() {
    static bool done = false;
    if (done) return;
    done = true;
    wire_base::fill(gClientTable);
    gClientTable.destroyGameObject = [](void* h) {
        note("client destroyed");
        delete objectOf<GameClient>(h);
    };
    gClientTable.beginFrame = [](void* h, double s) {
        note("beginFrame");
        wire_Observer_beginFrame_double(engineOf<wire_ObserverRef>(h), s);
    };
    gClientTable._processBuffer = [](void* h, unsigned type, unsigned length, const char* data) {
        if (type < 0x109 || type > 0x10D)
            return wire_Observer__processBuffer_uint_uint_pcchar(engineOf<wire_ObserverRef>(h), type, length,
                                                                 data);
        if (length < 12) return false;
        uint32_t n = bigEndian(data + 8);
        if (uint64_t(n) + 12 != length) return false;
        objectOf<GameClient>(h)->got.push_back(std::to_string(type) + ":" + std::to_string(bigEndian(data)) +
                                               "," + std::to_string(bigEndian(data + 4)) + ":" +
                                               std::string(data + 12, n));
        return true;
    };
    gClientTable._challenge = [](void*) { return false; };
}

GameObject* makeObject(int value) {
    auto* o = new GameObject;
    o->engine = new_wire_Object(o->handle(), &gObjectTable);
    auto* v = new GameVersion;
    v->value = value;
    v->engine = new_wire_Version_woapi(o->engine, v->handle(), &gVersionTable);
    wire_Object_constructVersion(o->engine, v->engine);
    return o;
}

// Takes the first reference of a new (born) object and lets it go.
void releaseNew(void* engine) {
    u_Refcount_ref(engine);
    u_Refcount_deref(engine);
}

class Bridge : public testing::Test {
protected:
    void SetUp() override {
        setUpTables();
        setUpClientTable();
        gCalls.clear();
    }
};

}  // namespace

TEST_F(Bridge, HandlesComeBackAsGiven) {
    GameObject* o = makeObject(5);
    void* version = wire_Object_getMainVersion(o->engine);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(wire_Version_getObject(engineOf<wire_VersionRef>(version)), o->handle());
    EXPECT_TRUE(wire_Version_isMain(engineOf<wire_VersionRef>(version)));
    EXPECT_EQ(wire_Object_getWorld(o->engine), nullptr);
    EXPECT_EQ(wire_Object_getOwner(o->engine), nullptr);
    // The export runs the base, the engine's own calls the game's override.
    EXPECT_STREQ(wire_Object_getTypeName(o->engine), "wire_Object");
    EXPECT_STREQ(wire_Object_getName(o->engine), "Thing");
    EXPECT_EQ(wire_Object_getType(o->engine), -1);
    void* clone = wire_Object_cloneMainVersion(o->engine);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, version);
    EXPECT_EQ(objectOf<GameVersion>(clone)->value, 5);
    EXPECT_FALSE(wire_Version_isMain(engineOf<wire_VersionRef>(clone)));
    releaseNew(engineOf(clone));
    releaseNew(o->engine);
}

// A version of the engine's own, which the game did not make.
class EngineOnlyVersion : public wire_Version {
public:
    using wire_Version::wire_Version;
    wire_Version* clone() override { return new EngineOnlyVersion(*this); }
};

TEST_F(Bridge, OnlyWhatTheGameMadeHasAHandle) {
    GameObject* o = makeObject(5);
    auto* object = fromRef<wire_Object>(o->engine);
    EXPECT_EQ(wire_gameHandle(object), o->handle());
    EXPECT_EQ(wire_gameHandle(object->getMainVersion()), wire_Object_getMainVersion(o->engine));
    auto* own = new EngineOnlyVersion(nullptr);
    EXPECT_EQ(wire_gameHandle(static_cast<wire_Version*>(own)), nullptr);
    EXPECT_EQ(wire_gameHandle(static_cast<wire_Object*>(nullptr)), nullptr);
    EXPECT_EQ(wire_gameHandle(static_cast<wire_Version*>(nullptr)), nullptr);
    releaseNew(own);
    releaseNew(o->engine);
}

// The base entries take handles and hand the base exports the engine
// pointers in their cells; a handle the base returns comes back as the
// engine pointer that a table entry must return.
TEST_F(Bridge, BaseEntriesTurnHandlesIntoEnginePointers) {
    wire_ObjectAPI base{};
    wire_base::fill(base);
    GameObject* o = makeObject(6);
    auto* w = new GameWorld;
    w->engine = new_wire_World(w->handle(), &gWorldTable);
    ASSERT_TRUE(wire_World_construct(w->engine));

    base.setWorld(o->handle(), w->handle());
    EXPECT_EQ(wire_Object_getWorld(o->engine), w->handle());
    base.setWorld(o->handle(), nullptr);
    EXPECT_EQ(wire_Object_getWorld(o->engine), nullptr);
    EXPECT_STREQ(base.getTypeName(o->handle()), "wire_Object");

    auto* clone = static_cast<wire_VersionRef*>(base.cloneMainVersion(o->handle()));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(wire_Version_getObject(clone), o->handle());
    EXPECT_FALSE(wire_Version_isMain(clone));
    releaseNew(clone);
    wire_World_destroy(w->engine);
    releaseNew(w->engine);
    releaseNew(o->engine);
}

TEST_F(Bridge, DestructionCallsTheGameOnceWithTheEngineObjectWhole) {
    GameObject* o = makeObject(1);
    unsigned key = wire_Object_getKey(o->engine);
    releaseNew(o->engine);
    // The object's finalize lets go of its main version first.
    std::vector<std::string> expected = {"version destroyed",
                                         "object destroyed, key " + std::to_string(key)};
    EXPECT_EQ(gCalls, expected);
}

TEST_F(Bridge, NewMainVersionReplacesTheOldOne) {
    GameObject* o = makeObject(1);
    auto* first = engineOf<wire_VersionRef>(wire_Object_getMainVersion(o->engine));
    u_Refcount_ref(first);
    int before = u_Refcount_refs(first);

    auto* other = new GameVersion;
    other->engine = new_wire_Version_wvapi(first, other->handle(), &gVersionTable);
    EXPECT_EQ(engineOf(wire_Object_getMainVersion(o->engine)), first);
    EXPECT_EQ(wire_Version_getObject(other->engine), o->handle());

    auto* second = new GameVersion;
    second->engine = new_wire_Version_woapi(o->engine, second->handle(), &gVersionTable);
    EXPECT_EQ(wire_Object_getMainVersion(o->engine), second->handle());
    EXPECT_EQ(u_Refcount_refs(first), before - 1);
    u_Refcount_deref(first);
    releaseNew(other->engine);
    releaseNew(o->engine);
}

TEST_F(Bridge, WorldRoutesItsOperationsThroughTheGame) {
    auto* w = new GameWorld;
    w->engine = new_wire_World(w->handle(), &gWorldTable);
    ASSERT_TRUE(wire_World_construct(w->engine));
    GameObject* o = makeObject(3);
    u_Refcount_ref(o->engine);
    wire_World_giveObject(w->engine, o->engine);
    EXPECT_EQ(wire_Object_getWorld(o->engine), w->handle());
    EXPECT_EQ(wire_World_getObject(w->engine, wire_Object_getKey(o->engine)), o->handle());
    unsigned index = wire_World_objectsBegin(w->engine);
    EXPECT_EQ(wire_World_getObject(w->engine, index), o->handle());
    EXPECT_EQ(wire_World_objectsNext(w->engine, index), wire_World_objectsEnd(w->engine));
    std::vector<std::string> expected = {"preConstruct", "createObjectFactory", "setWorld",
                                         "objectAdded"};
    EXPECT_EQ(gCalls, expected);

    gCalls.clear();
    wire_World_pauseGame(w->engine);
    wire_World_update(w->engine);  // the base frame; pause applies at its end
    EXPECT_TRUE(wire_World_isGamePaused(w->engine));
    wire_World_resumeGame(w->engine, true);
    wire_World_update(w->engine);
    EXPECT_FALSE(wire_World_isGamePaused(w->engine));
    expected = {"_pauseGame", "_resumeGame"};
    EXPECT_EQ(gCalls, expected);

    gCalls.clear();
    wire_Object_destroy(o->engine);
    wire_World_destroy(w->engine);
    expected = {"objectDeleted", "setWorld null"};
    EXPECT_EQ(gCalls, expected);
    u_Refcount_deref(o->engine);
    releaseNew(w->engine);
    EXPECT_EQ(gCalls.back(), "world destroyed");
}

TEST_F(Bridge, ObserverRoutesTheGamesMessagesAndTheFrame) {
    auto* w = new GameWorld;
    w->engine = new_wire_World(w->handle(), &gWorldTable);
    ASSERT_TRUE(wire_World_construct(w->engine));
    auto* c = new GameClient;
    c->engine = new_wire_Observer(nullptr, w->engine, c->handle(), &gClientTable);
    u_Refcount_ref(c->engine);
    EXPECT_EQ(wire_Observer_getWorld(c->engine), w->handle());
    // The observer's own factory comes back as the game's handle of it.
    int factoryCell = 0;
    wire_ObjectFactoryRef* factory = new_wire_ObjectFactory(&factoryCell, &gFactoryTable);
    EXPECT_EQ(wire_Observer_getObjectFactory(c->engine), nullptr);
    wire_Observer_setObjectFactory(c->engine, factory);
    EXPECT_EQ(wire_Observer_getObjectFactory(c->engine), &factoryCell);
    wire_Observer_setObjectFactory(c->engine, nullptr);
    delete_wire_ObjectFactoy(factory);
    ASSERT_TRUE(wire_Observer_makeDummyConnection(c->engine));
    EXPECT_TRUE(wire_Observer_isDummy(c->engine));

    // The engine's own dispatch of a received message reaches the game.
    auto* engine = static_cast<wire_Observer*>(wire_observerFromEngine(c->engine));
    std::string good = std::string("\0\0\0\1\0\0\0\2\0\0\0\3", 12) + "abc";
    std::string shortOne = std::string("\0\0\0\1\0\0\0\2\0\0\0\4", 12) + "abc";
    auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    EXPECT_TRUE(engine->processMessage(0x10A, bytes(good), good.size()));
    EXPECT_FALSE(engine->processMessage(0x10B, bytes(shortOne), shortOne.size()));
    EXPECT_FALSE(engine->processMessage(0x10D, bytes(good), 11));
    // Type 1 is the base's: application data for receive.
    EXPECT_TRUE(engine->processMessage(1, bytes(good), good.size()));
    EXPECT_EQ(c->got, std::vector<std::string>{"266:1,2:abc"});

    // Added to the world, it takes part in the frame through the game.
    gCalls.clear();
    wire_World_addObserver(w->engine, c->engine);
    wire_World_update(w->engine);
    EXPECT_EQ(gCalls, std::vector<std::string>{"beginFrame"});
    EXPECT_EQ(wire_World_getObserver_int(w->engine, wire_Observer_getId(c->engine)), c->handle());
    void* cursor = wire_World_observersBegin(w->engine);
    EXPECT_EQ(wire_World_getObserver_pvoid(w->engine, cursor), c->handle());
    EXPECT_EQ(wire_World_observersNext(w->engine, cursor), wire_World_observersEnd(w->engine));

    wire_World_destroy(w->engine);
    gCalls.clear();
    u_Refcount_deref(c->engine);
    releaseNew(w->engine);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"client destroyed", "world destroyed"}));
}

namespace {

std::string lastLine(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    std::string last;
    if (!f) return last;
    char line[512];
    while (std::fgets(line, sizeof line, f)) last = line;
    std::fclose(f);
    return last;
}

}  // namespace

// The wire test module, a separate library that knows the engine only by
// its exports, runs as a server in one process and as a client in another;
// the client ends up with the server's three markers, their references and
// the number that the server changes every frame, and the application
// messages that the server sends arrive through the handle cells intact.
TEST(BridgeModule, ReplicatesBetweenTwoProcessesOverUdpAndLocal) {
    ScratchFolder scratch("wiremod-pair");
    std::string root = scratch.path();
    std::string bin = std::string(VORN_BIN_DIR) + "/run";
    int port = idp_freeUdpPort();
    std::string script = "true";
    std::string pairs;
    for (std::string tp : {"udp", "local"}) {
        std::string dir = root + "/" + tp;
        std::string common = " --game wiremod --tp " + tp + " --port " + std::to_string(port);
        script += " && mkdir -p '" + dir + "/s/wiremod' '" + dir + "/c/wiremod'";
        // Each side's exit code lands beside its folder: a fault while the
        // world shuts down must fail the test too. The client starts once
        // the server has run a frame, so listens: a request sent before
        // would wait for a retry the client does not live to make.
        pairs += "(cd '" + dir + "/s' && '" + bin + "'" + common +
                 " --role server --frames 100 >/dev/null 2>&1; echo $? > '" + dir + "/s.rc') & "
                 "(i=0; while [ ! -s '" + dir + "/s/wiremod/frames.txt' ] && [ $i -lt 200 ]; do sleep 0.05; "
                 "i=$((i+1)); done; cd '" + dir + "/c' && '" + bin + "'" + common +
                 " --role client --frames 40 >/dev/null 2>&1; echo $? > '" + dir + "/c.rc') & ";
    }
    ASSERT_EQ(std::system((script + " && { " + pairs + "wait; }").c_str()), 0);
    for (std::string tp : {"udp", "local"}) {
        std::string client = lastLine(root + "/" + tp + "/c/wiremod/frames.txt");
        std::string server = lastLine(root + "/" + tp + "/s/wiremod/frames.txt");
        EXPECT_NE(client.find("objects 3 linked 2 values "), std::string::npos) << tp << ": " << client;
        EXPECT_NE(client.find(" 30>20"), std::string::npos) << tp << ": " << client;
        // The changing number arrived, well past its start of 10.
        unsigned value = 0;
        size_t at = client.find("values ");
        if (at != std::string::npos) value = unsigned(std::atoi(client.c_str() + at + 7));
        EXPECT_GT(value, 20u) << tp << ": " << client;
        EXPECT_NE(client.find(" 20>" + std::to_string(value) + " "), std::string::npos) << client;
        EXPECT_NE(server.find("objects 3 linked 2"), std::string::npos) << tp << ": " << server;
        size_t app = client.find(" app ");
        EXPECT_GT(app == std::string::npos ? 0 : std::atoi(client.c_str() + app + 5), 5) << tp << ": " << client;
        EXPECT_NE(client.find(" bad 0\n"), std::string::npos) << tp << ": " << client;
        EXPECT_EQ(lastLine(root + "/" + tp + "/s.rc"), "0\n") << tp << " server";
        EXPECT_EQ(lastLine(root + "/" + tp + "/c.rc"), "0\n") << tp << " client";
    }
}
