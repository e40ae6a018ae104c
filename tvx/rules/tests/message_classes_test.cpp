// The game's message classes: their creation and saved records byte for
// byte, each coming back whole from its record and none from a cut one,
// and the readers' refusals of records a hostile peer could write.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tvx/framework/tests/object_records.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/framework/world_binding.h"
#include "tvx/rules/messages/message_classes.h"
#include "tvx/rules/tvx_object_factory.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

struct World {
    World() : world(new wire_World) {
        u_Refcount_ref(world->engine);
        ok = wire_World_construct(world->world());
    }
    ~World() {
        wire_World_destroy(world->world());
        u_Refcount_deref(world->engine);
    }
    wire_World* world;
    bool ok = false;
};

// A player stand-in: any replicated object.
struct Someone : wire_Object {
    Someone() { u_Refcount_createUnlock(engine); }
    int getTypeId() override { return 72; }
};

const std::vector<wire_Observer*> kNobody;

std::vector<char> wire(std::initializer_list<int> list) {
    std::vector<char> b;
    for (int x : list) b.push_back(char(x));
    return b;
}

// The record's bytes after the command base's own (nothing when sent, the
// delivery byte when saved).
std::vector<char> fields(const ObjectRecord& r, bool fromSave) {
    return std::vector<char>(r.bytes.begin() + (fromSave ? 1 : 0), r.bytes.end());
}

u_RefPtr<wire_Object> remade(int classId, const std::vector<char>& bytes, size_t length, bool fromSave) {
    const char* at = bytes.data();
    return u_RefPtr<wire_Object>::adopt(createMessageObject(classId, &at, bytes.data() + length, fromSave));
}

struct Case {
    const char* what;
    std::function<wire_Object*()> make;
    int classId;
    std::vector<char> sent;   // the creation data
    std::vector<char> saved;  // the saved data after the command's byte
    std::function<void(wire_Object*)> check;
};

}  // namespace

TEST(MessageClasses, RecordsHaveTheirLayoutAndComeBackWholeButNeverCut) {
    World w;
    ASSERT_TRUE(w.ok);
    auto who = u_RefPtr<Someone>::adopt(new Someone);
    auto other = u_RefPtr<Someone>::adopt(new Someone);
    wire_Observer* none = nullptr;
    const uint8_t ab[] = {0x61, 0x62};
    const Case cases[] = {
        {"index", [&] { return new tvx_IndexMessage(none, 300, true); }, kIndexMessageClassId, wire({0xAC, 0x02}),
         wire({0xAC, 0x02}), [](wire_Object* o) { EXPECT_EQ(static_cast<tvx_IndexMessage*>(o)->index, 300u); }},
        {"chat with an empty text", [&] { return new tvx_PlayerMessage(kNobody, nullptr, "", true); }, kPlayerMessageClassId,
         wire({0, 0, 0, 0, 0x00}), wire({0, 0, 0, 0, 0x00}),
         [](wire_Object* o) { EXPECT_EQ(static_cast<tvx_PlayerMessage*>(o)->text, ""); }},
        {"chat", [&] { return new tvx_PlayerMessage(kNobody, who.get(), "hi", true); }, kPlayerMessageClassId, {}, {},
         [&](wire_Object* o) {
             auto* m = static_cast<tvx_PlayerMessage*>(o);
             EXPECT_EQ(m->player.get(), who.get());
             EXPECT_EQ(m->text, "hi");
         }},
        {"about a player", [&] { return new tvx_PlayerIndexMessage(kNobody, who.get(), 2, true); },
         kPlayerIndexMessageClassId, {}, {},
         [&](wire_Object* o) {
             auto* m = static_cast<tvx_PlayerIndexMessage*>(o);
             EXPECT_EQ(m->player.get(), who.get());
             EXPECT_EQ(m->index, 2u);
         }},
        {"about two players", [&] { return new tvx_PlayersIndexMessage(kNobody, who.get(), other.get(), 0, true); },
         kPlayersIndexMessageClassId, {}, {},
         [&](wire_Object* o) {
             auto* m = static_cast<tvx_PlayersIndexMessage*>(o);
             EXPECT_EQ(m->player.get(), who.get());
             EXPECT_EQ(m->otherPlayer.get(), other.get());
         }},
        {"command 5 with two bytes", [&] { return new tvx_CommandMessage(none, 5, ab, 2, 5, true); },
         kCommandMessageClassId, wire({0x05, 0x04, 0x61, 0x62}), {},
         [](wire_Object* o) {
             auto* m = static_cast<tvx_CommandMessage*>(o);
             EXPECT_EQ(m->command, 5u);
             EXPECT_EQ(m->payload, (std::vector<uint8_t>{0x61, 0x62}));
         }},
        {"command without payload", [&] { return new tvx_CommandMessage(none, 7, nullptr, 3, 1, true); },
         kCommandMessageClassId, wire({0x07, 0x00}), wire({0x07, 0x00, 0, 0, 0x20, 0x41}),
         [](wire_Object* o) { EXPECT_TRUE(static_cast<tvx_CommandMessage*>(o)->payload.empty()); }},
        {"handles, none", [&] { return new tvx_HandleCommandMessage(none, {}, 29, nullptr, 0, 5, true); },
         kHandleCommandMessageClassId, wire({29, 0x00, 0x00}), {},
         [](wire_Object* o) { EXPECT_TRUE(static_cast<tvx_HandleCommandMessage*>(o)->handles.empty()); }},
        {"handles, two", [&] { return new tvx_HandleCommandMessage(none, {who.get(), other.get()}, 28, ab, 1, 5, true); },
         kHandleCommandMessageClassId, {}, {},
         [&](wire_Object* o) {
             auto* m = static_cast<tvx_HandleCommandMessage*>(o);
             ASSERT_EQ(m->handles.size(), 2u);
             EXPECT_EQ(m->handles[1].get(), other.get());
             EXPECT_EQ(m->payload.size(), 1u);
         }},
        {"interface item", [&] { return new tvx_InterfaceCommandMessage(none, "hud", 2, true); },
         kInterfaceCommandMessageClassId, wire({0x03, 'h', 'u', 'd', 0x04}), wire({0x03, 'h', 'u', 'd', 0x04}),
         [](wire_Object* o) {
             auto* m = static_cast<tvx_InterfaceCommandMessage*>(o);
             EXPECT_EQ(m->item, "hud");
             EXPECT_EQ(m->operation, 2);
         }},
        {"sound, none", [&] { return new tvx_PlaySoundMessage(kNobody, nullptr, true); }, kPlaySoundMessageClassId,
         wire({0x00}), wire({0x00}), [](wire_Object* o) { EXPECT_EQ(static_cast<tvx_PlaySoundMessage*>(o)->sound.get(), nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto made = u_RefPtr<wire_Object>::adopt(c.make());
        ASSERT_NE(made->getMainVersion(), nullptr);
        EXPECT_EQ(made->getTypeId(), c.classId);
        for (bool fromSave : {false, true}) {
            SCOPED_TRACE(fromSave ? "saved" : "sent");
            const ObjectRecord r = recordOf(made.get(), fromSave);
            ASSERT_TRUE(r.whole);
            ASSERT_TRUE(r.slotsFilled);
            const std::vector<char>& golden = fromSave ? c.saved : c.sent;
            if (!golden.empty()) {
                EXPECT_EQ(fields(r, fromSave), golden);
            }
            auto back = remade(c.classId, r.bytes, r.bytes.size(), fromSave);
            ASSERT_TRUE(back);
            c.check(back.get());
            back->destroy();
            for (size_t cut = 0; cut < r.bytes.size(); ++cut) EXPECT_FALSE(remade(c.classId, r.bytes, cut, fromSave)) << cut;
        }
        made->destroy();
    }
    who->destroy();
    other->destroy();
}

TEST(MessageClasses, PriorityLevelsMapOntoTenToFiveHundred) {
    struct Level {
        int32_t level;
        float priority;
    };
    for (const Level& l : {Level{-3, 10.0f}, Level{1, 10.0f}, Level{5, 227.78f}, Level{10, 500.0f}, Level{11, 500.0f}})
        EXPECT_NEAR(tvx_CommandMessage::priorityOf(l.level), l.priority, 0.01f) << l.level;
    World w;
    ASSERT_TRUE(w.ok);
    auto m = u_RefPtr<tvx_CommandMessage>::adopt(new tvx_CommandMessage(nullptr, 1, nullptr, 0, 5, true));
    EXPECT_NEAR(m->diffNew(), 227.78, 0.01);
    m->destroy();
}

TEST(MessageClasses, HostileRecordsAreRefusedBeforeAnythingIsAllocated) {
    World w;
    ASSERT_TRUE(w.ok);
    const std::string longText(256, 'x');
    std::vector<char> longChat = wire({0, 0, 0, 0, 0x80, 0x02});
    longChat.insert(longChat.end(), longText.begin(), longText.end());
    struct Bad {
        const char* what;
        int classId;
        std::vector<char> record;
    };
    const Bad cases[] = {
        {"negative payload length", kCommandMessageClassId, wire({0x05, 0x01, 0x61})},
        {"payload length past the data", kCommandMessageClassId, wire({0x05, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0x61})},
        {"handle count past the data", kHandleCommandMessageClassId, wire({0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0})},
        {"handle count one too many", kHandleCommandMessageClassId, wire({0x05, 0x00, 0x02, 0, 0, 0, 0})},
        {"chat text over 255 bytes", kPlayerMessageClassId, longChat},
        {"varint of six bytes", kIndexMessageClassId, wire({0x80, 0x80, 0x80, 0x80, 0x80, 0x01})},
    };
    for (const Bad& b : cases) EXPECT_FALSE(remade(b.classId, b.record, b.record.size(), false)) << b.what;
    // A text made too long is cut to 255 bytes.
    auto cut = u_RefPtr<tvx_PlayerMessage>::adopt(new tvx_PlayerMessage(kNobody, nullptr, longText, true));
    EXPECT_EQ(cut->text.size(), 255u);
    cut->destroy();
}

TEST(MessageClasses, AServersConnectionMakesAtMost32MessagesOfAClientASecond) {
    World w;
    ASSERT_TRUE(w.ok);
    tvx_ObjectFactory factory;
    const int fromClients[] = {kFrameworkMessageClassId, kPlayerControllerClassId, kCommandMessageClassId, 0};
    factory.setTypeFilter(fromClients, false);
    const std::vector<char> record = wire({0x05, 0x00});
    int made = 0;
    for (int i = 0; i < 40; ++i) {
        const char* at = record.data();
        auto m = u_RefPtr<wire_Object>::adopt(factory.createObject(kCommandMessageClassId, &at, at + record.size(), false));
        if (m) {
            ++made;
            m->destroy();
        }
    }
    EXPECT_EQ(made, 32);
    // A notice is no class a client may send at all.
    const std::vector<char> notice = wire({0x01});
    const char* at = notice.data();
    EXPECT_EQ(factory.createObject(kIndexMessageClassId, &at, at + notice.size(), false), nullptr);
}
