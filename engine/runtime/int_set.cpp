#include "engine/runtime/int_set.h"

#include <cstdlib>
#include <cstring>

#include "vorn2/runtime.h"

SortedIntSet::~SortedIntSet() { std::free(values_); }

int32_t SortedIntSet::insert(int32_t value) {
    int32_t lo = 0, hi = count_, mid = hi / 2;
    while (hi > lo) {
        if (values_[mid] == value) return mid;
        if (values_[mid] > value)
            hi = mid;
        else
            lo = mid + 1;
        mid = (hi + lo) / 2;
    }
    if (count_ == capacity_) {
        int32_t grown = capacity_ ? capacity_ * 2 : 16;
        void* p = std::realloc(values_, sizeof(int32_t) * size_t(grown));
        if (!p) {
            slog("^1out of memory growing an integer set to %d values", grown);
            return -1;
        }
        values_ = static_cast<int32_t*>(p);
        capacity_ = grown;
    }
    std::memmove(values_ + mid + 1, values_ + mid, sizeof(int32_t) * size_t(count_ - mid));
    values_[mid] = value;
    ++count_;
    return mid;
}
