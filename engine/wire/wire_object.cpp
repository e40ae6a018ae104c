/*
 * Base behaviour of shared objects: identity, the current main version, and which observers an
 * object is valid for. Construction takes a key and a handle and holds a creation lock until
 * constructVersion installs the first version. Later changes of main version go through
 * _setMainVersion, which keeps the reference counts right. Validity is held in two parts, the
 * restriction pointer and the invalid-observer flag, which have to be read together.
 */
#include "engine/wire/wire_object.h"

#include "engine/wire/object_keys.h"
#include "engine/wire/shared/varint.h"
#include "engine/wire/wire_version.h"

// The key is stored inside the flags word. When the pool has none left, the object starts out
// destroyed, so isDead reports it at once, and hasKey_ keeps the destructor from giving back a key
// that was not taken.
wire_Object::wire_Object() {
    createLock();
    flags = kAutoIsolate | kChanged;
    uint16_t key;
    if (wire_KeyPool::process().take(key)) {
        hasKey_ = true;
        flags |= key;
    } else {
        flags |= kDestroyed;
    }
    handle_ = vorn_HandleTable::engine().add(this, vorn_HandleKind::WireObject);
}

// The handle goes first, so that it no longer leads to an object being torn down.
wire_Object::~wire_Object() {
    vorn_HandleTable::engine().remove(handle_);
    if (hasKey_) wire_KeyPool::process().give(getKey());
    _setMainVersion(nullptr);
}

wire_Object* wire_Object::fromHandle(vorn_Handle h) {
    return static_cast<wire_Object*>(vorn_HandleTable::engine().resolve(h, vorn_HandleKind::WireObject));
}

uint32_t wire_Object::numKeys() { return wire_KeyPool::process().numKeys(); }

// An object without strong references counts as dead even when the destroyed flag is not set.
bool wire_Object::isDead() { return (flags & kDestroyed) || strong == 0; }

void wire_Object::finalize() { _setMainVersion(nullptr); }

void wire_Object::ageTo(const u_Time& time) {
    if (isDead() || !mainVersion) return;
    mainVersion->ageTo(time);
}

wire_Version* wire_Object::cloneMainVersion() { return mainVersion ? mainVersion->clone() : nullptr; }

// The flags are translated into separate saved bits, one byte in all. postLoad must read the
// observer and the byte in this same order.
void wire_Object::postSave(wire_SaveWriter& writer) {
    writer.writeObserverPointer(restriction);
    uint8_t saved = 0;
    if (flags & kAging) saved |= kSavedAging;
    if (flags & kAutoIsolate) saved |= kSavedAutoIsolate;
    if (flags & kInvalidObserverMode) saved |= kSavedInvalidMode;
    if (flags & kDestroyed) saved |= kSavedDestroyed;
    writer.writeByte(saved);
}

// Only phase 1 has data here; the other phases must consume nothing, or later reads would be out
// of step.
bool wire_Object::postLoad(wire_SaveReader& reader, int phase) {
    if (phase != 1) return true;
    wire_WorldObserver* observer = nullptr;
    uint8_t saved = 0;
    // Both values are read into locals first, so a file that ends early leaves the object
    // unchanged.
    if (!reader.readObserverPointer(observer) || !reader.readByte(saved)) return false;
    restriction = observer;
    // The constructor has already set kAutoIsolate, so the four saved flags are cleared before the
    // stored ones are applied. The key and kChanged stay as they are.
    flags &= ~uint32_t(kAging | kAutoIsolate | kInvalidObserverMode | kDestroyed);
    if (saved & kSavedAging) flags |= kAging;
    if (saved & kSavedAutoIsolate) flags |= kAutoIsolate;
    if (saved & kSavedInvalidMode) flags |= kInvalidObserverMode;
    if (saved & kSavedDestroyed) flags |= kDestroyed;
    return true;
}

// Isolating first gives a local object its own copy of a shared version, so the lock does not fall
// on one that others hold.
void wire_Object::lock() {
    isolate();
    if (mainVersion) mainVersion->lock();
}

void wire_Object::unlock() {
    if (mainVersion) mainVersion->unlock();
}

bool wire_Object::_saveSerialize(uint8_t**, wire_FixupCursor*) { return true; }

// Without a restriction the object is valid for everyone, or for nobody when the flag is set. With
// one, it is valid for that observer alone, or with the flag for everyone else.
bool wire_Object::isValidFor(wire_WorldObserver* observer) {
    if (!restriction) return !(flags & kInvalidObserverMode);
    if (flags & kInvalidObserverMode) return observer != restriction;
    return observer == restriction;
}

void wire_Object::constructVersion(wire_Version* version) {
    version->object = this;
    _setMainVersion(version);
    createUnlock();
}

// The new version is referenced before the old one is released; if both are the same and this is
// the last reference, the other order would destroy it. The member is switched before the deref,
// so code run by that release sees the new version.
void wire_Object::_setMainVersion(wire_Version* version) {
    if (version) version->ref();
    wire_Version* previous = mainVersion;
    mainVersion = version;
    if (previous) previous->deref();
}

void wire_Object::setValidObserver(wire_WorldObserver* o) {
    restriction = o;
    flags &= ~uint32_t(kInvalidObserverMode);
}

void wire_Object::setInvalidObserver(wire_WorldObserver* o) {
    restriction = o;
    flags |= kInvalidObserverMode;
}

void wire_Object::setNonSynchronized() {
    restriction = nullptr;
    flags |= kInvalidObserverMode;
}

bool wire_Object::isNonSynchronized() const { return !restriction && (flags & kInvalidObserverMode); }

wire_WorldObserver* wire_Object::getValidObserver() const {
    return restriction && !(flags & kInvalidObserverMode) ? restriction : nullptr;
}

// An observer already set here is kept. A non-synchronized object has none, so it takes over the
// other's setting: copying from one valid for a single observer makes it valid for that observer.
void wire_Object::copyValidObserver(const wire_Object& other) {
    if (restriction) return;
    restriction = other.restriction;
    flags = (flags & ~uint32_t(kInvalidObserverMode)) | (other.flags & kInvalidObserverMode);
}

bool wire_Object::isValid(wire_WorldObserver* observer) {
    return isLocal() && !isDead() && isValidFor(observer);
}

// More than one reference means someone else holds the version, so changes go to a clone and the
// other holder's state stays as it was. If no clone can be made, the shared version remains.
// kChanged is set even when no copy was needed.
void wire_Object::isolate() {
    if (!isLocal()) return;
    if (mainVersion && mainVersion->refs() > 1) {
        if (wire_Version* copy = mainVersion->clone()) _setMainVersion(copy);
    }
    flags |= kChanged;
}

// The pointer is a local copy, so the caller's position does not move. A mask that cannot be read
// in full gives 0, meaning no groups.
uint32_t wire_Object::peekUpdateGroups(const uint8_t* data, const uint8_t* end) {
    if (!hasGroups()) return wire_Version::kAllGroups;
    uint32_t mask;
    return readVarint32(&data, end, mask) ? mask : 0;
}
