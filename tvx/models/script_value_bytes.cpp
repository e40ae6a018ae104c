#include "tvx/models/script_value_bytes.h"

#include <bit>
#include <cstring>

#include "engine/wire/shared/varint.h"

namespace {

std::uint32_t textLength(const v_ScriptValue& v) {
    return v.payload.text ? std::uint32_t(std::strlen(v.payload.text)) : 0u;
}

void putFloat(std::uint8_t*& p, float f) {
    const std::uint32_t u = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i) *p++ = std::uint8_t(u >> (8 * i));
}

float getFloat(const std::uint8_t*& p) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= std::uint32_t(*p++) << (8 * i);
    return std::bit_cast<float>(u);
}

}  // namespace

int scriptValueSerializeLength(const v_ScriptValue& value) {
    switch (value.type) {
    case v_ScriptValue::Number: return 5;
    case v_ScriptValue::String: {
        const std::uint32_t n = textLength(value);
        return 1 + varint32Size(n) + int(n);
    }
    case v_ScriptValue::Vector: return 17;
    default: return 1;
    }
}

void scriptValueSerialize(const v_ScriptValue& value, std::uint8_t** cursor) {
    std::uint8_t* p = *cursor;
    *p++ = std::uint8_t(value.type);
    switch (value.type) {
    case v_ScriptValue::Number: putFloat(p, value.payload.number); break;
    case v_ScriptValue::String: {
        const std::uint32_t n = textLength(value);
        writeVarint32(&p, n);
        if (n) std::memcpy(p, value.payload.text, n);
        p += n;
        break;
    }
    case v_ScriptValue::Vector:
        for (float f : value.payload.v) putFloat(p, f);
        break;
    default: break;
    }
    *cursor = p;
}

double scriptValueDifference(const v_ScriptValue& a, const v_ScriptValue& b) { return a.equals(b) ? 0.0 : 1.0; }

bool scriptValueUnserialize(v_ScriptValue& value, const std::uint8_t** cursor, const std::uint8_t* end) {
    const std::uint8_t* p = *cursor;
    if (p >= end) return false;
    const std::int32_t type = *p++;
    switch (type) {
    case v_ScriptValue::Number:
        if (end - p < 4) return false;
        value.setNumber(getFloat(p));
        break;
    case v_ScriptValue::String: {
        std::uint32_t n;
        if (!readVarint32(&p, end, n) || std::uint64_t(end - p) < n) return false;
        char* text = static_cast<char*>(v_ScriptValue__alloc(size_t(n) + 1));
        if (!text) return false;
        if (n) std::memcpy(text, p, n);
        text[n] = '\0';
        p += n;
        value.adoptString(text);
        break;
    }
    case v_ScriptValue::Vector: {
        if (end - p < 16) return false;
        float v[4];
        for (float& f : v) f = getFloat(p);
        value.setVector4(v[0], v[1], v[2], v[3]);
        break;
    }
    default: break;
    }
    *cursor = p;
    return true;
}
