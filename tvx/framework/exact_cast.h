#pragma once
// A cast for the hot paths that ask, on every step, whether an object is of
// a class that such objects nearly always are exactly: comparing the
// object's own class costs a load and a compare, a search of the class tree
// (dynamic_cast alone) dozens of calls. Any other object is cast as usual,
// so the answer is dynamic_cast's.
#include <typeinfo>

template <class T, class From>
T* exactFirstCast(From* object) {
    if (!object) return nullptr;
    if (typeid(*object) == typeid(T)) return static_cast<T*>(object);
    return dynamic_cast<T*>(object);
}
