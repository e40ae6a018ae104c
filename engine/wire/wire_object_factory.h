#pragma once
// Makes the objects that a peer announces, by class id and creation data.
// The game supplies the real factory; the base refuses every creation.
#include <cstdint>

class wire_Object;

class wire_ObjectFactory {
public:
    // The world deletes the factory through this base.
    virtual ~wire_ObjectFactory() = default;
    // The game's factory keeps the zero-terminated list of accepted type ids.
    virtual void setTypeFilter(const int* typeIds, bool flag);
    virtual void clearTypeFilter();
    // Builds the object of `typeId` from the data at the cursor, advancing
    // it; null refuses the creation. Returns one strong reference.
    virtual wire_Object* createObject(int typeId, const uint8_t** cursor, const uint8_t* end,
                                      int value);
};
