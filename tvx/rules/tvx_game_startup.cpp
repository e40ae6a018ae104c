// Start-up by role: the two construction steps the world calls back while
// the game's init constructs it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/render/shared/pixmap.h"
#include "engine/runtime/shared/god_reader.h"
#include "platform/device_forms.h"
#include "platform/folder_scan.h"
#include "platform/window.h"
#include "tvx/combat/ai/tvx_ai_controller.h"
#include "tvx/combat/tvx_combat_sections.h"
#include "tvx/combat/types/type_sections.h"
#include "tvx/framework/directory_scan.h"
#include "tvx/framework/engine_services.h"
#include "tvx/framework/tools.h"
#include "tvx/interface/qx_window.h"
#include "tvx/players/damage/player_combat.h"
#include "tvx/players/tvx_player_mod.h"
#include "tvx/players/type/player_type_sections.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/runtime.h"
#include "vorn2/sound.h"
#include "vorn2/streams.h"
#include "vorn2/wire_observer.h"
#include "vorn2/wire_world.h"

namespace {

// The interface items a client attaches to its desktop at start-up, in
// order; the console is shown right after it is attached. The crosshair and
// the score board come last: the views show and hide them by name, and an
// item off the desktop is never drawn.
std::vector<std::string> startupItems() {
    std::vector<std::string> names = {"usemenu", "mainmenu", "menuoptionsvideo", "menuplay"};
    for (int i = 1; i <= 10; ++i) names.push_back("menulevel_" + std::to_string(i));
    for (const char* n : {"menuload", "menuoptionskeys", "menuoptionsmouse", "menuoptionsaudio", "menucredits",
                          "menuexit"})
        names.emplace_back(n);
    for (int i = 1; i <= 10; ++i) names.push_back("loadscreen" + std::to_string(i));
    for (const char* n : {"continue", "finale", "playerhud", "weaponhud", "pickuphud", "crosshair", "scoreboard"})
        names.emplace_back(n);
    return names;
}

// The power-up kinds of "playermods.god": each takes the next place in the
// level's table as it is made.
u_RefPtr<wire_Object> makePlayerMod(const char* name, qx_Scene* scene) {
    auto* level = dynamic_cast<tvx_Scene*>(scene);
    auto mod = u_RefPtr<tvx_PlayerMod>::adopt(new tvx_PlayerMod(name, level, true));
    if (level) {
        int32_t index = mod->index;
        if (level->AddNewPlayerMod(mod.get(), index)) mod->index = int8_t(index);
    }
    return u_RefPtr<wire_Object>(mod.get());
}

}  // namespace

void tvx_Game::loadSymbolTable() {
    step("loadSymbolTable");
    messageTable().clear();
    if (GenericIORef* file = new_FileIO("SYMBOLS.TXT", 0)) {
        if (GenericOI_Status(file) == 0) messageTable().load(file);
        delete_GenericIO(file);
    }
    GodFileReader::setCurrentSymbolTable(&messageTable());
}

void tvx_Game::readDescriptions(const char* file) {
    GodFileReader().readFile(static_cast<v_GODFileObject*>(this), file, 0);
}

bool tvx_Game::preConstruct() {
    step("preConstruct");
    // One background server per user: the client that finds the lock held
    // connects to it instead of starting another. Refused before anything
    // is made that a failed start would have to undo.
    if (options().getBool("server") && options().getBool("process") &&
        !processLock_.acquire(serverLockName().c_str())) {
        slog("^1A server process is already running");
        return false;
    }
    loadSymbolTable();
    server_ = options().getBool("server");
    process_ = server_ && options().getBool("process");
    client_ = !server_;
    step(process_ ? "role process" : server_ ? "role server" : "role client");
    if (process_) {
        // It serves its own client on this machine only.
        options().parseString("--tp local");
        plat::watchQuitSignal();
    }
    createRules();
    if (client_) wire_Observer_setPacketRate_int(nullptr, 30);
    installCommandLists();
    step("command lists");
    setHost(client_ ? kLoopbackHost : "*");
    // A server's window shows only its interface; a client's display has the
    // 3-D context. Sound plays only where a player hears it.
    displayEnabled_ = client_;
    soundEnabled_ = client_;
    if (client_) {
        preExecSettings("autoclient.cfg");
        step("settings pre-pass");
        noDirectSound_ = settings_.mixnodsound;
        soundInBackground_ = settings_.mixbgnd;
        soundPoll_ = settings_.mixpoll;
        qx_SoundSystem_configureDirectSoundMixer(uint32_t(settings_.mixdsbuflen));
        qx_SoundSystem_configureWinWaveMixer(uint32_t(settings_.mixwwbuflen));
        if (!startRenderer()) return false;
        readDescriptions("fonts.god");
        step("fonts");
    }
    frameworkConstructed_ = true;
    if (!qx_Game::preConstruct()) return false;
    tvx_Scene::registerScriptFunctions();
    tvx_Scene::registerScriptGlobals();
    tvx_AIController::registerScriptFunctions();
    if (!aiMaker()) setAIMaker(makeAIController);
    registerScriptFunctions();
    tvx_Player::registerScriptFunctions();
    tvx_PrivatePlayer::registerScriptFunctions();
    registerCombatSections();
    setCombatPlayers(&playerCombat());
    registerCombatTypeSections();
    registerPlayerTypeSections();
    if (!sectionFactory("PlayerMod")) setSectionFactory("PlayerMod", makePlayerMod);
    if (client_) {
        qx_SoundSystemRef* sound = *qx_SoundSystem_getSystem();
        qx_SoundSystem_setSoundQuality(sound, settings_.mixquality);
        qx_SoundSystem_reversePan_bool(sound, settings_.reversepan);
        qx_SoundSystem_volume(sound, uint32_t(settings_.volume));
    }
    return true;
}

bool tvx_Game::startRenderer() {
    EngineRef* engine = Engine_GetEngine();
    if (!Engine_initialize(engine, settings_.driver.c_str())) {
        // Nothing was made: the world's construction ends here and the
        // engine runs no game.
        std::fprintf(stderr, "Could not initialize rendering engine.\n");
        if (plat::deviceForm() == plat::DeviceForm::real)
            plat::windowSystem().showErrorMessage("", "Could not initialize rendering engine.");
        step("renderer failed");
        return false;
    }
    step("renderer");
    Engine_set(engine, 13, 1.0);
    makeOverlayMaterials();
    return true;
}

void tvx_Game::makeOverlayMaterials() {
    Engine services;
    // A 16 x 16 texture of one colour; false when the engine refuses it.
    auto stock = [&](const char* name, float grey) {
        auto* image = new Pixmap;
        if (!image->create(BGRA8888, 16, 16, 1, false)) {
            delete image;
            return false;
        }
        image->fill(grey, grey, grey, 1.0f);
        if (services.createStockTexture(image, name)) return true;
        delete image;
        return false;
    };
    std::string library;
    if (stock("#white", 1.0f))
        library += "@Material \"blindinglight\" { @Layer { @Map { filename=\"#white\" } function=2 } }\r\n";
    if (stock("#black", 0.0f))
        library += "@Material \"#black\" { @Layer { @Map { filename=\"#black\" adjustable_mip_bias=0 mip_bias=0 } "
                   "function=1 } }\r\n";
    MaterialList loaded;
    if (library.empty() || !services.loadMATMem(loaded, library.c_str(), 0)) return;
    EngineRef* engine = services.handle();
    for (MaterialRef* m : loaded) {
        const char* name = Engine_getMaterialName(engine, m);
        MaterialRef** slot = !name ? nullptr
                             : std::string(name) == "blindinglight" ? &blindingLight_
                             : std::string(name) == "#black"        ? &blackOverlay_
                                                                    : nullptr;
        if (!slot || *slot) continue;
        Engine_refMaterial(engine, m);
        *slot = m;
    }
    step("overlay materials");
}

void tvx_Game::compileScripts() {
    loadScriptHeaders();
    std::vector<std::string> names;
    DirectoryScan scan;
    if (scan.open("", "*.vsc")) {
        do {
            if (scan.attributes() & (plat::kEntryFolder | plat::kEntryHidden | plat::kEntrySystem)) continue;
            char name[DirectoryScan::kDirectorySize];
            scan.getName(name, sizeof name);
            names.emplace_back(name);
        } while (scan.next());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) compileScriptFile(name.c_str());
    step("scripts");
}

bool tvx_Game::postConstruct() {
    step("postConstruct");
    if (!qx_Game::postConstruct()) return false;
    setLevelDirectory("levels");
    step("levels");
    if (client_) qx_SoundSystem_activate(*qx_SoundSystem_getSystem());
    compileScripts();
    if (client_) {
        createDesktop();
        attachInterfaceItem("viewport");
        attachInterfaceItem("console");
        showConsole(true);
        for (const std::string& name : startupItems()) attachInterfaceItem(name.c_str());
        step("interface items");
        openSettings("autoclient.cfg");
        execSettings("autoclient.cfg");
        step("settings");
    }
    introWanted_ = client_ && settings_.map.empty();
    qx_SoundSystemRef* sound = *qx_SoundSystem_getSystem();
    if (!sound || !qx_SoundSystem_isDeviceActive(sound)) {
        slog("%s", getMessageText("MSG_SOUND_FAILED"));
        step("sound failed");
    }
    const std::string load = options().getString("load");
    if (client_ && !load.empty()) execSettings(load.c_str());
    for (const char* name : {"playername", "playermodel"}) {
        const std::string value = options().getString(name);
        if (!value.empty()) executeCommand((std::string(name) + " " + value).c_str());
    }
    if (client_) updateDisplaySize();
    if (server_) {
        const char* own = process_ ? "autoprocess.cfg" : "autoserver.cfg";
        openSettings(own);
        execSettings(!process_ && !load.empty() ? load.c_str() : own);
        step("settings");
        wire_World_setMaxConnections(world(), settings_.maxconnect);
        // A limit of 0 turns every player away.
        if (settings_.maxconnect == 0) slog("^3maxconnect is 0: no player can join this server");
    }
    if (!(client_ && introWanted_)) {
        draw();
        step("first frame");
    }
    // A client's own join password, a server's for its players.
    const std::string password = options().getString("password");
    if (!password.empty()) executeCommand(((client_ ? "password " : "spassword ") + password).c_str());
    const std::string map = options().getString("map");
    if (!map.empty()) {
        introWanted_ = false;
        executeCommand(("map " + map).c_str());
    }
    if (rules_) rules_->initLevel();
    printVersion();
    if (client_) {
        wire_World__tick(world());
        if (window()) window()->setInputEnabled(true);
    }
    if (client_ && introWanted_) showIntro();
    // The client that started this process waits for this.
    if (process_) plat::signalReady();
    step("started");
    return true;
}

void tvx_Game::printVersion() {
    std::string version;
    Tools::getFileVersion(gameName().c_str(), version);
    slog("^3%s (ver %s)", kTitle, version.c_str());
}
