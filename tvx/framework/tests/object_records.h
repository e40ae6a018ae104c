#pragma once
// An object's record as a peer receives it (its creation data and its main
// version) or as a saved game holds it, and what the framework's factory
// makes of it or of any part of it.
#include <cstddef>
#include <vector>

#include "tvx/framework/object_binding.h"
#include "tvx/framework/object_factory.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_object.h"

struct ObjectRecord {
    std::vector<char> bytes;
    // The object references the writers promised.
    int references = 0;
    // The writers said they wrote it, and wrote exactly the bytes they
    // promised.
    bool whole = false;
    // And filled exactly the reference slots they promised.
    bool slotsFilled = false;
};

inline ObjectRecord recordOf(wire_Object* object, bool fromSave) {
    ObjectRecord r;
    wire_Version* main = object->getMainVersion();
    if (fromSave) {
        r.bytes.resize(size_t(object->_saveSerializeLength() + main->_saveSerializeLength()));
        r.references = object->_saveFixupCount() + main->_saveFixupCount();
    } else {
        r.bytes.resize(size_t(main->serializeLength(main, ~0u)));
        r.references = main->fixupCount(main, ~0u);
    }
    std::vector<char*> slots(size_t(r.references) + 1);
    char* cursor = r.bytes.data();
    char** fixups = slots.data();
    if (fromSave) {
        if (!object->_saveSerialize(&cursor, &fixups) || !main->_saveSerialize(&cursor, &fixups)) return r;
    } else {
        if (!main->_serializeObject(main, &cursor, &fixups, main) ||
            !main->_serializeVersion(main, &cursor, &fixups, main, ~0u))
            return r;
    }
    r.whole = cursor == r.bytes.data() + r.bytes.size();
    r.slotsFilled = fixups == slots.data() + slots.size() - 1;
    return r;
}

// The object of class `classId` the factory makes of the record's first
// `length` bytes, or none.
inline u_RefPtr<wire_Object> remake(qx_ObjectFactory& factory, int classId, const ObjectRecord& record, size_t length,
                                    bool fromSave) {
    const char* at = record.bytes.data();
    return u_RefPtr<wire_Object>::adopt(factory.createObject(classId, &at, record.bytes.data() + length, fromSave));
}

inline u_RefPtr<wire_Object> remake(qx_ObjectFactory& factory, int classId, const ObjectRecord& record, bool fromSave) {
    return remake(factory, classId, record, record.bytes.size(), fromSave);
}
