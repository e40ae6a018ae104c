#pragma once
// The engine's record of one object as one observer sees it, held with a
// strong reference for as long as this holder lives.
#include <vector>

#include "vorn2/wire_refs.h"

class wire_Object;
class wire_Version;

class wire_ObserverObject {
public:
    wire_ObserverObject() = default;
    // Takes a reference on the record behind the engine's cell (null for none).
    explicit wire_ObserverObject(wire_ObserverObjectRef** cell);
    wire_ObserverObject(const wire_ObserverObject& other);
    wire_ObserverObject& operator=(wire_ObserverObject other) noexcept;
    ~wire_ObserverObject();

    bool empty() const { return record_ == nullptr; }
    wire_Object* getObject() const;
    wire_Version* getVersion() const;
    // Appends the record's versions (null ones stay null) in the engine's
    // order; the number appended.
    int getVersions(std::vector<wire_Version*>& list) const;

private:
    wire_ObserverObjectRef* record_ = nullptr;
};
