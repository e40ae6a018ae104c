#include "tvx/framework/game/qx_game.h"

#include <cstdlib>

#include "platform/module.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/scene_info.h"
#include "tvx/framework/script_functions.h"
#include "tvx/interface/display_modes.h"
#include "tvx/interface/key_names.h"
#include "tvx/interface/qx_window.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/character_model.h"
#include "tvx/models/controller.h"
#include "tvx/models/model.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/map_entity.h"
#include "tvx/scene/trigger_event.h"
#include "vorn2/engine.h"
#include "vorn2/journal.h"
#include "vorn2/parse.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/script.h"
#include "vorn2/sound.h"
#include "vorn2/streams.h"

namespace {

qx_Game* gGame = nullptr;

qx_Game* gameOf(v_ScriptObject* self) { return static_cast<qx_Game*>(self); }

// Scripts hold the game object weakly.
const v_ScriptObjectTable kBaseGameScriptTable = {
    [](v_ScriptObject* self) { u_Refcount_weakRef(gameOf(self)->engine); },
    [](v_ScriptObject* self) { u_Refcount_weakDeref(gameOf(self)->engine); },
    [](v_ScriptObject* self) { return u_Refcount_isDead(gameOf(self)->engine); },
    [](v_ScriptObject* self, const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
        return gameOf(self)->scriptCall(method, count, args, thread);
    },
    [](v_ScriptObject* self, v_ScriptValue* result, const char* name) {
        return gameOf(self)->scriptGetValue(name, result);
    },
    [](v_ScriptObject* self, const char* name, v_ScriptValue* value) {
        return gameOf(self)->scriptSetValue(name, value);
    },
    [](v_ScriptObject* self, const char* typeName) { return gameOf(self)->scriptIsKindOf(typeName); },
};

// The framework's options, in the order of their summary.
struct OptionRow {
    const char *shortName, *longName, *type, *help, *defaultValue;
};
constexpr OptionRow kOptions[] = {
    {"c", "client", "b", "Run client", ""},
    {"s", "server", "b", "Run server", ""},
    {"p", "prefix", "s", "Game Prefix", "vorn2demo"},
    {"t", "tick", "f:0.001,5", "Tick time (in s)", "0.050"},
    {"map", "map", "f", "Map to open", ""},
    {"log", "log", "f", "Log File", ""},
    {"dlog", "dlog", "f", "Debug Log File", ""},
    {"cp", "cp", "i", "Calling process ID", "0"},
    {"", "process", "b", "", "0"},
    {"", "windowed", "b", "", "0"},
    {"tp", "tp", "s", "Network transports", "local,udp"},
    {"game", "game", "s", "game name", "unknown"},
};

}  // namespace

qx_Game* qx_Game::getGame() { return gGame; }

qx_Game::qx_Game() {
    table = &kBaseGameScriptTable;
    lastFrameSample_ = applicationClock().sample();
    for (const OptionRow& o : kOptions)
        options().addOption(o.shortName, o.longName, o.type, o.help, o.defaultValue);
    gGame = this;
}

qx_Game::~qx_Game() {
    clearLevels();
    qx_Scene::removeModelHooks();
    if (gGame == this) gGame = nullptr;
}

std::string qx_Game::programNameOf(const std::string& path) {
    size_t start = path.find_last_of("\\/");
    start = start == std::string::npos ? 0 : start + 1;
    std::string name = path.substr(start);
    return name.substr(0, name.find('.'));
}

bool qx_Game::init(const char* parameters) {
    // Each source overrides the earlier ones for the options it names; the
    // texts of bad options are dropped, as the parser logs nothing itself.
    if (GenericIORef* file = new_FileIO("qx.opt", 0)) {
        if (GenericOI_Status(file) == 0) options().readFile(file);
        delete_GenericIO(file);
    }
    if (const char* env = std::getenv("QXOPT")) options().parseString(env);
    options().parseString(parameters ? parameters : "");

    vorn_set_log_file(options().getString("dlog").c_str());
    gameName_ = options().getString("game");
    programName_ = programNameOf(plat::programPath());

    // A pid names whatever process has it now: the watch holds on to the one
    // running when we start. A playback has no such process.
    int pid = options().getInt("cp");
    hasCaller_ = pid != 0;
    if (pid != 0 && !journal::playing() && !callingProcess_.watch(unsigned(pid))) {
        slog("^1Calling process %d cannot be watched", pid);
        return false;
    }
    if (!isBound()) return false;
    return wire_World_construct(world());
}

bool qx_Game::preConstruct() {
    loadScriptHeaders();
    v_ScriptKernel_initialize();
    registerFrameworkScriptFunctions();
    registerControllerScriptMethods();
    qx_Joint::registerScriptFunctions();
    qx_Model::registerScriptFunctions();
    qx_Scene::registerScriptMethods();
    registerMapSectionScriptMethods();
    registerMapEntityScriptMethods();
    registerTriggerScriptMethods();
    qx_Scene::installModelHooks();
    tickSeconds_ = options().getFloat("tick");
    if (server_) {
        // A server plays nothing, but keeps the sound table: sound
        // references travel as their index in it, which must be its
        // clients'.
        qx_SoundSystem_init(true, true);
        wire_World_setTimer(world(), tickSeconds_, true);
    } else {
        // Bindings name keys, and the video settings list the modes.
        initKeyNames();
        enumerateDisplayModes();
        qx_SoundSystem_init(soundEnabled_, false);
    }
    address_.set((std::string(getPrefix()) + "://*").c_str());
    qx_ModelType::openAnimationList();
    if (!server_ && !client_) return false;
    if (!wire_World::preConstruct()) return false;
    wire_World_initNetworkTransports(world(), getPrefix(), options().getString("tp").c_str());
    return true;
}

bool qx_Game::postConstruct() {
    if (!wire_World::postConstruct()) return false;
    bool ok = false;
    if (server_) {
        qx_SoundSystem_start(*qx_SoundSystem_getSystem(), nullptr, false, false, false);
        ok = startServer();
    }
    if (client_) ok = startClient();
    if (!ok) return false;
    if (!createDisplay(640, 480, 0)) return false;
    // The ring device plays for its window.
    if (client_)
        qx_SoundSystem_start(*qx_SoundSystem_getSystem(), window_ ? window_->window() : nullptr, noDirectSound_,
                             soundInBackground_, soundPoll_);
    return true;
}

void qx_Game::uninit() {
    wire_World_destroy(world());
    qx_ModelType::closeAnimationList();
}

void qx_Game::preDestroy() {
    clearLevels();
    camera_.reset();
    wire_World::preDestroy();
    // The level first (its models, types and controller go with it), then
    // every model left.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<u_RefPtr<wire_Object>> doomed;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i)) {
            wire_Object* o = getObject(i);
            if (pass == 0 ? dynamic_cast<qx_Scene*>(o) != nullptr : dynamic_cast<qx_Model*>(o) != nullptr)
                doomed.emplace_back(o);
        }
        for (auto& o : doomed)
            if (!o->isDead()) o->destroy();
        doomed.clear();
        wire_World_delDeadObjects(world());
        wire_World_commitAddDel(world());
    }
    scene_.reset();
    characterModels_.clear();
    deleteInterfaceView();
    clearFonts();
}

void qx_Game::postDestroy() {
    qx_SoundSystem_uninit();
    qx_CharacterModelType::unloadCharacterMeshes();
    destroyDisplay();
    if (client_) Engine_shutdown(Engine_GetEngine());
    wire_World::postDestroy();
    v_ScriptKernel_shutdown();
    parseClearScriptHeaders();
}

wire_ObjectFactory* qx_Game::createObjectFactory() { return new qx_ObjectFactory; }

void qx_Game::quit() {
    if (shuttingDown_) return;
    wire_World_delAllObservers(world());
    shuttingDown_ = true;
    wire_World_resumeGame(world(), true);
}

void qx_Game::loadScriptHeaders() {
    parseClearScriptHeaders();
    parseAddSymbolTranslation("int", "float");
    parseLoadScriptHeaderFile("system.h");
    parseLoadScriptHeaderFile("symbols.h");
}

bool qx_Game::scriptCall(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    return callScriptMethod(scriptNames_, this, method, count, args, thread);
}

bool qx_Game::scriptGetValue(const char* name, v_ScriptValue* result) {
    return v_ScriptObject__sGlobalGetValue(result, name);
}

bool qx_Game::scriptSetValue(const char*, v_ScriptValue*) { return false; }

bool qx_Game::scriptIsKindOf(const char* className) {
    return className && std::string_view(className) == "BaseGame";
}
