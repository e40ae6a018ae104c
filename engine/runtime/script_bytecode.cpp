/*
 * Splits a function record at the NUL after its name without copying anything, so the parts are
 * valid only as long as the record is.
 */
#include "engine/runtime/script_bytecode.h"

#include <cstring>

bool parseFunctionRecord(const std::uint8_t* record, std::size_t length, FunctionRecordParts& out) {
    if (!record || length <= kRecordName) return false;
    const void* nul = std::memchr(record + kRecordName, 0, length - kRecordName);
    if (!nul) return false;
    const std::uint8_t* code = static_cast<const std::uint8_t*>(nul) + 1;
    out.returnType = std::int8_t(record[kRecordReturnType]);
    out.name = reinterpret_cast<const char*>(record + kRecordName);
    out.code = code;
    // 0 when that NUL is the record's last byte.
    out.codeLength = length - std::size_t(code - record);
    return true;
}
