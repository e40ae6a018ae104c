#pragma once
// Stand-ins for the parts of the game above its messages (clients and their
// players, rules, controllers, cameras, player models), noting what the
// messages ask of them, and a game of one role without a display.
#include <map>
#include <string>
#include <vector>

#include "tvx/rules/messages/buffer_commands.h"
#include "tvx/rules/messages/message_services.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/idp.h"
#include "vorn2/wire_observer.h"
#include "vorn2/wire_world.h"

struct NotedServices : tvx_MessageServices {
    struct Player {
        std::string name;
        int32_t team = 0;
        std::string suicideText, fragText;
        bool speaks = true;  // others may hear it
    };
    std::map<wire_Observer*, wire_Object*> playerOfObserver;
    std::map<wire_Object*, Player> players;
    // Any other player, as a client knows the replicas of a server's.
    Player anyone;
    std::vector<std::string> noted;
    tvx_ViewKick kick;
    bool hasCamera = true;

    wire_Object* playerOf(wire_Observer* o) override {
        auto at = playerOfObserver.find(o);
        return at == playerOfObserver.end() ? nullptr : at->second;
    }
    Player& player(wire_Object* p) {
        auto at = players.find(p);
        return at == players.end() ? anyone : at->second;
    }
    std::string playerName(wire_Object* p) override { return player(p).name; }
    int32_t playerTeam(wire_Object* p) override { return player(p).team; }
    std::string playerTypeText(wire_Object* p, int which) override {
        return which == 0 ? player(p).suicideText : player(p).fragText;
    }
    bool canSpeakTo(wire_Object* speaker, wire_Object*) override { return player(speaker).speaks; }
    void commandAcknowledged(wire_Observer*, int32_t id) override { noted.push_back("ack " + std::to_string(id)); }
    bool useTarget(wire_Observer*, uint8_t entry) override {
        noted.push_back("use " + std::to_string(entry));
        return true;
    }
    tvx_ViewKick* currentViewKick() override { return hasCamera ? &kick : nullptr; }
    bool teleportLocalPlayer(const vec3& p, const vec3&, uint16_t value) override {
        noted.push_back("teleport " + std::to_string(p.x) + " " + std::to_string(value));
        return true;
    }
    bool playAct(wire_Object*, int32_t act) override {
        noted.push_back("act " + std::to_string(act));
        return true;
    }
    bool stopAct(wire_Object*) override {
        noted.push_back("stop act");
        return true;
    }
};

// A game of one role with its services and nothing of a launcher's (no
// start-up by role, transports or display). Constructed, its world has the
// connections a test adds.
class MessageGame : public tvx_Game {
public:
    MessageGame(bool server, bool process = false) {
        server_ = server;
        process_ = process;
        client_ = !server;
        displayEnabled_ = false;
        soundEnabled_ = false;
        setMessageServices(&services);
        createRules();
    }
    bool preConstruct() override { return wire_World::preConstruct(); }
    bool postConstruct() override { return wire_World::postConstruct(); }
    void preDestroy() override { wire_World::preDestroy(); }
    void postDestroy() override { wire_World::postDestroy(); }
    bool createDisplay(int, int, int) override { return false; }

    // With noteCommands set, a client notes the number of every buffer
    // command that arrives, then dispatches it as its frame would.
    bool noteCommands = false;
    std::vector<int32_t> arrived;
    void clientFrame() override {
        std::vector<u_RefPtr<wire_Observer>> list;
        if (noteCommands) getObservers(list);
        for (auto& o : list)
            while (idp_BufferRef** cell = wire_Observer_receive(o->observer())) {
                if (!*cell) break;
                BufferCommand c;
                if (readBufferCommand(static_cast<const uint8_t*>(idp_Buffer_getData_const(*cell)),
                                      idp_Buffer_getLength(*cell), c)) {
                    arrived.push_back(c.command);
                    handleClientCommand(o.get(), c.command, c.payload, c.length);
                }
                u_Refcount_deref(*cell);
            }
        tvx_Game::clientFrame();
    }

    bool construct() { return constructed_ = wire_World_construct(world()); }
    // The connection a test made stands for the server's link.
    void setServerLink(wire_Observer* link) { serverConnection_ = link; }
    // A connection with nobody at the other end, held by the world.
    wire_Observer* addConnection() {
        auto o = u_RefPtr<wire_Observer>::adopt(createObserver());
        if (!o || !wire_Observer_makeDummyConnection(o->observer())) return nullptr;
        addObserver(o.get());
        wire_World_updateAddedRemovedObservers(world());
        return o.get();
    }
    // The live objects of a class the world holds.
    template <class T>
    std::vector<T*> objectsOf() {
        wire_World_commitAddDel(world());
        std::vector<T*> out;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (auto* o = dynamic_cast<T*>(getObject(i)); o && !o->isDead()) out.push_back(o);
        return out;
    }
    void close() {
        if (!constructed_) return;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (wire_Object* o = getObject(i); o && !o->isDead()) o->destroy();
        wire_World_commitAddDel(world());
        wire_World_delDeadObjects(world());
        wire_World_destroy(world());
        constructed_ = false;
    }

    NotedServices services;

private:
    bool constructed_ = false;
};

// A player stand-in: any replicated object.
struct Someone : wire_Object {
    Someone() { u_Refcount_createUnlock(engine); }
    int getTypeId() override { return 72; }
};
