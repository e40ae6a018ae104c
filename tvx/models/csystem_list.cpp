#include "tvx/models/csystem_list.h"

#include <cstdlib>
#include <cstring>

CSystemList::~CSystemList() { std::free(items_); }

std::int32_t CSystemList::indexOf(const CSystem* node) const {
    for (std::int32_t i = 0; i < count_; ++i)
        if (items_[i] == node) return i;
    return -1;
}

std::int32_t CSystemList::insert(std::int32_t index, CSystem* node) {
    if (count_ == capacity_) {
        if (capacity_ > (1 << 29)) return -1;
        const std::int32_t grown = 2 * capacity_ > 16 ? 2 * capacity_ : 16;
        void* storage = std::realloc(items_, size_t(grown) * sizeof *items_);
        if (!storage) return -1;
        items_ = static_cast<CSystem**>(storage);
        capacity_ = grown;
    }
    if (index < 0 || index > count_) index = count_;
    std::memmove(items_ + index + 1, items_ + index, size_t(count_ - index) * sizeof *items_);
    items_[index] = node;
    ++count_;
    return index;
}

void CSystemList::removeAt(std::int32_t index) {
    std::memmove(items_ + index, items_ + index + 1, size_t(count_ - index - 1) * sizeof *items_);
    --count_;
}
