#pragma once
// For tests whose scripts report what they ran: a game object without a
// display to compile them, and the script kernel, there before the world
// and gone after it, with a global "note(text[, number])" that records each
// call as its text, then its whole number.
#include <string>
#include <vector>

#include "tvx/framework/game/qx_game.h"
#include "vorn2/script.h"

namespace {

class ScriptGame : public qx_Game {
public:
    bool createDisplay(int, int, int) override { return false; }
};

std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}

bool note(int count, v_ScriptValue* args, v_ScriptThread**) {
    std::string entry = count > 0 && args[0].type == v_ScriptValue::String ? args[0].payload.text : "?";
    if (count > 1 && args[1].type == v_ScriptValue::Number) entry += " " + std::to_string(int(args[1].payload.number));
    calls().push_back(entry);
    return true;
}

struct NotingKernel {
    NotingKernel() {
        calls().clear();
        v_ScriptKernel_initialize();
        v_ScriptObject_registerGlobalFunction("note", note);
    }
    ~NotingKernel() { v_ScriptKernel_shutdown(); }
    NotingKernel(const NotingKernel&) = delete;
    NotingKernel& operator=(const NotingKernel&) = delete;
};

}  // namespace
