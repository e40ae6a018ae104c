#pragma once
// Records of objects checked as they are made: whole, and what the
// framework's factory makes of them.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "tvx/framework/tests/object_records.h"

// The record, its writers having written all of it, exactly the bytes and
// the references they promised.
inline ObjectRecord wholeRecordOf(wire_Object* object, bool fromSave) {
    ObjectRecord r = recordOf(object, fromSave);
    EXPECT_TRUE(r.whole) << (fromSave ? "saved" : "sent");
    EXPECT_TRUE(r.slotsFilled) << (fromSave ? "saved" : "sent");
    return r;
}
// The creation record a peer is sent; the record a saved game holds.
inline std::vector<char> creationRecord(wire_Object* object) { return wholeRecordOf(object, false).bytes; }
inline std::vector<char> savedRecord(wire_Object* object) { return wholeRecordOf(object, true).bytes; }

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
