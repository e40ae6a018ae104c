/*
 * Implements a tagged value that owns what it carries: a heap copy of a text, or one counted
 * reference to an object. The setters drop the old contents before or while storing the new ones,
 * and assign duplicates a text but shares an object. Arithmetic works in place on the left
 * operand, chooses its branch by the pair of types and leaves the value unchanged for a pair it
 * has no branch for. Comparisons only read, and a pair of different types compares false in each
 * of them.
 */
#include "engine/runtime/shared/script_value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Null gives null, and so does a failed allocation, so a caller cannot tell the two apart from the
// result.
char* copyText(const char* text) {
    if (!text) return nullptr;
    std::size_t n = std::strlen(text) + 1;
    char* p = static_cast<char*>(v_ScriptValue__alloc(n));
    if (p) std::memcpy(p, text, n);
    return p;
}

// Null sorts before every text, the empty text included.
int compareTexts(const char* a, const char* b) {
    // With a null and b "", this gives 0 - 1 = -1; with both null it gives 0, so two null texts
    // are equal.
    if (!a || !b) return (a != nullptr) - (b != nullptr);
    return std::strcmp(a, b);
}

bool bothNumbers(const v_ScriptValue& a, const v_ScriptValue& b) {
    return a.type == v_ScriptValue::Number && b.type == v_ScriptValue::Number;
}
bool bothStrings(const v_ScriptValue& a, const v_ScriptValue& b) {
    return a.type == v_ScriptValue::String && b.type == v_ScriptValue::String;
}

}  // namespace

void v_ScriptValue::clear() {
    if (type == String && payload.text) {
        v_ScriptValue__free(payload.text);
        payload.text = nullptr;
    }
    if (object) {
        // The field is emptied before the deref, because dropping the last reference may run code
        // that comes back to this value; it then finds no object to release again.
        v_ScriptObject* o = object;
        object = nullptr;
        o->deref();
    }
}

void v_ScriptValue::reset() {
    clear();
    // clear leaves the bytes of a number or vector in place, so they are zeroed here.
    payload = Payload{};
}

void v_ScriptValue::assign(const v_ScriptValue& source) {
    if (this == &source) return;
    // Reference the source's object before dropping ours: they may be one.
    v_ScriptObject* o = source.object;
    if (o) o->ref();
    clear();
    type = source.type;
    object = o;
    switch (type) {
    case Number: payload.number = source.payload.number; break;
    case String: payload.text = copyText(source.payload.text); break;
    // The object was already taken over above, and a handle keeps nothing in its payload.
    case Handle: break;
    default: payload = source.payload; break;
    }
}

void v_ScriptValue::setNumber(float n) {
    // clear looks at the old type to decide whether the payload is a text to free, so it has to
    // run before the type changes.
    clear();
    type = Number;
    payload.number = n;
}

void v_ScriptValue::setString(const char* text) {
    // The text may be our own.
    char* copy = copyText(text);
    clear();
    type = String;
    payload.text = copy;
}

// Ownership passes to this value, which later frees the text with v_ScriptValue__free. The
// argument must not be the text this value already holds, since clear frees that first.
void v_ScriptValue::adoptString(char* text) {
    clear();
    type = String;
    payload.text = text;
}

void v_ScriptValue::setObject(v_ScriptObject* obj) {
    if (type != Handle) {
        // Most values set here are fresh: nothing to release.
        if (holdsSomething()) clear();
        payload = Payload{};
        type = Handle;
    }
    // The new reference is taken before the old one is dropped, so setting the same object again
    // cannot bring its count to 0 in between. The field is switched first too, so code run by the
    // deref sees the new object.
    if (obj) obj->ref();
    v_ScriptObject* old = object;
    object = obj;
    if (old) old->deref();
}

void v_ScriptValue::setVector4(float x, float y, float z, float w) {
    // A vector owns nothing, so its four floats can simply be overwritten; any other type may hold
    // a text or an object.
    if (type != Vector) clear();
    type = Vector;
    payload.v[0] = x;
    payload.v[1] = y;
    payload.v[2] = z;
    payload.v[3] = w;
}

bool v_ScriptValue::isTrue() const {
    switch (type) {
    case Number: return payload.number != 0.0f;
    // Only the first character counts: "" and a null text are false, while "0" is true.
    case String: return payload.text && payload.text[0];
    // A handle to a dead object is false even though it still holds its reference.
    case Handle: return object && !object->isDead();
    case Vector:
        return payload.v[0] != 0.0f || payload.v[1] != 0.0f || payload.v[2] != 0.0f ||
               payload.v[3] != 0.0f;
    default: return false;
    }
}

bool v_ScriptValue::convertTo(std::int32_t target) {
    if (type == target) return true;
    if (type == None) {
        // A value without type carries no text or object; start it zeroed so
        // that no stray payload becomes a text pointer.
        clear();
        payload = Payload{};
        type = target;
        return true;
    }
    if (type == Number && target == String) {
        // The longest float in this format has a sign, 39 digits, a point, 6 decimals and the NUL,
        // 48 bytes in all. 1.5 becomes "1.500000".
        char buf[64];
        std::snprintf(buf, sizeof buf, "%f", double(payload.number));
        setString(buf);
        return true;
    }
    if (type == Number && target == Handle) {
        // Zero is the one number with a handle form, the null handle. Any other number is refused
        // and stays as it was.
        if (payload.number != 0.0f) return false;
        payload = Payload{};
        type = Handle;
        return true;
    }
    if (type == String && target == Number) {
        // strtod takes the leading number, so "12abc" gives 12 and "abc" gives 0. The argument is
        // worked out before setNumber frees the text.
        setNumber(payload.text ? float(std::strtod(payload.text, nullptr)) : 0.0f);
        return true;
    }
    if (type == Handle && target == Number) {
        setNumber(isTrue() ? 1.0f : 0.0f);
        return true;
    }
    return false;
}

// The fourth component of a vector is left alone, as in the arithmetic below: (1, 2, 3, 1) becomes
// (-1, -2, -3, 1).
void v_ScriptValue::negate() {
    if (type == Number) {
        payload.number = -payload.number;
    } else if (type == Vector) {
        payload.v[0] = -payload.v[0];
        payload.v[1] = -payload.v[1];
        payload.v[2] = -payload.v[2];
    }
}

// The value stays a handle, now a null one, so it compares equal to other null handles; before
// this call it did not.
void v_ScriptValue::dropDeadObject() {
    if (type == Handle && object && object->isDead()) {
        v_ScriptObject* o = object;
        object = nullptr;
        o->deref();
    }
}

// The vector must be on the left. A number times a vector matches neither branch and leaves the
// number unchanged.
void v_ScriptValue::multiply(const v_ScriptValue& rhs) {
    if (bothNumbers(*this, rhs)) {
        payload.number *= rhs.payload.number;
    } else if (type == Vector && rhs.type == Number) {
        for (int i = 0; i < 3; ++i) payload.v[i] *= rhs.payload.number;
    }
}

void v_ScriptValue::divide(const v_ScriptValue& rhs) {
    if (bothNumbers(*this, rhs)) {
        payload.number /= rhs.payload.number;
    } else if (type == Vector && rhs.type == Number) {
        for (int i = 0; i < 3; ++i) payload.v[i] /= rhs.payload.number;
    }
}

void v_ScriptValue::modulo(const v_ScriptValue& rhs) {
    if (bothNumbers(*this, rhs)) {
        // fmod keeps the sign of the left operand: -7 modulo 3 gives -1, not 2.
        payload.number = std::fmod(payload.number, rhs.payload.number);
    } else if (type == Vector && rhs.type == Number) {
        for (int i = 0; i < 3; ++i) payload.v[i] = std::fmod(payload.v[i], rhs.payload.number);
    }
}

void v_ScriptValue::add(const v_ScriptValue& rhs) {
    if (bothNumbers(*this, rhs)) {
        payload.number += rhs.payload.number;
    } else if (type == Vector && rhs.type == Number) {
        for (int i = 0; i < 3; ++i) payload.v[i] += rhs.payload.number;
    } else if (type == Vector && rhs.type == Vector) {
        for (int i = 0; i < 3; ++i) payload.v[i] += rhs.payload.v[i];
    } else if (bothStrings(*this, rhs)) {
        // A null text joins as an empty one, although the comparisons tell the two apart.
        const char* a = payload.text ? payload.text : "";
        const char* b = rhs.payload.text ? rhs.payload.text : "";
        std::size_t na = std::strlen(a), nb = std::strlen(b);
        char* joined = static_cast<char*>(v_ScriptValue__alloc(na + nb + 1));
        if (!joined) return;
        std::memcpy(joined, a, na);
        // The extra byte brings the NUL along: "ab" and "cd" need 2 + 2 + 1 = 5 bytes.
        std::memcpy(joined + na, b, nb + 1);
        // The old text is freed only now, after both halves are copied, so a value can be added to
        // itself.
        adoptString(joined);
    }
}

void v_ScriptValue::subtract(const v_ScriptValue& rhs) {
    if (bothNumbers(*this, rhs)) {
        payload.number -= rhs.payload.number;
    } else if (type == Vector && rhs.type == Number) {
        for (int i = 0; i < 3; ++i) payload.v[i] -= rhs.payload.number;
    } else if (type == Vector && rhs.type == Vector) {
        for (int i = 0; i < 3; ++i) payload.v[i] -= rhs.payload.v[i];
    }
}

// Order is defined between two numbers and between two strings; every
// other pair compares false.
bool v_ScriptValue::less(const v_ScriptValue& rhs) const {
    if (bothNumbers(*this, rhs)) return payload.number < rhs.payload.number;
    if (bothStrings(*this, rhs)) return compareTexts(payload.text, rhs.payload.text) < 0;
    return false;
}
// This is not the opposite of greater: for a number and a string, or when a number is NaN, both
// give false.
bool v_ScriptValue::lessEqual(const v_ScriptValue& rhs) const {
    if (bothNumbers(*this, rhs)) return payload.number <= rhs.payload.number;
    if (bothStrings(*this, rhs)) return compareTexts(payload.text, rhs.payload.text) <= 0;
    return false;
}
bool v_ScriptValue::greater(const v_ScriptValue& rhs) const {
    if (bothNumbers(*this, rhs)) return payload.number > rhs.payload.number;
    if (bothStrings(*this, rhs)) return compareTexts(payload.text, rhs.payload.text) > 0;
    return false;
}
bool v_ScriptValue::greaterEqual(const v_ScriptValue& rhs) const {
    if (bothNumbers(*this, rhs)) return payload.number >= rhs.payload.number;
    if (bothStrings(*this, rhs)) return compareTexts(payload.text, rhs.payload.text) >= 0;
    return false;
}

// Values of different types are never equal; two handles are equal when
// they reference the same object.
bool v_ScriptValue::equals(const v_ScriptValue& rhs) const {
    if (type != rhs.type) return false;
    switch (type) {
    case None: return true;
    case Number: return payload.number == rhs.payload.number;
    case String: return compareTexts(payload.text, rhs.payload.text) == 0;
    case Handle: return object == rhs.object;
    // All four components count here, including the fourth, which the arithmetic does not touch.
    case Vector:
        return payload.v[0] == rhs.payload.v[0] && payload.v[1] == rhs.payload.v[1] &&
               payload.v[2] == rhs.payload.v[2] && payload.v[3] == rhs.payload.v[3];
    default: return false;
    }
}
