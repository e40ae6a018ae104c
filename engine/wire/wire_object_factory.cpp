#include "engine/wire/wire_object_factory.h"

void wire_ObjectFactory::setTypeFilter(const int*, bool) {}

void wire_ObjectFactory::clearTypeFilter() {}

wire_Object* wire_ObjectFactory::createObject(int, const uint8_t**, const uint8_t*, int) {
    return nullptr;
}
