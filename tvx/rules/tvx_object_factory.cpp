#include "tvx/rules/tvx_object_factory.h"

#include <algorithm>
#include <array>

#include "tvx/rules/class_ids.h"

namespace {

struct GameClass {
    int32_t typeId;
    wire_Object* (*create)(const char** cursor, const char* end, bool fromSave);
};
// The game's classes that exist so far; an id of the game's range without
// a row builds nothing.
constexpr std::array<GameClass, 0> kGameClasses{};

}  // namespace

void tvx_ObjectFactory::setTypeFilter(const int* typeIds, bool refuse) {
    ids_.clear();
    ids_.shrink_to_fit();
    filterActive_ = typeIds != nullptr;
    refuse_ = filterActive_ && refuse;
    if (!typeIds) return;
    ids_.reserve(16);
    for (const int* id = typeIds; *id; ++id) {
        auto at = std::lower_bound(ids_.begin(), ids_.end(), *id);
        if (at == ids_.end() || *at != *id) ids_.insert(at, *id);
    }
}

void tvx_ObjectFactory::clearTypeFilter() { setTypeFilter(nullptr, false); }

bool tvx_ObjectFactory::allows(int typeId) const {
    if (!filterActive_) return true;
    const bool listed = std::binary_search(ids_.begin(), ids_.end(), typeId);
    return listed != refuse_;
}

wire_Object* tvx_ObjectFactory::createObject(int typeId, const char** cursor, const char* end, bool fromSave) {
    if (!fromSave && !allows(typeId)) return nullptr;
    if (typeId < kFirstGameClassId) return qx_ObjectFactory::createObject(typeId, cursor, end, fromSave);
    if (!cursor || !*cursor || !end) return nullptr;
    for (const GameClass& c : kGameClasses)
        if (c.typeId == typeId) return c.create(cursor, end, fromSave);
    return nullptr;
}
