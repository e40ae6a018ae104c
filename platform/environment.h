#pragma once
// Environment variables written between percent signs, as the game's path
// lists spell them.
#include <string>

namespace plat {

// Replaces every %NAME% whose variable is set by its value; a name that is
// not set, and a lone percent sign, stay as they are.
std::string expandEnvironment(const char* text);

// Sets a variable for this process and the programs it starts from now on.
void setEnvironment(const char* name, const char* value);

}  // namespace plat
