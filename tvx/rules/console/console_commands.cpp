#include "tvx/rules/console/console_commands.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/runtime/shared/text_compare.h"
#include "tvx/interface/gamma_ramp.h"
#include "tvx/rules/console/settings_files.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"
#include "vorn2/sound.h"
#include "vorn2/wire_world.h"

namespace {

using Call = v_ConsoleCall;
using Value = v_ConsoleValue;
using Result = v_ConsoleResult;

// The handlers are only ever installed into the game's own console.
tvx_Game& game() { return *static_cast<tvx_Game*>(qx_Game::getGame()); }
tvx_Settings& settings() { return game().settings(); }

bool isNumber(const Value* v) { return v && !v->text; }
bool isText(const Value* v) { return v && v->text; }

bool answer(Result& r, float number) {
    r.number = number;
    return true;
}
bool answer(Result& r, const std::string& text) {
    std::snprintf(r.text, sizeof r.text, "%s", text.c_str());
    return true;
}

// A text that could end a settings line early or start one of its own.
bool refusedText(const char* name, const char* text) {
    if (!hasControlCharacter(text)) return false;
    slog("^1%s: a value with control characters is refused", name);
    return true;
}

template <class T>
T clamped(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

qx_SoundSystemRef* soundSystem() {
    qx_SoundSystemRef** cell = qx_SoundSystem_getSystem();
    return cell ? *cell : nullptr;
}

// ---- the setting kinds

template <bool tvx_Settings::*F>
bool flagSetting(const Call&, const Value* v, Result& r) {
    if (!v) return answer(r, settings().*F ? 1.0f : 0.0f);
    if (!isNumber(v)) return false;
    settings().*F = v->number != 0;
    return true;
}

template <int32_t tvx_Settings::*F, int32_t Lo, int32_t Hi>
bool integerSetting(const Call&, const Value* v, Result& r) {
    if (!v) return answer(r, float(settings().*F));
    if (!isNumber(v)) return false;
    settings().*F = clamped(settingInteger(v->number), Lo, Hi);
    return true;
}

struct Bounds {
    float lo, hi;
};
constexpr Bounds kAnyFinite{-3.4e38f, 3.4e38f}, kFieldOfView{10.0f, 170.0f}, kKeySensitivity{0.0f, 20.0f};

// Floats are held finite: a number of 39 digits reads as infinity.
template <float tvx_Settings::*F, const Bounds& B>
bool floatSetting(const Call&, const Value* v, Result& r) {
    if (!v) return answer(r, settings().*F);
    if (!isNumber(v) || !std::isfinite(v->number)) return false;
    settings().*F = clamped(v->number, B.lo, B.hi);
    return true;
}

template <std::string tvx_Settings::*F>
bool textSetting(const Call& c, const Value* v, Result& r) {
    if (!v) return answer(r, settings().*F);
    if (!isText(v) || refusedText(c.name, v->text)) return false;
    settings().*F = v->text;
    return true;
}

// A password: set like a text, never told.
template <std::string tvx_Settings::*F>
bool secretSetting(const Call& c, const Value* v, Result& r) {
    if (!v) return answer(r, std::string("****"));
    return textSetting<F>(c, v, r);
}

// The join password, handed to the transports at every change.
bool serverPasswordCommand(const Call& c, const Value* v, Result& r) {
    if (!v) return answer(r, std::string("****"));
    if (!isText(v) || refusedText(c.name, v->text)) return false;
    return game().setServerPassword(v->text);
}

// ---- every role

// The stored setting is the level the rules load: a typed "map x" works.
bool mapCommand(const Call& c, const Value* v, Result& r) {
    if (!textSetting<&tvx_Settings::map>(c, v, r)) return false;
    if (tvx_Rules* rules = v ? game().getRules() : nullptr) rules->startMap();
    return true;
}

bool quitCommand(const Call&, const Value*, Result&) {
    game().requestQuit();
    return true;
}

bool execCommand(const Call&, const Value* v, Result&) {
    if (!isText(v)) return false;
    return game().execSettings(v->text);
}

bool bandwidthInCommand(const Call&, const Value* v, Result& r) {
    if (!v) return answer(r, float(settings().bandwidthin));
    if (!isNumber(v)) return false;
    return game().setBandwidthIn(settingInteger(v->number));
}

bool bandwidthOutCommand(const Call&, const Value* v, Result& r) {
    if (!v) return answer(r, float(settings().bandwidthout));
    if (!isNumber(v)) return false;
    return game().setBandwidthOut(settingInteger(v->number));
}

bool hostCommand(const Call& c, const Value* v, Result& r) {
    if (!v) return answer(r, settings().host);
    if (!isText(v) || refusedText(c.name, v->text)) return false;
    return game().setHost(v->text);
}

// ---- the server

// The list goes to the player who asks, or to the server's own console.
bool usersCommand(const Call&, const Value*, Result&) {
    game().listUsers(game().commandSender());
    return true;
}

bool pauseCommand(const Call&, const Value*, Result&) { return game().pauseGame(); }
bool resumeCommand(const Call&, const Value*, Result&) { return game().resumeGame(); }

bool maxConnectCommand(const Call&, const Value* v, Result& r) {
    if (!v) return answer(r, float(settings().maxconnect));
    if (!isNumber(v)) return false;
    const int32_t count = clamped(settingInteger(v->number), 0, 500);
    if (count != settings().maxconnect) {
        settings().maxconnect = count;
        game().applyConnectionLimit(count);
    }
    return true;
}

bool scoreLimitCommand(const Call&, const Value* v, Result& r) {
    if (!v) return answer(r, float(settings().score_limit));
    if (!isNumber(v)) return false;
    const int32_t limit = settingInteger(v->number);
    settings().score_limit = limit < 0 ? 0 : limit;
    return true;
}

// Both print nothing, whatever they did.
bool saveSettingsCommand(const Call&, const Value* v, Result&) {
    if (isText(v)) game().saveSettings(v->text);
    return false;
}
bool loadSettingsCommand(const Call&, const Value* v, Result&) {
    if (isText(v)) game().execSettings(v->text);
    return false;
}

// 0 clears the bit, exactly 1 sets it, anything else toggles it.
template <uint32_t Bit>
bool cheatCommand(const Call& c, const Value* v, Result&) {
    if (!v) return true;
    const tvx_Game::CheatChange change = v->text || (v->number != 0 && v->number != 1) ? tvx_Game::kToggleCheat
                                         : v->number == 0                              ? tvx_Game::kClearCheat
                                                                                       : tvx_Game::kSetCheat;
    // A cheat changes the sending player: typed at the server or read from
    // its settings there is none.
    tvx_Game& g = game();
    if (!g.commandSender() || !g.setSenderCheat(g.commandSender(), Bit, change))
        slog("^3%s needs a player to change", c.name);
    return true;
}

// ---- scripts, in both roles

bool reloadScriptsCommand(const Call& c, const Value*, Result&) {
    tvx_Game& g = game();
    if (g.isServer()) {
        // Its clients reload theirs too.
        g.broadcastBufferCommand(27, nullptr, 0);
        g.reloadScripts();
    } else if (!g.forwardCommand(c.command)) {
        g.reloadScripts();
    }
    return true;
}

bool loadScriptCommand(const Call& c, const Value* v, Result&) {
    tvx_Game& g = game();
    if (g.isClient()) g.forwardCommand(c.command);
    std::string path;
    if (isText(v) && gameFolderFilePath(v->text, path)) g.compileScriptFile(path.c_str());
    return true;
}

bool execScriptCommand(const Call& c, const Value* v, Result&) {
    tvx_Game& g = game();
    if (g.isClient()) g.forwardCommand(c.command);
    if (isText(v)) g.runScriptFunction(v->text);
    return true;
}

// ---- the access check and the forwarding

template <int32_t Level>
bool checkAccess(const Call& c, const Value* v, Result& r) {
    tvx_Game& g = game();
    wire_Observer* sender = g.commandSender();
    if (sender && !g.hasAccess(sender, Level)) {
        g.refuseAccess(sender, Level);
        return true;
    }
    return passOnConsoleCall(c, v, r);
}

bool forwardToServer(const Call& c, const Value* v, Result& r) {
    tvx_Game& g = game();
    if (!g.isClient()) return passOnConsoleCall(c, v, r);
    g.forwardCommand(c.command);
    return true;
}

// ---- the client: display and sound

bool driverCommand(const Call& c, const Value* v, Result& r) {
    if (!v) return answer(r, settings().driver);
    if (!isText(v) || refusedText(c.name, v->text)) return false;
    return game().setDriver(v->text);
}

bool resolutionCommand(const Call& c, const Value* v, Result& r) {
    if (!v) return answer(r, settings().res);
    if (!isText(v) || refusedText(c.name, v->text)) return false;
    return game().setResolution(v->text);
}

bool colorDepthCommand(const Call& c, const Value* v, Result& r) {
    return integerSetting<&tvx_Settings::colordepth, 0, 2>(c, v, r);
}

// At least 1: the mixer divides by the buffer's length.
template <int32_t tvx_Settings::*F>
bool mixBufferCommand(const Call&, const Value* v, Result& r) {
    if (!v) return answer(r, float(settings().*F));
    if (!isNumber(v)) return false;
    settings().*F = clamped(settingInteger(v->number), 1, 1000);
    return true;
}

bool mixQualityCommand(const Call&, const Value* v, Result& r) {
    if (!v) return answer(r, float(settings().mixquality));
    if (!isNumber(v)) return false;
    const int32_t quality = clamped(settingInteger(v->number), 1, 2);
    if (quality == settings().mixquality) return true;
    settings().mixquality = quality;
    if (qx_SoundSystemRef* sound = soundSystem()) qx_SoundSystem_setSoundQuality(sound, quality);
    return true;
}

bool volumeCommand(const Call&, const Value* v, Result& r) {
    if (!v) return answer(r, float(settings().volume));
    if (!isNumber(v)) return false;
    settings().volume = clamped(settingInteger(v->number), 0, 100);
    if (qx_SoundSystemRef* sound = soundSystem()) qx_SoundSystem_volume(sound, uint32_t(settings().volume));
    return true;
}

bool reversePanCommand(const Call&, const Value* v, Result& r) {
    if (!v) return answer(r, settings().reversepan ? 1.0f : 0.0f);
    if (!isNumber(v)) return false;
    settings().reversepan = v->number != 0;
    if (qx_SoundSystemRef* sound = soundSystem()) qx_SoundSystem_reversePan_bool(sound, settings().reversepan);
    return true;
}

bool gammaCommand(const Call&, const Value* v, Result& r) {
    if (!v) return answer(r, settings().gamma);
    if (!isNumber(v) || !std::isfinite(v->number)) return false;
    settings().gamma = clamped(v->number, 0.5f, 4.0f);
    setGamma(settings().gamma);
    return true;
}

template <int32_t tvx_Settings::*F, int32_t Lo, int32_t Hi, int32_t Parameter>
bool renderSetting(const Call&, const Value* v, Result& r) {
    if (!v) return answer(r, float(settings().*F));
    if (!isNumber(v)) return false;
    settings().*F = clamped(settingInteger(v->number), Lo, Hi);
    Engine_set(Engine_GetEngine(), Parameter, double(settings().*F));
    return true;
}

// ---- the client: input feel and identity

bool mouseWheelCommand(const Call&, const Value* v, Result& r) {
    if (!v) return answer(r, settings().mousewheel);
    if (!isNumber(v) || !std::isfinite(v->number)) return false;
    settings().mousewheel = clamped(v->number, 0.0f, 200.0f);
    return true;
}

bool passwordCommand(const Call& c, const Value* v, Result& r) {
    return secretSetting<&tvx_Settings::password>(c, v, r);
}

bool playerNameCommand(const Call& c, const Value* v, Result& r) {
    if (!v) return answer(r, settings().playername);
    if (!isText(v) || refusedText(c.name, v->text)) return false;
    return game().setPlayerName(v->text);
}

bool playerModelCommand(const Call& c, const Value* v, Result& r) {
    if (!v) return answer(r, settings().playermodel);
    if (!isText(v) || refusedText(c.name, v->text)) return false;
    return game().setPlayerModel(v->text);
}

bool difficultyCommand(const Call&, const Value* v, Result&) {
    if (!isNumber(v)) return false;
    settings().difficulty = settingInteger(v->number);
    return true;
}

// ---- the client: the inputs the key bindings drive

template <tvx_Action A>
bool actionCommand(const Call&, const Value* v, Result&) {
    if (!isNumber(v)) return false;
    tvx_ActionState& state = game().action(A);
    if (A >= kActionLookUp && A <= kActionLookLeft)
        state.amount = v->number;
    else
        state.value = settingInteger(v->number);
    return true;
}

bool scoreboardCommand(const Call&, const Value* v, Result&) {
    if (!isNumber(v)) return false;
    game().setScoreboardHeld(v->number != 0);
    return true;
}

bool screenshotCommand(const Call&, const Value* v, Result&) {
    if (!isNumber(v)) return false;
    if (v->number != 0) game().requestScreenshot();
    return true;
}

bool trackCamCommand(const Call& c, const Value* v, Result& r) {
    if (!v) return false;
    return flagSetting<&tvx_Settings::trackcam>(c, v, r);
}

// ---- the client: actions

bool connectCommand(const Call&, const Value* v, Result&) {
    if (!isText(v)) return false;
    return game().connect(v->text);
}

bool disconnectCommand(const Call&, const Value*, Result&) { return game().disconnect(); }
bool endGameCommand(const Call&, const Value*, Result&) { return game().endGame(); }

bool loginCommand(const Call&, const Value* v, Result&) {
    if (!isText(v)) return false;
    game().sendLogin(v->text);
    return true;
}

bool bindCommand(const Call& c, const Value*, Result&) {
    // The binding keeps the line as typed, quotes and all: the argument
    // parse would take them off.
    size_t nameStart, nameLength, argumentStart, argumentLength;
    if (!splitCommandLine(c.command, nameStart, nameLength, argumentStart, argumentLength) || !argumentLength)
        return false;
    return game().bindKey(std::string(c.command + argumentStart, argumentLength).c_str());
}

bool bindClearAllCommand(const Call&, const Value*, Result&) {
    game().keyBindings().clear();
    return true;
}

template <bool (tvx_Game::*Operation)(const char*)>
bool gameTextCommand(const Call&, const Value* v, Result&) {
    if (!isText(v)) return false;
    return (game().*Operation)(v->text);
}

bool reloadInterfaceCommand(const Call&, const Value*, Result&) {
    tvx_Game& g = game();
    g.destroyDesktop();
    g.createDesktop();
    return true;
}

bool introCommand(const Call&, const Value*, Result&) {
    game().showIntro();
    return true;
}

bool playSoundCommand(const Call&, const Value* v, Result&) {
    if (!isText(v)) return false;
    qx_SoundSystemRef* sound = soundSystem();
    qx_SoundRef** found = sound ? qx_SoundSystem_getSound_pchar(sound, v->text) : nullptr;
    if (!found || !*found) return false;
    qx_SoundSystem_givePlay_qxsnd(sound, *found);
    return true;
}

bool savedGameCommand(const Call&, const Value*, Result&) { return false; }

bool helpCommand(const Call&, const Value*, Result&) {
    game().printBanner();
    return true;
}

bool creditsCommand(const Call&, const Value*, Result&) {
    game().printCredits();
    return true;
}

bool playCommand(const Call&, const Value* v, Result& r) {
    if (!v) return answer(r, settings().play);
    return isText(v) && game().play(v->text);
}

// ---- the lists

// Links nodes into a list as registration does: each new node heads it.
template <size_t N>
const ConsoleCommand* linked(ConsoleCommand (&nodes)[N]) {
    for (size_t i = 0; i < N; ++i) nodes[i].next = i ? &nodes[i - 1] : nullptr;
    return &nodes[N - 1];
}

ConsoleCommand gAlways[] = {
    {nullptr, "map", mapCommand},
    {nullptr, "exit", quitCommand},
    {nullptr, "quit", quitCommand},
    {nullptr, "echo", flagSetting<&tvx_Settings::echo>},
    {nullptr, "exec", execCommand},
    {nullptr, "bandwidthin", bandwidthInCommand},
    {nullptr, "bandwidthout", bandwidthOutCommand},
    {nullptr, "exitsave", flagSetting<&tvx_Settings::exitsave>},
    {nullptr, "verbose", flagSetting<&tvx_Settings::verbose>},
    {nullptr, "host", hostCommand},
};

ConsoleCommand gServer[] = {
    {nullptr, "pause", pauseCommand},
    {nullptr, "resume", resumeCommand},
    {nullptr, "users", usersCommand},
    {nullptr, "remoteadmin", flagSetting<&tvx_Settings::remoteadmin>},
    {nullptr, "adminpassword", secretSetting<&tvx_Settings::adminpassword>},
    {nullptr, "devpassword", secretSetting<&tvx_Settings::devpassword>},
    {nullptr, "location", textSetting<&tvx_Settings::location>},
    {nullptr, "maxconnect", maxConnectCommand},
    {nullptr, "publicize", flagSetting<&tvx_Settings::publicize>},
    {nullptr, "servername", textSetting<&tvx_Settings::servername>},
    {nullptr, "spassword", serverPasswordCommand},
    {nullptr, "sfirewall", textSetting<&tvx_Settings::sfirewall>},
    {nullptr, "greeting1", textSetting<&tvx_Settings::greeting1>},
    {nullptr, "greeting2", textSetting<&tvx_Settings::greeting2>},
    {nullptr, "greeting3", textSetting<&tvx_Settings::greeting3>},
    {nullptr, "greeting4", textSetting<&tvx_Settings::greeting4>},
    {nullptr, "score_limit", scoreLimitCommand},
    {nullptr, "savesettings", saveSettingsCommand},
    {nullptr, "loadsettings", loadSettingsCommand},
    {nullptr, "addbot", gameTextCommand<&tvx_Game::addBot>},
    {nullptr, "delbot", gameTextCommand<&tvx_Game::removeBot>},
    {nullptr, "savegame", gameTextCommand<&tvx_Game::saveGameCommand>},
    {nullptr, "loadgame", gameTextCommand<&tvx_Game::loadGameCommand>},
    {nullptr, "god", cheatCommand<2>},
    {nullptr, "fly", cheatCommand<4>},
    {nullptr, "noclip", cheatCommand<8>},
    {nullptr, "noimpact", cheatCommand<16>},
    {nullptr, "uammo", cheatCommand<32>},
    {nullptr, "ghost", cheatCommand<64>},
    {nullptr, "reload_scripts", reloadScriptsCommand},
    {nullptr, "load_script", loadScriptCommand},
    {nullptr, "exec_script", execScriptCommand},
};

struct CheckedName {
    const char* name;
    int32_t level;
};
constexpr CheckedName kChecked[] = {
    {"pause", 2},          {"resume", 2},      {"boot", 2},        {"remoteadmin", 2}, {"adminpassword", 2},
    {"location", 2},       {"maxconnect", 2},  {"publicize", 2},   {"servername", 2},  {"spassword", 2},
    {"sfirewall", 2},      {"greeting1", 2},   {"greeting2", 2},   {"greeting3", 2},   {"greeting4", 2},
    {"score_limit", 2},    {"exec_script", 2}, {"devpassword", 3}, {"addbot", 3},      {"delbot", 3},
    {"god", 3},            {"fly", 3},         {"noclip", 3},      {"noimpact", 3},    {"uammo", 3},
    {"ghost", 3},          {"reload_scripts", 3}, {"load_script", 3},
};

ConsoleCommand gChecked[std::size(kChecked)];

// The names of the server's list a client sends on.
constexpr const char* kForwarded[] = {
    "pause",     "resume",    "users",     "boot",      "remoteadmin", "adminpassword", "devpassword",
    "location",  "maxconnect", "publicize", "servername", "spassword",  "sfirewall",     "greeting1",
    "greeting2", "greeting3", "greeting4", "score_limit", "addbot",    "delbot",        "god",
    "fly",       "noclip",    "noimpact",  "uammo",     "ghost",
};
ConsoleCommand gForwarded[std::size(kForwarded)];

ConsoleCommand gClient[] = {
    {nullptr, "endgame", endGameCommand},
    {nullptr, "clearback", flagSetting<&tvx_Settings::clearback>},
    {nullptr, "disconnect", disconnectCommand},
    {nullptr, "fov", floatSetting<&tvx_Settings::fov, kFieldOfView>},
    {nullptr, "irl", reloadInterfaceCommand},
    {nullptr, "intro", introCommand},
    {nullptr, "bind", bindCommand},
    {nullptr, "connect", connectCommand},
    {nullptr, "driver", driverCommand},
    {nullptr, "login", loginCommand},
    {nullptr, "firewall", textSetting<&tvx_Settings::firewall>},
    {nullptr, "colordepth", colorDepthCommand},
    {nullptr, "fullscreen", flagSetting<&tvx_Settings::fullscreen>},
    {nullptr, "localurl", textSetting<&tvx_Settings::localurl>},
    {nullptr, "mixbgnd", flagSetting<&tvx_Settings::mixbgnd>},
    {nullptr, "mixnodsound", flagSetting<&tvx_Settings::mixnodsound>},
    {nullptr, "mixpoll", flagSetting<&tvx_Settings::mixpoll>},
    {nullptr, "mixdsbuflen", mixBufferCommand<&tvx_Settings::mixdsbuflen>},
    {nullptr, "mixwwbuflen", mixBufferCommand<&tvx_Settings::mixwwbuflen>},
    {nullptr, "mixquality", mixQualityCommand},
    {nullptr, "res", resolutionCommand},
    {nullptr, "autochange", flagSetting<&tvx_Settings::autochange>},
    {nullptr, "autopickup", flagSetting<&tvx_Settings::autopickup>},
    {nullptr, "firstperson", flagSetting<&tvx_Settings::firstperson>},
    {nullptr, "invertmouse", flagSetting<&tvx_Settings::invertmouse>},
    {nullptr, "mousehorz", floatSetting<&tvx_Settings::mousehorz, kAnyFinite>},
    {nullptr, "mousevert", floatSetting<&tvx_Settings::mousevert, kAnyFinite>},
    {nullptr, "mousewheel", mouseWheelCommand},
    {nullptr, "music", flagSetting<&tvx_Settings::music>},
    {nullptr, "password", passwordCommand},
    {nullptr, "playermodel", playerModelCommand},
    {nullptr, "playername", playerNameCommand},
    {nullptr, "reversepan", reversePanCommand},
    {nullptr, "volume", volumeCommand},
    {nullptr, "bindclearall", bindClearAllCommand},
    {nullptr, "keysens", floatSetting<&tvx_Settings::keysens, kKeySensitivity>},
    {nullptr, "mouselook", flagSetting<&tvx_Settings::mouselook>},
    {nullptr, "max_cam_tilt", floatSetting<&tvx_Settings::max_cam_tilt, kAnyFinite>},
    {nullptr, "roll_angle", floatSetting<&tvx_Settings::roll_angle, kAnyFinite>},
    {nullptr, "roll_freq", floatSetting<&tvx_Settings::roll_freq, kAnyFinite>},
    {nullptr, "gamma", gammaCommand},
    {nullptr, "texdetail", renderSetting<&tvx_Settings::texdetail, -3, 1, 17>},
    {nullptr, "strafe_roll_angle", floatSetting<&tvx_Settings::strafe_roll_angle, kAnyFinite>},
    {nullptr, "strafe_roll_rate", floatSetting<&tvx_Settings::strafe_roll_rate, kAnyFinite>},
    {nullptr, "vsync", renderSetting<&tvx_Settings::vsync, 0, 2, 12>},
    {nullptr, "show", gameTextCommand<&tvx_Game::showInterfaceItem>},
    {nullptr, "hide", gameTextCommand<&tvx_Game::hideInterfaceItem>},
    {nullptr, "enable", gameTextCommand<&tvx_Game::attachInterfaceItem>},
    {nullptr, "disable", gameTextCommand<&tvx_Game::detachInterfaceItem>},
    {nullptr, "fwd", actionCommand<kActionFwd>},
    {nullptr, "back", actionCommand<kActionBack>},
    {nullptr, "left", actionCommand<kActionLeft>},
    {nullptr, "right", actionCommand<kActionRight>},
    {nullptr, "crouch", actionCommand<kActionCrouch>},
    {nullptr, "fire1", actionCommand<kActionFire1>},
    {nullptr, "fire2", actionCommand<kActionFire2>},
    {nullptr, "lup", actionCommand<kActionLookUp>},
    {nullptr, "ldown", actionCommand<kActionLookDown>},
    {nullptr, "lright", actionCommand<kActionLookRight>},
    {nullptr, "lleft", actionCommand<kActionLookLeft>},
    {nullptr, "fast", actionCommand<kActionFast>},
    {nullptr, "jump", actionCommand<kActionJump>},
    {nullptr, "zoom", actionCommand<kActionZoom>},
    {nullptr, "nextweapon", actionCommand<kActionNextWeapon>},
    {nullptr, "prevweapon", actionCommand<kActionPrevWeapon>},
    {nullptr, "weapon0", actionCommand<tvx_Action(kActionWeapon0 + 0)>},
    {nullptr, "weapon1", actionCommand<tvx_Action(kActionWeapon0 + 1)>},
    {nullptr, "weapon2", actionCommand<tvx_Action(kActionWeapon0 + 2)>},
    {nullptr, "weapon3", actionCommand<tvx_Action(kActionWeapon0 + 3)>},
    {nullptr, "weapon4", actionCommand<tvx_Action(kActionWeapon0 + 4)>},
    {nullptr, "weapon5", actionCommand<tvx_Action(kActionWeapon0 + 5)>},
    {nullptr, "weapon6", actionCommand<tvx_Action(kActionWeapon0 + 6)>},
    {nullptr, "weapon7", actionCommand<tvx_Action(kActionWeapon0 + 7)>},
    {nullptr, "weapon8", actionCommand<tvx_Action(kActionWeapon0 + 8)>},
    {nullptr, "weapon9", actionCommand<tvx_Action(kActionWeapon0 + 9)>},
    {nullptr, "weapon10", actionCommand<tvx_Action(kActionWeapon0 + 10)>},
    {nullptr, "weapon11", actionCommand<tvx_Action(kActionWeapon0 + 11)>},
    {nullptr, "reloadweapon", actionCommand<kActionReloadWeapon>},
    {nullptr, "use", actionCommand<kActionUse>},
    {nullptr, "scoreboard", scoreboardCommand},
    {nullptr, "screenshot", screenshotCommand},
    {nullptr, "trackcam", trackCamCommand},
    {nullptr, "playsound", playSoundCommand},
    {nullptr, "savesettings", saveSettingsCommand},
    {nullptr, "loadsettings", loadSettingsCommand},
    {nullptr, "savegame", savedGameCommand},
    {nullptr, "loadgame", savedGameCommand},
    {nullptr, "help", helpCommand},
    {nullptr, "difficulty", difficultyCommand},
    {nullptr, "reload_scripts", reloadScriptsCommand},
    {nullptr, "load_script", loadScriptCommand},
    {nullptr, "exec_script", execScriptCommand},
    {nullptr, "credits", creditsCommand},
    {nullptr, "play", playCommand},
};

}  // namespace

int32_t settingInteger(float number) {
    if (!(number > -2147483648.0f)) return number != number ? 0 : INT32_MIN;
    if (number >= 2147483648.0f) return INT32_MAX;
    return int32_t(number);
}

const ConsoleCommand* alwaysCommands() {
    static const ConsoleCommand* head = linked(gAlways);
    return head;
}

const ConsoleCommand* serverCommands() {
    static const ConsoleCommand* head = linked(gServer);
    return head;
}

const ConsoleCommand* serverCheckedCommands() {
    static const ConsoleCommand* head = [] {
        for (size_t i = 0; i < std::size(kChecked); ++i)
            gChecked[i] = {nullptr, kChecked[i].name, kChecked[i].level == 2 ? checkAccess<2> : checkAccess<3>};
        return linked(gChecked);
    }();
    return head;
}

const ConsoleCommand* clientCommands() {
    static const ConsoleCommand* head = linked(gClient);
    return head;
}

const ConsoleCommand* clientForwardedCommands() {
    static const ConsoleCommand* head = [] {
        for (size_t i = 0; i < std::size(kForwarded); ++i) gForwarded[i] = {nullptr, kForwarded[i], forwardToServer};
        return linked(gForwarded);
    }();
    return head;
}

int32_t commandAccessLevel(const char* name) {
    for (const CheckedName& c : kChecked)
        if (name && textCompareNoCase(c.name, name) == 0) return c.level;
    return 0;
}

bool isPreSetting(const char* name) {
    static const char* const kNames[] = {"colordepth", "driver",     "fullscreen",  "localurl",
                                         "mixbgnd",    "mixdsbuflen", "mixnodsound", "mixpoll",
                                         "mixquality", "mixwwbuflen", "res"};
    for (const char* n : kNames)
        if (name && textCompareNoCase(n, name) == 0) return true;
    return false;
}
