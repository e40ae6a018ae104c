#include "platform/wall_time.h"

#include <ctime>

namespace plat {

uint32_t secondsSince1970() { return static_cast<uint32_t>(std::time(nullptr)); }

}  // namespace plat
