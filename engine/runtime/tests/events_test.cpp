#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/events.h"
#include "engine/runtime/int_set.h"
#include "engine/runtime/random.h"

namespace {

TEST(Events, RegistryIdsIgnoreCaseAndCutLongNames) {
    EXPECT_EQ(Event::NONE, 0);
    EXPECT_EQ(Event::RESUME, 4);
    EXPECT_EQ(registerEventType("Event", "quit"), Event::QUIT);
    EXPECT_EQ(registerEventType("textevent", "Text_Event"), TextEvent::TEXT_EVENT);
    int32_t fresh = registerEventType("EventsTest", "FIRST");
    EXPECT_EQ(registerEventType("EventsTest", "SECOND"), fresh + 1);
    EXPECT_EQ(registerEventType("EVENTSTEST", "first"), fresh);

    std::string longClass(50, 'c');
    int32_t longId = registerEventType(longClass.c_str(), "SAME_START_ONE");
    // 50 + 2 + 11 characters are the 63 that count.
    EXPECT_EQ(registerEventType(longClass.c_str(), "SAME_START_TWO"), longId);
    EXPECT_NE(registerEventType(longClass.c_str(), "OTHER_START"), longId);
}

TEST(Events, RecordsCopyTheirSource) {
    Event lonely(nullptr, Event::IDLE);
    EXPECT_EQ(lonely.channel, 32);
    EXPECT_EQ(lonely.source, nullptr);
    EXPECT_EQ(lonely.reserved0, 0);

    struct Sender : EventSource {
        const char* className() const override { return "Sender"; }
    } sender;
    sender.channel = 5;
    TextEvent text(&sender, TextEvent::TEXT_EVENT);
    EXPECT_EQ(text.channel, 5);
    EXPECT_EQ(text.source, &sender);
    EXPECT_EQ(text.origin, &sender);
    EXPECT_GE(text.time, lonely.time);

    struct Sink : EventSink {
        int seen = 0;
        void handleEvent(Event& e) override { seen = e.typeId; }
    } sink;
    EventSink& base = sink;
    (base.*base.handler())(text);
    EXPECT_EQ(sink.seen, TextEvent::TEXT_EVENT);
}

TEST(Random, MinimalStandardSequence) {
    constexpr int32_t kMask = 123459876;
    qx_Random r(1 ^ kMask);
    EXPECT_EQ(r.next(), 16807);
    EXPECT_EQ(r.next(), 282475249);
    // The 10000th value from 1 is the standard's check value.
    qx_Random check(1 ^ kMask);
    int32_t v = 0;
    for (int i = 0; i < 10000; ++i) v = check.next();
    EXPECT_EQ(v, 1043618065);
    // Unmasked values near the modulus and of the top bit stay in range
    // without overflow.
    for (int32_t unmasked : {2147483646, int32_t(0x80000000), -1, 0x7FFFFFFF}) {
        int32_t state = unmasked ^ kMask;
        int32_t x = qx_Random::next(state);
        EXPECT_GE(x, 0) << unmasked;
        EXPECT_LT(x, 2147483647) << unmasked;
        EXPECT_EQ(state ^ kMask, x);
    }
    // States that would give 0 for ever go on as from 1.
    for (int32_t unmasked : {0, 0x7FFFFFFF, -0x7FFFFFFF}) {
        qx_Random stuck(unmasked ^ kMask);
        EXPECT_EQ(stuck.next(), 16807) << unmasked;
        EXPECT_EQ(stuck.next(), 282475249) << unmasked;
    }
}

TEST(SortedIntSet, InsertsInOrder) {
    SortedIntSet set;
    EXPECT_EQ(set.insert(5), 0);
    EXPECT_EQ(set.insert(1), 0);
    EXPECT_EQ(set.insert(3), 1);
    EXPECT_EQ(set.insert(3), 1);
    ASSERT_EQ(set.count(), 3);
    EXPECT_EQ(set[0], 1);
    EXPECT_EQ(set[1], 3);
    EXPECT_EQ(set[2], 5);
    EXPECT_EQ(set.capacity(), 16);
    for (int32_t v = 100; set.count() < 16; ++v) set.insert(-v);
    EXPECT_EQ(set.capacity(), 16);
    set.insert(1000);
    EXPECT_EQ(set.capacity(), 32);
    for (int32_t i = 1; i < set.count(); ++i) EXPECT_LT(set[i - 1], set[i]);
}

}  // namespace
