#pragma once
// A growable array of plain values on the C runtime's heap: its capacity
// doubles (at least 16) when full.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

template <class T>
class DynArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    DynArray() = default;
    ~DynArray() { std::free(data_); }
    DynArray(const DynArray&) = delete;
    DynArray& operator=(const DynArray&) = delete;

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return count_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return count_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    void clear() { count_ = 0; }

    // Room for `n` more values at the end, counted in; their contents are
    // the caller's to write.
    T* grow(size_t n) {
        if (n > capacity_ - count_) reserve(count_ + n);
        T* p = data_ + count_;
        count_ += n;
        return p;
    }
    // Counts `n` values in all where the caller made sure of the room
    // (`reserve`) and writes any new ones itself.
    void resizeInRoom(size_t n) { count_ = n; }
    // Drops values from the end down to `n` (never grows).
    void truncate(size_t n) {
        if (n < count_) count_ = n;
    }
    void append(const T* values, size_t n) { std::memcpy(grow(n), values, n * sizeof(T)); }
    // Pads with `fill` up to `n` values (never shrinks).
    void padTo(size_t n, T fill) {
        if (count_ >= n) return;
        size_t k = n - count_;
        T* p = grow(k);
        for (size_t i = 0; i < k; ++i) p[i] = fill;
    }

    // Room for `needed` values in all. Kept out of line: the appends above
    // are on paths called per vertex and per index.
    [[gnu::noinline]] void reserve(size_t needed) {
        if (needed <= capacity_) return;
        size_t capacity = capacity_ < 16 ? 16 : capacity_;
        while (capacity < needed) capacity *= 2;
        void* p = std::realloc(data_, capacity * sizeof(T));
        // Like the container pools, a renderer that cannot grow its streams
        // cannot go on.
        if (!p) std::abort();
        data_ = static_cast<T*>(p);
        capacity_ = capacity;
    }

private:
    T* data_ = nullptr;
    size_t capacity_ = 0;
    size_t count_ = 0;
};
