#include "tvx/rules/replication/replicated_state.h"

#include "tvx/framework/api_clock.h"
#include "vorn2/refcount.h"

namespace replica {

SaveClock::SaveClock()
    : now(gameClock().sample()),
      secondsPerTick(gameClock().secondsPerTick),
      ticksPerSecond(gameClock().ticksPerSecond) {}

u_Time SaveClock::stamp(double age) const {
    const double ticks = std::round(age * ticksPerSecond);
    if (!(ticks > -2147483648.0 && ticks < 2147483648.0)) return now;
    return u_Time(now - u_Time(int32_t(ticks)));
}

wire_Object* referencedObject(const char** cursor, const char* end, bool& ok) {
    wire_Object* o = nullptr;
    ok = readObjectRef(cursor, end, o);
    if (!ok || !o || o->isDead()) return nullptr;
    return o;
}

}  // namespace replica
