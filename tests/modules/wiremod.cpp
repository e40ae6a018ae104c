// A game module built on the engine's replicated world through its flat C
// functions and callback tables only, as the game does: a world whose every
// operation comes back through the game's table, observers and an object
// factory of its own, and objects ("markers") whose versions hold a number
// and a reference to another marker. Each frame it advances the world's
// time, polls the transports, runs the world's frame and sleeps until the
// network tick; it writes one line per frame to "frames.txt" in its folder,
// and the wall-clock seconds from the first frame to the end of the last one
// to "frame-seconds.txt".
//   --frames N      frames to run (default 8)
//   --tick T        network tick in seconds (default 0.05)
//   --role R        alone (default): three markers in a world of its own;
//                   server: the same markers, listening for clients;
//                   client: connects and shows the markers it receives
//   --tp T          the transport, local or udp (default udp)
//   --port N        the server's port or mailslot number (default 27777)
// The server also sends each client an application message every frame.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include <string>

#include "vorn2/idp.h"
#include "vorn2/wire.h"
#include "vorn2/wire_base.h"

#define MODULE_API extern "C" __attribute__((visibility("default")))

namespace {

// Every proxy keeps the engine object's address in a cell at its start;
// the cell's address is the handle the engine knows it by.
using wire_base::Cell;
using wire_base::engineOf;
template <class T>
T* proxy(void* handle) {
    return wire_base::objectOf<T>(handle);
}

constexpr int kMarkerType = 42;

// A version: the marker's number and the marker it points at.
struct MarkerState : Cell<wire_VersionRef> {
    int value = 0;
    wire_ObjectRef* target = nullptr;
};

struct Marker : Cell<wire_ObjectRef> {};

// The game's observer of one connection.
struct Client : Cell<wire_ObserverRef> {};

struct Game : Cell<wire_WorldRef> {
    int frames = 8;
    int frame = 0;
    double tick = 0.05;
    std::string role = "alone";
    std::string address;  // "wiremod://x@udp::127.0.0.1:27777"
    wire_AddressRecord url{};
    FILE* out = nullptr;
    std::chrono::steady_clock::time_point firstFrame;
    Marker* markers[3] = {};
    Client* clients[8] = {};
    int numClients = 0;
    int appGood = 0;  // application messages that arrived intact
    int appBad = 0;   // ... and those that did not
};
Game* gGame = nullptr;

wire_VersionAPI gStateTable;
wire_ObjectAPI gMarkerTable;
wire_ObjectFactoryAPI gFactoryTable;
wire_WorldAPI gWorldTable;
wire_ObserverAPI gClientTable;
int gFactoryCell;
wire_ObjectFactoryRef* gFactory = nullptr;  // the world's factory

// Creation data and updates carry the number and the reference: 8 bytes.
void writeFields(const MarkerState* s, char** cursor, char*** fixups) {
    unsigned char* p = reinterpret_cast<unsigned char*>(*cursor);
    uint32_t v = uint32_t(s->value);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    *(*fixups)++ = *cursor + 4;
    uint32_t h = wire_Object_imageHandle(s->target);
    for (int i = 0; i < 4; ++i) p[4 + i] = uint8_t(h >> (8 * i));
    *cursor += 8;
}

bool readFields(MarkerState* s, const char** cursor, const char* end) {
    if (end - *cursor < 8) return false;
    auto p = reinterpret_cast<const unsigned char*>(*cursor);
    uint32_t v = 0, h = 0;
    for (int i = 0; i < 4; ++i) {
        v |= uint32_t(p[i]) << (8 * i);
        h |= uint32_t(p[4 + i]) << (8 * i);
    }
    s->value = int(v);
    s->target = engineOf<wire_ObjectRef>(wire_Object_fromImageHandle(h));
    *cursor += 8;
    return true;
}

wire_VersionRef* newState(wire_ObjectRef* object, const MarkerState* from) {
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
    wire_VersionRef* state = newState(m->engine, nullptr);
    wire_Object_constructVersion(m->engine, state);
    MarkerState* s = stateOf(m);
    s->value = value;
    s->target = target ? target->engine : nullptr;
    u_Refcount_ref(m->engine);
    return m;
}

void setUpTables() {
    // The base behaviour everywhere, then what the game's classes override.
    wire_base::fill(gStateTable);
    wire_base::fill(gMarkerTable);
    wire_base::fill(gWorldTable);
    gStateTable.destroyGameObject = [](void* h) { delete proxy<MarkerState>(h); };
    gStateTable.clone = [](void* h) -> void* { return newState(nullptr, proxy<MarkerState>(h)); };
    gStateTable.diff = [](void* h, void* other) {
        double d = proxy<MarkerState>(h)->value - proxy<MarkerState>(other)->value;
        wire_Version__groups_uint(engineOf<wire_VersionRef>(h), d != 0 ? 1u : 0u);
        return d < 0 ? -d : d;
    };
    // An image carries the main version's fields; the main version's own
    // image is the creation data.
    gStateTable._serializeVersion = [](void* h, void*, char** c, char*** f, void* m, unsigned) {
        if (m != h) writeFields(proxy<MarkerState>(m), c, f);
        return true;
    };
    gStateTable.fixupCount = [](void*, void*, unsigned) { return 1; };
    gStateTable.serializeLength = [](void* h, void* r, unsigned g) {
        return wire_Version_serializeLength(engineOf<wire_VersionRef>(h), engineOf<wire_VersionRef>(r), g) +
               8;
    };
    gStateTable._serializeObject = [](void* h, void*, char** c, char*** f, void*) {
        writeFields(proxy<MarkerState>(h), c, f);
        return true;
    };
    gStateTable.unserialize = [](void* h, int first, const char** c, const char* e, unsigned g) {
        return wire_Version_unserialize(engineOf<wire_VersionRef>(h), first, c, e, g) &&
               readFields(proxy<MarkerState>(h), c, e);
    };

    gMarkerTable.destroyGameObject = [](void* h) { delete proxy<Marker>(h); };
    gMarkerTable.getType = [](void*) { return kMarkerType; };
    gMarkerTable.getTypeName = [](void*) { return "Marker"; };
    gMarkerTable.isNetStatic = [](void*) { return false; };
    gMarkerTable.cloneMainVersion = [](void* h) -> void* {
        void* main = wire_Object_getMainVersion(engineOf<wire_ObjectRef>(h));
        return main ? newState(nullptr, proxy<MarkerState>(main)) : nullptr;
    };

    // The factory makes markers from their creation data: the number.
    gFactoryTable.setTypeFilter = [](void*, const int*, bool) {};
    gFactoryTable.clearTypeFilter = [](void*) {};
    gFactoryTable.createObject = [](void*, int type, const char** cursor, const char* end,
                                    int) -> void* {
        if (type != kMarkerType || end - *cursor < 8) return nullptr;
        Marker* m = newMarker(0, nullptr);
        readFields(stateOf(m), cursor, end);
        return m->engine;
    };

    gWorldTable.destroyGameObject = [](void* h) { delete proxy<Game>(h); };
    gWorldTable.createObserver = [](void* h) -> void* {
        Game* g = proxy<Game>(h);
        if (g->numClients >= 8) return nullptr;
        auto* c = new Client;
        c->engine = new_wire_Observer(gFactory, g->engine,
                                      c->handle(), &gClientTable);
        u_Refcount_ref(c->engine);
        g->clients[g->numClients++] = c;
        return c->engine;
    };
    gWorldTable.createObjectFactory = [](void*) -> void* {
        gFactory = new_wire_ObjectFactory(&gFactoryCell, &gFactoryTable);
        return gFactory;
    };
}

void setUpClientTable() {
    wire_base::fill(gClientTable);
    gClientTable.destroyGameObject = [](void* h) { delete proxy<Client>(h); };
}

std::string word(const char* params, const char* name, const char* fallback) {
    const char* at = std::strstr(params, name);
    if (!at) return fallback;
    at += std::strlen(name);
    return std::string(at, std::strcspn(at, " "));
}

// The markers the world holds, as "value>target" with the target's value.
std::string describeWorld(wire_WorldRef* world, int* count, int* linked) {
    std::string text;
    *count = *linked = 0;
    for (unsigned i = wire_World_objectsBegin(world); i < wire_World_objectsEnd(world);
         i = wire_World_objectsNext(world, i)) {
        void* handle = wire_World_getObject(world, i);
        if (!handle) continue;
        MarkerState* s = stateOf(proxy<Marker>(handle));
        ++*count;
        text += " " + std::to_string(s->value);
        if (s->target) {
            auto* t = proxy<MarkerState>(wire_Object_getMainVersion(s->target));
            ++*linked;
            text += ">" + std::to_string(t->value);
        }
    }
    return text;
}

double option(const char* params, const char* name, double fallback) {
    const char* at = std::strstr(params, name);
    return at ? std::atof(at + std::strlen(name)) : fallback;
}

constexpr unsigned kObserverOk = 0x04000000;

// The server sends every connected client one application message a frame,
// "app <frame>"; the client reads what arrives through the handle cells
// that the engine hands out and checks each message's type, bytes and
// references before it releases it.
void exchangeMessages(Game& g) {
    for (int i = 0; i < g.numClients; ++i) {
        wire_ObserverRef* observer = g.clients[i]->engine;
        if (g.role == "server" && wire_Observer_getStatus_const(observer) == kObserverOk) {
            std::string text = "app " + std::to_string(g.frame);
            idp_BufferRef** cell = wire_Observer_newBuffer_const(observer, int(text.size()));
            idp_BufferRef* buffer = cell ? *cell : nullptr;
            if (!buffer) continue;
            idp_Buffer_setType(buffer, IDP_BUF_DATA);
            std::memcpy(idp_Buffer_getData(buffer), text.data(), text.size());
            wire_Observer_send(observer, buffer);
            u_Refcount_deref(buffer);
        }
        while (idp_BufferRef** cell = wire_Observer_receive(observer)) {
            idp_BufferRef* buffer = *cell;
            int length = idp_Buffer_getLength(buffer);
            auto data = static_cast<const char*>(idp_Buffer_getData_const(buffer));
            bool intact = u_Refcount_refs(buffer) == 1 && idp_Buffer_getType(buffer) == IDP_BUF_DATA &&
                          length > 4 && std::memcmp(data, "app ", 4) == 0;
            for (int k = 4; intact && k < length; ++k) intact = data[k] >= '0' && data[k] <= '9';
            ++(intact ? g.appGood : g.appBad);
            u_Refcount_deref(buffer);
        }
    }
}

}  // namespace

MODULE_API const char* rules_init(const char* parameters) {
    setUpTables();
    setUpClientTable();
    gGame = new Game;
    Game& g = *gGame;
    g.frames = int(option(parameters, "--frames ", 8));
    g.tick = option(parameters, "--tick ", 0.05);
    g.role = word(parameters, "--role ", "alone");
    std::string tp = word(parameters, "--tp ", "udp");
    std::string port = word(parameters, "--port ", "27777");
    g.out = std::fopen("frames.txt", "w");
    g.engine = new_wire_World(g.handle(), &gWorldTable);
    u_Refcount_ref(g.engine);
    if (!g.out || !wire_World_construct(g.engine)) return nullptr;
    wire_World_setTimer(g.engine, g.tick, true);
    if (g.role != "alone") {
        wire_World_initNetworkTransports(g.engine, "wiremod", "local,udp");
        std::string host = g.role == "server" ? "*" : tp == "local" ? "localhost" : "127.0.0.1";
        g.address = host + ":" + port;
        static std::string transport;
        transport = tp;
        g.url = wire_AddressRecord{"wiremod", "x", transport.c_str(), g.address.c_str(),
                                   nullptr, nullptr, nullptr};
    }
    if (g.role == "server") {
        wire_World_setMaxConnections(g.engine, 4);
        if (!wire_World_listen(g.engine, &g.url)) {
            slog("wiremod: cannot listen on %s", g.address.c_str());
            return nullptr;
        }
    }
    if (g.role == "client") {
        void* handle = wire_World_connect(g.engine, &g.url);
        if (!handle) {
            slog("wiremod: cannot connect to %s", g.address.c_str());
            return nullptr;
        }
        wire_Observer_useClientConnectionSequence(engineOf<wire_ObserverRef>(handle));
        wire_World_addObserver(g.engine, engineOf<wire_ObserverRef>(handle));
        return "Wire test module";
    }
    Marker* previous = nullptr;
    for (int i = 0; i < 3; ++i) {
        g.markers[i] = newMarker(10 * (i + 1), previous);
        wire_World_giveObject(g.engine, g.markers[i]->engine);
        previous = g.markers[i];
    }
    return "Wire test module";
}

MODULE_API int rules_run() {
    Game& g = *gGame;
    if (g.frame == 0) g.firstFrame = std::chrono::steady_clock::now();
    wire_World__updateElapsed(g.engine);
    wire_World_poll(g.engine);
    if (g.role == "server") {
        if (void* handle = wire_World_accept(g.engine, &g.url))
            wire_World_addObserver(g.engine, engineOf<wire_ObserverRef>(handle));
    }
    wire_World_update(g.engine);
    exchangeMessages(g);
    if (g.markers[0]) stateOf(g.markers[0])->value += 1;
    int count = 0, linked = 0;
    std::string values = describeWorld(g.engine, &count, &linked);
    std::fprintf(g.out, "frame %u game %u objects %d linked %d values%s app %d bad %d\n",
                 wire_World_getFrameCount(g.engine), *wire_World_gameCurrent(g.engine), count,
                 linked, values.c_str(), g.appGood, g.appBad);
    std::fflush(g.out);
    wire_World_sleep(g.engine);
    if (++g.frame < g.frames) return 0;
    if (FILE* f = std::fopen("frame-seconds.txt", "w")) {
        std::fprintf(f, "%.6f\n",
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - g.firstFrame).count());
        std::fclose(f);
    }
    return 2;
}

MODULE_API void rules_uninit() {
    Game* g = gGame;
    for (Marker*& m : g->markers) {
        if (!m) continue;
        wire_Object_destroy(m->engine);
        u_Refcount_deref(m->engine);
        m = nullptr;
    }
    // Objects that peers made here go with the world.
    for (unsigned i = wire_World_objectsBegin(g->engine); i < wire_World_objectsEnd(g->engine);
         i = wire_World_objectsNext(g->engine, i))
        if (void* handle = wire_World_getObject(g->engine, i))
            wire_Object_destroy(engineOf<wire_ObjectRef>(handle));
    wire_World_destroy(g->engine);
    for (int i = 0; i < g->numClients; ++i) u_Refcount_deref(g->clients[i]->engine);
    std::fclose(g->out);
    gGame = nullptr;
    u_Refcount_deref(g->engine);
}

MODULE_API void rules_log(const char*) {}
