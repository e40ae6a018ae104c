#pragma once
// The game's control messages between peers (saved-game coordination): an
// application buffer whose type is the code and whose bytes are a, b, the
// name's length (each 32 bits, network order) and the name itself, without
// a terminator.
#include <cstdint>
#include <string>

enum ControlCode : unsigned {
    kControlSave = 265,             // save under the name; a, b the operation's arguments
    kControlLoad = 266,             // load the saved game of the name
    kControlSaveAnswer = 267,       // a >= 0: the save succeeded
    kControlSavedGameQuery = 268,   // which saved game of the name: a game id, b client id (negative: any)
    kControlSavedGameAnswer = 269,  // the ids of the saved game found, or -1 and -1
};

constexpr unsigned kControlHeaderSize = 12;

inline bool isControlCode(unsigned type) { return type >= kControlSave && type <= kControlSavedGameAnswer; }

struct ControlMessage {
    int32_t a = 0;
    int32_t b = 0;
    std::string name;
};

// False when the length is below the header's or is not exactly the header
// and the stated name length.
bool readControlMessage(unsigned length, const char* data, ControlMessage& out);
// Writes the header and n characters of the name into kControlHeaderSize + n
// bytes.
void writeControlMessage(char* out, int32_t a, int32_t b, const char* name, uint32_t n);
