#pragma once
// The world's application and game clocks. While a world exists they sit in
// the engine's application and game clock slots, so every reader of those
// slots sees one time per frame, and the game clock stands still while the
// game is paused.
#include <cstdint>

#include "engine/runtime/clock.h"

class wire_Clock : public u_Clock {
public:
    // Returns the value of the last advance; reads no other clock.
    u_Time sample() override { return current; }
    // Takes the timer clock's rate and advances once.
    bool init() override;

    // current = timer clock sample + offset.
    void advance();
    void follow(const wire_Clock& other) { current = other.current + u_Time(offset); }
    void mark() { markTime = current; }
    // Continues from the marked value as if no time had passed since.
    void resumeAt(u_Time t) {
        current = markTime;
        offset = int32_t(markTime - t);
    }

    u_Time current = 0;
    u_Time markTime = 0;
    int32_t offset = 0;
};

// Puts a world's two clocks into the application and game slots, keeping
// the engine's clocks to put back. One world at a time.
class wire_ClockSlots {
public:
    // False, leaving the slots alone, when a world's clocks are installed
    // already.
    static bool install(wire_Clock* app, wire_Clock* game);
    static void restore();
    static bool installed();
};
