#pragma once
// A growable array of coordinate-system pointers on the C runtime's heap:
// element storage, capacity and count. It grows to twice its capacity, at
// least 16; it does not own the nodes.
#include <cstdint>

class CSystem;

class CSystemList {
public:
    CSystemList() = default;
    ~CSystemList();
    CSystemList(const CSystemList&) = delete;
    CSystemList& operator=(const CSystemList&) = delete;

    std::int32_t count() const { return count_; }
    std::int32_t capacity() const { return capacity_; }
    CSystem* at(std::int32_t i) const { return items_[i]; }
    std::int32_t indexOf(const CSystem* node) const;
    // Index of the new entry; -1 when the storage could not grow.
    std::int32_t insert(std::int32_t index, CSystem* node);
    std::int32_t append(CSystem* node) { return insert(count_, node); }
    void removeAt(std::int32_t index);

private:
    CSystem** items_ = nullptr;
    std::int32_t capacity_ = 0;
    std::int32_t count_ = 0;
};
