#pragma once
// An object's record as a peer receives it (its creation data and its main
// version) or as a saved game holds it, and what the framework's factory
// makes of it or of any part of it.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "tvx/framework/object_factory.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_object.h"
#include "tvx/framework/object_binding.h"

struct ObjectRecord {
    std::vector<char> bytes;
    // The writers wrote exactly the bytes they promised.
    bool whole = false;
    // And filled exactly the reference slots they promised.
    bool slotsFilled = false;
};

inline ObjectRecord recordOf(wire_Object* object, bool fromSave) {
    ObjectRecord r;
    wire_Version* main = object->getMainVersion();
    std::vector<char*> slots;
    if (fromSave) {
        r.bytes.resize(size_t(object->_saveSerializeLength() + main->_saveSerializeLength()));
        slots.resize(size_t(object->_saveFixupCount() + main->_saveFixupCount()) + 1);
    } else {
        r.bytes.resize(size_t(main->serializeLength(main, ~0u)));
        slots.resize(size_t(main->fixupCount(main, ~0u)) + 1);
    }
    char* cursor = r.bytes.data();
    char** fixups = slots.data();
    if (fromSave) {
        if (!object->_saveSerialize(&cursor, &fixups) || !main->_saveSerialize(&cursor, &fixups)) return r;
    } else {
        main->_serializeObject(main, &cursor, &fixups, main);
        main->_serializeVersion(main, &cursor, &fixups, main, ~0u);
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

// The object's record (a peer's or a saved game's) comes back whole through
// the factory, as `check` looks at what it made, and every shorter one is
// refused.
template <class Check>
void expectRecordComesBack(wire_Object* object, int classId, bool fromSave, Check check) {
    SCOPED_TRACE(testing::Message() << "class " << classId << (fromSave ? " saved" : " sent"));
    qx_ObjectFactory factory;
    const ObjectRecord record = recordOf(object, fromSave);
    ASSERT_TRUE(record.whole);
    EXPECT_TRUE(record.slotsFilled);
    u_RefPtr<wire_Object> back = remake(factory, classId, record, fromSave);
    ASSERT_TRUE(back);
    check(back.get());
    back->destroy();
    for (size_t cut = 0; cut < record.bytes.size(); ++cut)
        EXPECT_EQ(remake(factory, classId, record, cut, fromSave).get(), nullptr) << cut;
}
