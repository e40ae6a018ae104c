#include "engine/wire/bridge_handles.h"

#include "engine/wire/wire_object.h"
#include "engine/wire/wire_saved_game.h"
#include "engine/wire/wire_version.h"
#include "engine/wire/wire_world.h"
#include "engine/wire/wire_world_observer.h"

namespace {

// Asked of the object itself: a cast across to the bridge would cost a
// search of the class tree (and its names' compares) on every handle the
// game's calls pass back.
template <class T>
void* handleOf(T* object) {
    wire_Bridged* bridged = object ? object->bridged() : nullptr;
    return bridged ? bridged->gameHandle() : nullptr;
}

}  // namespace

void* wire_gameHandle(wire_Object* object) { return handleOf(object); }
void* wire_gameHandle(wire_Version* version) { return handleOf(version); }
void* wire_gameHandle(wire_World* world) { return handleOf(world); }
void* wire_gameHandle(wire_WorldObserver* observer) { return handleOf(observer); }

void* wire_savedGameCell(wire_SaveWriter& writer) {
    auto* game = dynamic_cast<wire_SavedGame*>(&writer);
    return game ? game->handleCell() : nullptr;
}

void* wire_savedGameCell(wire_SaveReader& reader) {
    auto* game = dynamic_cast<wire_SavedGame*>(&reader);
    return game ? game->handleCell() : nullptr;
}
