#pragma once
// The game's object factory: the game's replicated classes by class id, the
// framework's below them. A server's factory keeps a filter of the ids a
// peer may create.
#include <cstdint>
#include <vector>

#include "tvx/framework/object_factory.h"
#include "tvx/rules/messages/message_state.h"

class tvx_ObjectFactory : public qx_ObjectFactory {
public:
    // A list ended by 0: on, refusing the listed ids when `refuse` is set,
    // else allowing only them. Null: off.
    void setTypeFilter(const int* typeIds, bool refuse) override;
    void clearTypeFilter() override;
    // Objects of a saved game are the world's own and pass the filter.
    wire_Object* createObject(int typeId, const char** cursor, const char* end, bool fromSave) override;

    bool allows(int typeId) const;
    bool filterActive() const { return filterActive_; }

private:
    bool filterActive_ = false;
    bool refuse_ = false;
    std::vector<int32_t> ids_;  // ascending
    tvx_RateLimit messageBudget_{32.0, 32.0};
    tvx_RateLimit refusalsTold_{1.0, 1.0};
};
