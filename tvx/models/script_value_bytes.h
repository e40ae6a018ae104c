#pragma once
// The byte form of a script value in replicated state: the type byte, then
// for a number its float, for a text its length as a varint and its bytes,
// for a vector its four floats; other types are the type byte alone.
#include <cstdint>

#include "engine/runtime/shared/script_value.h"

int scriptValueSerializeLength(const v_ScriptValue& value);
void scriptValueSerialize(const v_ScriptValue& value, std::uint8_t** cursor);
// 1.0 when the values differ by the script language's comparison, else 0.0.
double scriptValueDifference(const v_ScriptValue& a, const v_ScriptValue& b);
// False, with the cursor and the value unchanged, as soon as a part would
// lie past `end`. A number, a vector or a text becomes the value; other
// types leave it as it was.
bool scriptValueUnserialize(v_ScriptValue& value, const std::uint8_t** cursor, const std::uint8_t* end);
