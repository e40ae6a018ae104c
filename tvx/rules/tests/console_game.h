#pragma once
// The game object of one role with its command lists and nothing of its
// start-up (no renderer, window, sound or scripts), for tests of console
// lines. The connections that send lines stand in for the players' view of
// later work: each has an access level and the cheat flags of a player,
// or no player at all; and the world calls the commands make are noted.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tvx/rules/tvx_game.h"
#include "vorn2/wire_world.h"

class ConsoleGame : public tvx_Game {
public:
    struct Sender {
        int32_t level = 1;
        bool hasPlayer = true;
        uint32_t cheats = 0;
    };

    explicit ConsoleGame(bool server) {
        server_ = server;
        client_ = !server;
        constructed = wire_World_construct(world());
        installCommandLists();
    }
    bool preConstruct() override { return wire_World::preConstruct(); }
    bool postConstruct() override { return wire_World::postConstruct(); }
    void preDestroy() override { wire_World::preDestroy(); }
    bool createDisplay(int, int, int) override { return false; }
    void close() { wire_World_destroy(world()); }

    // A stand-in connection: its address names it, it is never used.
    wire_Observer* sender(int index) { return reinterpret_cast<wire_Observer*>(&senders_[index]); }
    Sender& of(wire_Observer* s) { return *reinterpret_cast<Sender*>(s); }

    int32_t senderAccessLevel(wire_Observer* s) override { return of(s).level; }
    // The stand-ins are no connections a refusal could be sent to.
    void refuseAccess(wire_Observer* s, int32_t level) override { refusals.emplace_back(s, level); }
    bool setSenderCheat(wire_Observer* s, uint32_t bit, CheatChange change) override {
        Sender& who = of(s);
        if (!who.hasPlayer) return false;
        who.cheats = change == kClearCheat ? who.cheats & ~bit
                     : change == kSetCheat ? who.cheats | bit
                                           : who.cheats ^ bit;
        return true;
    }
    void applyConnectionLimit(int32_t count) override { connectionLimits.push_back(count); }
    void applyBandwidth(int32_t in, int32_t out) override { bandwidths.emplace_back(in, out); }

    bool constructed = false;
    std::vector<std::pair<wire_Observer*, int32_t>> refusals;
    std::vector<int32_t> connectionLimits;
    std::vector<std::pair<int32_t, int32_t>> bandwidths;

private:
    Sender senders_[4];
};
