#pragma once
// Receivers of object-description files and the symbol table that replaces
// identifiers on the way. Both libraries build their own description reader
// (engine/runtime/shared/god_reader.h) against these interfaces.
#include <stdint.h>

// One delivered value: a number for kind 1, a text for kinds 2 (identifier),
// 3 (type name) and 4 (string).
typedef union v_GODValue {
    float number;
    const char* text;
} v_GODValue;

// The kinds of a delivered value.
enum { kGodNumber = 1, kGodIdentifier = 2, kGodTypeName = 3, kGodString = 4 };

#ifdef __cplusplus

// Anything built from a description file. Every text and array handed to
// these operations is valid only during the call. No virtual destructor: the
// reader never deletes a receiver.
class v_GODFileObject {
public:
    virtual void begin() {}
    virtual void end() {}
    // name = value
    virtual void setProperty(const char* name, const v_GODValue* value, int32_t kind) {
        (void)name, (void)value, (void)kind;
    }
    // name(arguments) or a record list: count values and their kinds.
    virtual void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) {
        (void)name, (void)count, (void)values, (void)kinds;
    }
    // The receiver of a nested block, or null to skip it; the label is empty
    // when the block has none.
    virtual v_GODFileObject* createChild(const char* typeName, const char* label) {
        (void)typeName, (void)label;
        return nullptr;
    }
    // The child after its block was delivered; the receiver decides its
    // ownership.
    virtual void addChild(v_GODFileObject* child) { (void)child; }

protected:
    ~v_GODFileObject() = default;
};

class v_GODFileSymbolTable {
public:
    // True when the name is known, with its kind (1 number, 2 identifier,
    // 3 type name, 4 string) and value stored. A text must stay valid while
    // the table lives.
    virtual bool lookup(int32_t* kind, v_GODValue* value, const char* name) = 0;

protected:
    ~v_GODFileSymbolTable() = default;
};
#endif
