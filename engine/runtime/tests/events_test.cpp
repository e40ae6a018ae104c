#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/events.h"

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

}  // namespace
