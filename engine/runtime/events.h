#pragma once
// Event records and the registry that gives every event type, named
// "Class::NAME", a small id of its own.
#include <cstdint>

class Event;

// The base of an object that sends events; events copy its channel.
class EventSource {
public:
    virtual ~EventSource() = default;
    virtual const char* className() const { return "EventSource"; }
    int32_t channel = 0;
};

// The base of an object that receives events.
class EventSink {
public:
    using Handler = void (EventSink::*)(Event&);
    virtual ~EventSink() = default;
    virtual void handleEvent(Event&) {}
    // The handler as a member pointer; a call through it reaches handleEvent.
    virtual Handler handler() { return &EventSink::handleEvent; }
};

class Event {
public:
    // Stamped with the cycle-counter clock's milliseconds; the channel is the
    // source's, 32 without a source.
    Event(EventSource* source, int32_t typeId);
    virtual ~Event() = default;

    static const int32_t NONE;
    static const int32_t IDLE;
    static const int32_t QUIT;
    static const int32_t PAUSE;
    static const int32_t RESUME;

    int32_t typeId;
    EventSource* source;
    EventSource* origin;  // the source again
    int32_t time;
    int32_t reserved0 = 0;
    int32_t channel;
    int32_t reserved1 = 0;
};

class TextEvent : public Event {
public:
    using Event::Event;
    static const int32_t TEXT_EVENT;
};

// The id of "className::eventName" (cut to 63 characters, compared without
// regard to case); a new name gets the next id.
int32_t registerEventType(const char* className, const char* eventName);
