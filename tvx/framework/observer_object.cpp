/*
 * Keeps one engine record counted: a copy takes a reference and the destructor drops it, so
 * record_ is either null or backed by a reference of this holder's own. Queries on an empty holder
 * answer null or 0 without calling the engine.
 */
#include "tvx/framework/observer_object.h"

#include <utility>

#include "tvx/framework/object_binding.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_observer.h"

wire_ObserverObject::wire_ObserverObject(wire_ObserverObjectRef** cell) : record_(cell ? *cell : nullptr) {
    if (record_) u_Refcount_ref(record_);
}

wire_ObserverObject::wire_ObserverObject(const wire_ObserverObject& other) : record_(other.record_) {
    if (record_) u_Refcount_ref(record_);
}

// The by-value parameter has already taken its reference; after the swap it carries the old record
// away and releases it, which also covers self-assignment.
wire_ObserverObject& wire_ObserverObject::operator=(wire_ObserverObject other) noexcept {
    std::swap(record_, other.record_);
    return *this;
}

wire_ObserverObject::~wire_ObserverObject() {
    if (record_) u_Refcount_deref(record_);
}

wire_Object* wire_ObserverObject::getObject() const {
    return record_ ? fromCell<wire_Object>(wire_ObserverObject_getObject(record_)) : nullptr;
}

wire_Version* wire_ObserverObject::getVersion() const {
    return record_ ? fromCell<wire_Version>(wire_ObserverObject_getVersion(record_)) : nullptr;
}

int wire_ObserverObject::getVersions(std::vector<wire_Version*>& list) const {
    if (!record_) return 0;
    int count = wire_ObserverObject_numVersions(record_);
    if (count <= 0) return 0;
    std::vector<void*> cells(size_t(count), nullptr);
    wire_ObserverObject_getVersions(record_, cells.data(), count);
    for (void* cell : cells) list.push_back(fromCell<wire_Version>(cell));
    return count;
}
