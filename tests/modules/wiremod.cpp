// A game module built on the engine's replicated world through its flat C
// functions and callback tables only, as the game does: a world whose every
// operation comes back through the game's table, an object factory, and a
// few objects whose versions hold a number and a reference to another
// object. Each frame it advances the world's time, runs the world's frame
// and sleeps until the network tick; it writes one line per frame, with the
// game time, to "frames.txt" in its folder.
//   --frames N   frames to run (default 8)
//   --tick T     network tick in seconds (default 0.05)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_world.h"

#define MODULE_API extern "C" __attribute__((visibility("default")))

namespace {

// Every proxy keeps the engine object's address in a cell at its start;
// the cell's address is the handle the engine knows it by.
struct Proxy {
    void* engine = nullptr;
    void* handle() { return &engine; }
};
void* engineOf(void* handle) { return handle ? static_cast<Proxy*>(handle)->engine : nullptr; }
template <class T>
T* proxy(void* handle) {
    return static_cast<T*>(static_cast<Proxy*>(handle));
}

constexpr int kMarkerType = 42;

// A version: the marker's number and the marker it points at.
struct MarkerState : Proxy {
    int value = 0;
    void* target = nullptr;  // engine pointer of the object
};

struct Marker : Proxy {};

struct Game : Proxy {
    int frames = 8;
    int frame = 0;
    double tick = 0.05;
    FILE* out = nullptr;
    Marker* markers[3] = {};
};
Game* gGame = nullptr;

wire_VersionAPI gStateTable;
wire_ObjectAPI gMarkerTable;
wire_ObjectFactoryAPI gFactoryTable;
wire_WorldAPI gWorldTable;
int gFactoryCell;

void* newState(void* object, const MarkerState* from) {
    auto* s = new MarkerState;
    if (from) {
        s->value = from->value;
        s->target = from->target;
        s->engine = new_wire_Version_wvapi(from->engine, s->handle(), &gStateTable);
    } else {
        s->engine = new_wire_Version_woapi(object, s->handle(), &gStateTable);
    }
    return s->engine;
}

MarkerState* stateOf(Marker* m) {
    return proxy<MarkerState>(wire_Object_getMainVersion(m->engine));
}

Marker* newMarker(int value, Marker* target) {
    auto* m = new Marker;
    m->engine = new_wire_Object(m->handle(), &gMarkerTable);
    void* state = newState(m->engine, nullptr);
    wire_Object_constructVersion(m->engine, state);
    MarkerState* s = stateOf(m);
    s->value = value;
    s->target = target ? target->engine : nullptr;
    u_Refcount_ref(m->engine);
    return m;
}

void setUpTables() {
    gStateTable.destroyGameObject = [](void* h) { delete proxy<MarkerState>(h); };
    gStateTable.finalize = [](void* h) { wire_Version_finalize(engineOf(h)); };
    gStateTable.clone = [](void* h) { return newState(nullptr, proxy<MarkerState>(h)); };
    gStateTable.diff = [](void* h, void* other) {
        double d = proxy<MarkerState>(h)->value - proxy<MarkerState>(other)->value;
        wire_Version__groups_uint(engineOf(h), d != 0 ? 1u : 0u);
        return d < 0 ? -d : d;
    };
    gStateTable._serializeVersion = [](void* h, void* r, char** c, char*** f, void* m, unsigned g) {
        return wire_Version__serializeVersion(engineOf(h), engineOf(r), c, f, engineOf(m), g);
    };
    gStateTable.fixupCount = [](void* h, void* r, unsigned g) {
        return wire_Version_fixupCount(engineOf(h), engineOf(r), g);
    };
    gStateTable.serializeLength = [](void* h, void* r, unsigned g) {
        return wire_Version_serializeLength(engineOf(h), engineOf(r), g);
    };
    gStateTable._serializeObject = [](void* h, void* r, char** c, char*** f, void* m) {
        return wire_Version__serializeObject(engineOf(h), engineOf(r), c, f, engineOf(m));
    };
    gStateTable.cleanup = [](void* h) { wire_Version_cleanup(engineOf(h)); };
    gStateTable.ageTo = [](void* h, const u_Time* t) { wire_Version_ageTo(engineOf(h), t); };
    gStateTable.unserialize = [](void* h, int first, const char** c, const char* e, unsigned g) {
        return wire_Version_unserialize(engineOf(h), first, c, e, g);
    };
    gStateTable.getGroups = [](void* h) { return wire_Version_getGroups(engineOf(h)); };
    gStateTable.lock = [](void* h) { wire_Version_lock(engineOf(h)); };
    gStateTable.unlock = [](void* h) { wire_Version_unlock(engineOf(h)); };
    gStateTable._saveFixupCount = [](void* h) { return wire_Version__saveFixupCount(engineOf(h)); };
    gStateTable._saveSerializeLength = [](void* h) {
        return wire_Version__saveSerializeLength(engineOf(h));
    };
    gStateTable._saveSerialize = [](void* h, char** c, char*** f) {
        return wire_Version__saveSerialize(engineOf(h), c, f);
    };

    gMarkerTable.destroyGameObject = [](void* h) { delete proxy<Marker>(h); };
    gMarkerTable.destroy = [](void* h) { wire_Object_destroy(engineOf(h)); };
    gMarkerTable.finalize = [](void* h) { wire_Object_finalize(engineOf(h)); };
    gMarkerTable.ageTo = [](void* h, const u_Time* t) { wire_Object_ageTo_u_Time(engineOf(h), t); };
    gMarkerTable.diffNew = [](void* h) { return wire_Object_diffNew(engineOf(h)); };
    gMarkerTable.diffDelete = [](void* h) { return wire_Object_diffDelete(engineOf(h)); };
    gMarkerTable.getType = [](void*) { return kMarkerType; };
    gMarkerTable.getTypeName = [](void*) { return "Marker"; };
    gMarkerTable.getObjectDescription = [](void* h) {
        return wire_Object_getObjectDescription(engineOf(h));
    };
    gMarkerTable.getName = [](void* h) { return wire_Object_getName(engineOf(h)); };
    gMarkerTable.constructObject = [](void* h) { wire_Object_constructObject(engineOf(h)); };
    gMarkerTable.postSave = [](void* h, void* saver) { wire_Object_postSave_wgs(engineOf(h), engineOf(saver)); };
    gMarkerTable.postLoad = [](void* h, void* loader, int phase) {
        return wire_Object_postLoad_wgl(engineOf(h), engineOf(loader), phase);
    };
    gMarkerTable.getRelevance = [](void* h, void* o, int mode) {
        return wire_Object_getRelevance_wo_int(engineOf(h), engineOf(o), mode);
    };
    gMarkerTable.hasGroups = [](void* h) { return wire_Object_hasGroups(engineOf(h)); };
    gMarkerTable.isNetStatic = [](void*) { return false; };
    gMarkerTable.setWorld = [](void* h, void* w) { wire_Object_setWorld_ww(engineOf(h), engineOf(w)); };
    gMarkerTable.onVersionAck = [](void* h, void* v, void* o) {
        wire_Object_onVersionAck_wv_wo(engineOf(h), engineOf(v), engineOf(o));
    };
    gMarkerTable._saveFixupCount = [](void* h) { return wire_Object__saveFixupCount(engineOf(h)); };
    gMarkerTable._saveSerializeLength = [](void* h) {
        return wire_Object__saveSerializeLength(engineOf(h));
    };
    gMarkerTable._saveSerialize = [](void* h, char** c, char*** f) {
        return wire_Object__saveSerialize_pchar_ppchar(engineOf(h), c, f);
    };
    gMarkerTable.cloneMainVersion = [](void* h) -> void* {
        void* main = wire_Object_getMainVersion(engineOf(h));
        return main ? newState(nullptr, proxy<MarkerState>(main)) : nullptr;
    };
    gMarkerTable.createdFrom = [](void* h, void* o) { wire_Object_createdFrom(engineOf(h), engineOf(o)); };
    gMarkerTable.deletedFrom = [](void* h, void* o) { wire_Object_deletedFrom(engineOf(h), engineOf(o)); };
    gMarkerTable.createdIn = [](void* h, void* o) { wire_Object_createdIn(engineOf(h), engineOf(o)); };
    gMarkerTable.deletedIn = [](void* h, void* o) { wire_Object_deletedIn(engineOf(h), engineOf(o)); };

    // The factory makes markers from their creation data: the number.
    gFactoryTable.setTypeFilter = [](void*, const int*, bool) {};
    gFactoryTable.clearTypeFilter = [](void*) {};
    gFactoryTable.createObject = [](void*, int type, const char** cursor, const char* end,
                                    int) -> void* {
        if (type != kMarkerType || end - *cursor < 1) return nullptr;
        Marker* m = newMarker(static_cast<unsigned char>(*(*cursor)++), nullptr);
        return m->engine;
    };

    gWorldTable.destroyGameObject = [](void* h) { delete proxy<Game>(h); };
    gWorldTable.preConstruct = [](void* h) { return wire_World_preConstruct(engineOf(h)); };
    gWorldTable.postConstruct = [](void* h) { return wire_World_postConstruct(engineOf(h)); };
    gWorldTable.preDestroy = [](void* h) { wire_World_preDestroy(engineOf(h)); };
    gWorldTable.postDestroy = [](void* h) { wire_World_postDestroy(engineOf(h)); };
    gWorldTable.update = [](void* h) { return wire_World_update(engineOf(h)); };
    gWorldTable.delObject = [](void* h, void* o) { wire_World_delObject(engineOf(h), engineOf(o)); };
    gWorldTable.giveObject = [](void* h, void* o) { wire_World_giveObject(engineOf(h), engineOf(o)); };
    gWorldTable.createObserver = [](void*) -> void* { return nullptr; };
    gWorldTable.resetGame = [](void* h) { wire_World_resetGame(engineOf(h)); };
    gWorldTable.onPauseGameRequest = [](void* h, void* o) {
        wire_World_onPauseGameRequest(engineOf(h), engineOf(o));
    };
    gWorldTable.onResumeGameRequest = [](void* h, void* o) {
        wire_World_onResumeGameRequest(engineOf(h), engineOf(o));
    };
    gWorldTable.onResetGameRequest = [](void* h, void* o) {
        wire_World_onResetGameRequest(engineOf(h), engineOf(o));
    };
    gWorldTable.requestRemoteResetGame = [](void* h) { wire_World_requestRemoteResetGame(engineOf(h)); };
    gWorldTable.requestRemotePauseGame = [](void* h) { wire_World_requestRemotePauseGame(engineOf(h)); };
    gWorldTable.requestRemoteResumeGame = [](void* h) { wire_World_requestRemoteResumeGame(engineOf(h)); };
    gWorldTable.isFullyPaused = [](void* h) { return wire_World_isFullyPaused(engineOf(h)); };
    gWorldTable.keepAlive = [](void* h) { wire_World_keepAlive(engineOf(h)); };
    gWorldTable.createObjectFactory = [](void*) {
        return new_wire_ObjectFactory(&gFactoryCell, &gFactoryTable);
    };
    gWorldTable._pauseGame = [](void* h) { wire_World__pauseGame(engineOf(h)); };
    gWorldTable._resumeGame = [](void* h) { wire_World__resumeGame(engineOf(h)); };
    gWorldTable._postSave = [](void* h, void* saver) { wire_World__postSave(engineOf(h), engineOf(saver)); };
    gWorldTable._postLoad = [](void* h, void* loader, int phase) {
        return wire_World__postLoad(engineOf(h), engineOf(loader), phase);
    };
    gWorldTable.updateAddedRemovedObservers = [](void* h) {
        wire_World_updateAddedRemovedObservers(engineOf(h));
    };
    gWorldTable.syncInbound = [](void* h) { wire_World_syncInbound(engineOf(h)); };
    gWorldTable.ageObjects = [](void* h) { wire_World_ageObjects(engineOf(h)); };
    gWorldTable.delDeadObjects = [](void* h) { wire_World_delDeadObjects(engineOf(h)); };
    gWorldTable.updateObservers = [](void* h) { wire_World_updateObservers(engineOf(h)); };
    gWorldTable.syncOutbound = [](void* h) { wire_World_syncOutbound(engineOf(h)); };
    gWorldTable.observerConnecting = [](void* h, void* o) {
        wire_World_observerConnecting(engineOf(h), engineOf(o));
    };
    gWorldTable.observerAdded = [](void* h, void* o) { wire_World_observerAdded(engineOf(h), engineOf(o)); };
    gWorldTable.observerDisconnecting = [](void* h, void* o) {
        wire_World_observerDisconnecting(engineOf(h), engineOf(o));
    };
    gWorldTable.observerDeleted = [](void* h, void* o) { wire_World_observerDeleted(engineOf(h), engineOf(o)); };
    gWorldTable.objectAdded = [](void* h, void* o) { wire_World_objectAdded(engineOf(h), engineOf(o)); };
    gWorldTable.objectDeleted = [](void* h, void* o) { wire_World_objectDeleted(engineOf(h), engineOf(o)); };
    gWorldTable.dumpObjects = [](void* h) { wire_World_dumpObjects(engineOf(h)); };
}

double option(const char* params, const char* name, double fallback) {
    const char* at = std::strstr(params, name);
    return at ? std::atof(at + std::strlen(name)) : fallback;
}

}  // namespace

MODULE_API const char* rules_init(const char* parameters) {
    setUpTables();
    gGame = new Game;
    gGame->frames = int(option(parameters, "--frames ", 8));
    gGame->tick = option(parameters, "--tick ", 0.05);
    gGame->out = std::fopen("frames.txt", "w");
    gGame->engine = new_wire_World(gGame->handle(), &gWorldTable);
    u_Refcount_ref(gGame->engine);
    if (!gGame->out || !wire_World_construct(gGame->engine)) return nullptr;
    wire_World_setTimer(gGame->engine, gGame->tick, true);
    Marker* previous = nullptr;
    for (int i = 0; i < 3; ++i) {
        gGame->markers[i] = newMarker(10 * (i + 1), previous);
        wire_World_giveObject(gGame->engine, gGame->markers[i]->engine);
        previous = gGame->markers[i];
    }
    return "Wire test module";
}

MODULE_API int rules_run() {
    Game& g = *gGame;
    wire_World__updateElapsed(g.engine);
    wire_World_update(g.engine);
    stateOf(g.markers[0])->value += 1;
    // Every marker is in the world under its own key, pointing at the one
    // made before it.
    int found = 0;
    for (unsigned i = wire_World_objectsBegin(g.engine); i < wire_World_objectsEnd(g.engine);
         i = wire_World_objectsNext(g.engine, i))
        ++found;
    MarkerState* last = stateOf(g.markers[2]);
    bool linked = last->target == g.markers[1]->engine &&
                  wire_Object_getWorld(g.markers[2]->engine) == g.handle();
    std::fprintf(g.out, "frame %u game %u objects %d linked %d value %d\n",
                 wire_World_getFrameCount(g.engine), *wire_World_gameCurrent(g.engine), found,
                 linked ? 1 : 0, stateOf(g.markers[0])->value);
    wire_World_sleep(g.engine);
    return ++g.frame >= g.frames ? 2 : 0;
}

MODULE_API void rules_uninit() {
    Game* g = gGame;
    for (Marker*& m : g->markers) {
        if (!m) continue;
        wire_Object_destroy(m->engine);
        u_Refcount_deref(m->engine);
        m = nullptr;
    }
    wire_World_destroy(g->engine);
    std::fclose(g->out);
    gGame = nullptr;
    u_Refcount_deref(g->engine);
}

MODULE_API void rules_log(const char*) {}
