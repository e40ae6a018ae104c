#include "engine/runtime/events.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/clock.h"
#include "engine/runtime/shared/text_compare.h"

namespace {

struct EventTypeEntry {
    char name[64];
    int32_t id;
};

// One per library, made on first use (static initialisation registers the
// types) and freed when the library is unloaded.
struct EventRegistry {
    EventTypeEntry* entries = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t nextId = 0;
    ~EventRegistry() { std::free(entries); }
};

EventRegistry& registry() {
    static EventRegistry r;
    return r;
}

}  // namespace

int32_t registerEventType(const char* className, const char* eventName) {
    char key[64];
    std::snprintf(key, sizeof key, "%s::%s", className, eventName);
    EventRegistry& r = registry();
    int32_t lo = 0, hi = r.count, mid = hi / 2;
    while (hi > lo) {
        int cmp = textCompareNoCase(r.entries[mid].name, key);
        if (cmp == 0) return r.entries[mid].id;
        if (cmp > 0)
            hi = mid;
        else
            lo = mid + 1;
        mid = (hi + lo) / 2;
    }
    if (r.count == r.capacity) {
        int32_t grown = r.capacity ? r.capacity * 2 : 1;
        void* p = std::realloc(r.entries, sizeof(EventTypeEntry) * size_t(grown));
        if (!p) std::abort();  // during static initialisation: nothing else to do
        r.entries = static_cast<EventTypeEntry*>(p);
        r.capacity = grown;
    }
    std::memmove(r.entries + mid + 1, r.entries + mid, sizeof(EventTypeEntry) * size_t(r.count - mid));
    std::memcpy(r.entries[mid].name, key, sizeof key);
    r.entries[mid].id = r.nextId++;
    ++r.count;
    return r.entries[mid].id;
}

const int32_t Event::NONE = registerEventType("Event", "NONE");
const int32_t Event::IDLE = registerEventType("Event", "IDLE");
const int32_t Event::QUIT = registerEventType("Event", "QUIT");
const int32_t Event::PAUSE = registerEventType("Event", "PAUSE");
const int32_t Event::RESUME = registerEventType("Event", "RESUME");
const int32_t TextEvent::TEXT_EVENT = registerEventType("TextEvent", "TEXT_EVENT");

Event::Event(EventSource* source, int32_t typeId)
    : typeId(typeId),
      source(source),
      origin(source),
      time(int32_t(millisecondsSinceLoad())),
      channel(source ? source->channel : 32) {}
