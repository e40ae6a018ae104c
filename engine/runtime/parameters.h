#pragma once
// The parameter string: the one text the game module receives.
#include <string>

// The longest parameter string, and the longest game name.
constexpr size_t kMaxParameters = 511;
constexpr size_t kMaxGameName = 63;

// Joins argv[first] .. argv[argc-1], each followed by a blank with the last
// blank dropped, behind "--game tvx " unless an argument other than the last
// equals "--game" ignoring case. An argument with blanks in it is quoted
// (an option's value after "=" on its own).
std::string buildParameterString(int argc, char** argv, int first);

// The lower-cased word after the first "--game "; false when there is none.
bool findGameName(const std::string& parameters, std::string& name);

// A game name names a folder and a library: letters, digits, '_' and '-'
// only, at most kMaxGameName characters.
bool isPlainGameName(const std::string& name);

// The parameter string as the log shows it: the value of a password option
// is masked in every form the game's option parser reads ("--password x",
// "--password=x", "--pass x", quoted values).
std::string parametersForLog(const char* parameters);
