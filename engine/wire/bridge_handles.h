#pragma once
// Between engine objects and the game's handles. A bridged object hands the
// game back exactly the handle it was made with; an engine object that the
// game did not make has no handle (null), as has null.
// The part every bridge class adds behind its engine base: the game's
// handle (its callback table is kept by each bridge in its own type).
class wire_Bridged {
public:
    virtual ~wire_Bridged() = default;
    void* gameHandle() const { return handle_; }

protected:
    explicit wire_Bridged(void* handle) : handle_(handle) {}

private:
    void* handle_;
};

// The flat interface hands engine objects out under opaque types of its own
// (vorn2/wire_refs.h, idp_BufferRef): the same addresses.
template <class T>
T* fromRef(const void* ref) {
    return static_cast<T*>(const_cast<void*>(ref));
}
template <class Ref>
Ref* toRef(void* engine) {
    return static_cast<Ref*>(engine);
}

class wire_Object;
class wire_Version;
class wire_World;
class wire_WorldObserver;
class wire_SaveWriter;
class wire_SaveReader;

void* wire_gameHandle(wire_Object* object);
void* wire_gameHandle(wire_Version* version);
void* wire_gameHandle(wire_World* world);
void* wire_gameHandle(wire_WorldObserver* observer);

// What the game's callbacks receive for a saved-game writer or reader: the
// address of its handle cell.
void* wire_savedGameCell(wire_SaveWriter& writer);
void* wire_savedGameCell(wire_SaveReader& reader);

// The observer behind an engine pointer that the game handed over: the
// address of its wire_WorldObserver part.
inline wire_WorldObserver* wire_observerFromEngine(void* engine) {
    return static_cast<wire_WorldObserver*>(engine);
}
