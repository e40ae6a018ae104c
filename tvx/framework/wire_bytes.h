#pragma once
// The byte routines of replicated state and saved records. Every routine
// works at a cursor that it moves on; readers take the end of the data and
// never read at or past it. Varints are the engine's (engine/wire/shared).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/wire/shared/varint.h"  // signedVarint32Size

class wire_Object;
class wire_SavedGame;

// Fixed-width little-endian fields. A reader leaves the cursor where it was
// when the field does not fit before the end.
void writeU8(char** cursor, uint8_t value);
void writeU32(char** cursor, uint32_t value);
void writeFloat(char** cursor, float value);
void writeDouble(char** cursor, double value);
bool readU8(const char** cursor, const char* end, uint8_t& value);
bool readU32(const char** cursor, const char* end, uint32_t& value);
bool readFloat(const char** cursor, const char* end, float& value);
bool readDouble(const char** cursor, const char* end, double& value);

// Signed values folded so that small magnitudes stay short: 0, -1, 1, -2
// become 0, 1, 2, 3.
bool readSignedVarint32(const char** cursor, const char* end, int32_t& value);
void writeSignedVarint32(char** cursor, int32_t value);
bool readSignedVarint64(const char** cursor, const char* end, int64_t& value);
void writeSignedVarint64(char** cursor, int64_t value);
int signedVarint64Size(int64_t value);
bool readVarUint(const char** cursor, const char* end, uint32_t& value);
void writeVarUint(char** cursor, uint32_t value);
int varUintSize(uint32_t value);

// A text: the varint of its length, then its characters, no terminator.
void writeVarintString(char** cursor, const std::string& text);
int varintStringSize(const std::string& text);
// False when the length or the text would run past the end; then the text
// stays as it was (the cursor has passed a length that did read).
bool readVarintString(const char** cursor, const char* end, std::string& text);

// A list of texts: the varint of the count, then each text as above.
int serializeLengthStringList(const std::vector<std::string>& list);
void serializeStringList(char** cursor, const std::vector<std::string>& list);
bool unserializeStringList(const char** cursor, const char* end, std::vector<std::string>& list);

// A reference to another replicated object: 4 bytes holding the object's
// handle of the engine's handle table (0 for none), the word's place noted
// in the fixup table for the engine to translate.
constexpr int kObjectRefBytes = 4;
void writeObjectRef(char** cursor, char*** fixups, wire_Object* object);
// The object that a received or loaded reference names; null for none and
// for one that no longer resolves.
bool readObjectRef(const char** cursor, const char* end, wire_Object*& object);

// Varints in a saved game, read and written a byte at a time; a read stops
// at the end of the file with what it has.
uint32_t readSavedVarUint(wire_SavedGame* saved);
void writeSavedVarUint(wire_SavedGame* saved, uint32_t value);
int32_t readSavedVarInt(wire_SavedGame* saved);
void writeSavedVarInt(wire_SavedGame* saved, int32_t value);
