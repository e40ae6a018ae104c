#pragma once
// A set of distinct integers kept in ascending order.
#include <cstdint>

class SortedIntSet {
public:
    SortedIntSet() = default;
    ~SortedIntSet();
    SortedIntSet(const SortedIntSet&) = delete;
    SortedIntSet& operator=(const SortedIntSet&) = delete;

    // The value's index, inserting it when it is new; -1 when memory for
    // it cannot be had.
    int32_t insert(int32_t value);

    int32_t count() const { return count_; }
    int32_t capacity() const { return capacity_; }
    int32_t operator[](int32_t index) const { return values_[index]; }

private:
    int32_t* values_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
};
