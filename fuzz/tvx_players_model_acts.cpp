// Acts as a client receives them: command 28 (an act index as a signed
// varint) and command 29 (stop) in a handle-command message addressed to a
// player model, dispatched as the game dispatches them to the model's own
// playAct and stopAct: nothing reads outside the payload, and the model
// goes on whatever index arrives.
//
// Input: one byte choosing the command (bit 0: 29, else 28); the rest is
// the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/players/model/player_model.h"
#include "tvx/rules/messages/message_classes.h"
#include "tvx/rules/tests/message_doubles.h"

namespace {

// The game's services as far as acts go: the model named performs them.
struct ActServices : NotedServices {
    bool playAct(wire_Object* model, int32_t act) override {
        if (auto* m = dynamic_cast<tvx_PlayerModel*>(model)) m->playAct(act);
        return true;
    }
    bool stopAct(wire_Object* model) override {
        if (auto* m = dynamic_cast<tvx_PlayerModel*>(model)) m->stopAct();
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 12)) return 0;
    static ActServices services;
    static MessageGame* game = [] {
        auto* g = new MessageGame(false);
        u_Refcount_ref(g->engine);
        g->setMessageServices(&services);
        if (!g->construct()) std::abort();
        return g;
    }();
    static tvx_PlayerModel* model = [] {
        auto* m = new tvx_PlayerModel(nullptr, nullptr, true);
        u_Refcount_ref(m->engine);
        return m;
    }();
    const uint32_t command = (data[0] & 1) ? tvx_PlayerModel::kStopActCommand : tvx_PlayerModel::kPlayActCommand;
    std::vector<uint8_t> payload(data + 1, data + size);
    auto message = u_RefPtr<tvx_HandleCommandMessage>::adopt(new tvx_HandleCommandMessage(
        nullptr, {model}, command, payload.empty() ? nullptr : payload.data(), int32_t(payload.size()), 0, false));
    game->executeHandleCommandMessage(message.get(), nullptr);
    if (model->isDead() || model->voiceLevel < 0 || model->voiceLevel > 5) std::abort();
    message->destroy();
    // Without frames nothing sends the owner's commands on: they end here.
    for (tvx_HandleCommandMessage* sent : game->objectsOf<tvx_HandleCommandMessage>()) sent->destroy();
    wire_World_commitAddDel(game->world());
    wire_World_delDeadObjects(game->world());
    return 0;
}
