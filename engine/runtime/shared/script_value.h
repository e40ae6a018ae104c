#pragma once
// The script language's tagged value and the interface of script-visible
// objects. Compiled into both libraries, which exchange values directly: the
// layout below is shared, and value texts come from the engine's heap
// (v_ScriptValue__alloc / v_ScriptValue__free).
#include <cstddef>
#include <cstdint>

#include "vorn2/script.h"

// The seven operations of a script-visible object; each takes the object's
// v_ScriptObject address first. `thread` is the calling thread's handle cell.
struct v_ScriptObjectTable {
    void (*ref)(v_ScriptObject* self);
    void (*deref)(v_ScriptObject* self);
    bool (*isDead)(v_ScriptObject* self);
    bool (*callMethod)(v_ScriptObject* self, const char* method, int count, v_ScriptValue* args,
                       v_ScriptThread** thread);
    bool (*getValue)(v_ScriptObject* self, v_ScriptValue* result, const char* name);
    bool (*setValue)(v_ScriptObject* self, const char* name, v_ScriptValue* value);
    bool (*isType)(v_ScriptObject* self, const char* typeName);
};

// A scriptable object carries this one field; its address is the object's
// v_ScriptObject pointer.
struct v_ScriptObject {
    const v_ScriptObjectTable* table;

    void ref() { table->ref(this); }
    void deref() { table->deref(this); }
    bool isDead() { return table->isDead(this); }
};

struct v_ScriptValue {
    // Type codes.
    static constexpr std::int32_t None = 0;
    static constexpr std::int32_t Number = 1;
    static constexpr std::int32_t String = 4;
    static constexpr std::int32_t Handle = 5;
    static constexpr std::int32_t Vector = 6;

    std::int32_t type = None;
    // The object of a handle, holding one strong reference; null otherwise.
    v_ScriptObject* object = nullptr;
    // The bytes come first, so that a value-initialised payload is zero in
    // all 16 bytes whatever the compiler does with the other members.
    union Payload {
        std::uint8_t bytes[16];
        float number;  // first word
        char* text;    // owned heap text; null is a valid null text
        float v[4];    // x, y, z, w
    } payload{};

    v_ScriptValue() = default;
    ~v_ScriptValue() {
        if (holdsSomething()) clear();
    }
    v_ScriptValue(const v_ScriptValue& other) { assign(other); }
    v_ScriptValue& operator=(const v_ScriptValue& other) {
        if (this != &other) assign(other);
        return *this;
    }
    // Moves take over the text and the reference; the source becomes fresh.
    v_ScriptValue(v_ScriptValue&& other) noexcept
        : type(other.type), object(other.object), payload(other.payload) {
        other.type = None;
        other.object = nullptr;
        other.payload = Payload{};
    }
    v_ScriptValue& operator=(v_ScriptValue&& other) noexcept {
        if (this != &other) {
            if (holdsSomething()) clear();
            type = other.type;
            object = other.object;
            payload = other.payload;
            other.type = None;
            other.object = nullptr;
            other.payload = Payload{};
        }
        return *this;
    }

    // A text or an object reference that clear would release.
    bool holdsSomething() const { return object || (type == String && payload.text); }

    // Frees a text and drops the reference; the type code stays.
    void clear();
    // Drops the reference and zeroes the payload (freeing a text); the type
    // code stays.
    void reset();
    void assign(const v_ScriptValue& source);

    void setNumber(float n);
    void setBool(bool b) { setNumber(b ? 1.0f : 0.0f); }
    void setString(const char* text);
    // Takes over a text already allocated from the value heap.
    void adoptString(char* text);
    void setObject(v_ScriptObject* obj);
    void setVector(float x, float y, float z) { setVector4(x, y, z, 1.0f); }
    void setVector4(float x, float y, float z, float w);

    v_ScriptObject* getObject() const { return type == Handle ? object : nullptr; }
    bool isTrue() const;
    bool convertTo(std::int32_t target);

    void negate();
    void dropDeadObject();
    void multiply(const v_ScriptValue& rhs);
    void divide(const v_ScriptValue& rhs);
    void modulo(const v_ScriptValue& rhs);
    void add(const v_ScriptValue& rhs);
    void subtract(const v_ScriptValue& rhs);

    bool less(const v_ScriptValue& rhs) const;
    bool lessEqual(const v_ScriptValue& rhs) const;
    bool greater(const v_ScriptValue& rhs) const;
    bool greaterEqual(const v_ScriptValue& rhs) const;
    bool equals(const v_ScriptValue& rhs) const;
    bool notEquals(const v_ScriptValue& rhs) const { return !equals(rhs); }
};
