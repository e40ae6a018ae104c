// The game's data for a level: the level's scene pack, the object
// description files of the game folder (or the level's own copies of
// them) and the player types, read while the stock digest watches, which
// then says whether the data are the stock ones.
#include "tvx/models/text_case.h"

#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <string_view>

#include "engine/runtime/shared/file_path.h"
#include "engine/runtime/shared/god_reader.h"
#include "tvx/framework/game_data_digest.h"
#include "tvx/models/character_model_type.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/god_file_sequencer.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/runtime.h"
#include "vorn2/streams.h"

namespace {

// Opened by loadGameData for the digest, with a different mode when the makestock option is set.
constexpr const char* kStockFile = "kcots";
constexpr const char* kPlayersFolder = "models\\players";
// In the order their types build on each other.
constexpr const char* kDataFiles[] = {"effects.god", "explosions.god", "playermods.god", "projectiles.god",
                                      "weapons.god", "armour.god",     "items.god"};

// Where a section's object goes once it is made.
enum class Placement { World, Explosions, DamageVolumes, TrackedDamage, PlayerType, PlayerMod };

// One row for each section type that a registered factory makes. needsScene refuses the section
// while there is no scene, which is what lets createDescriptionChild use the scene unchecked for
// the explosion and damage placements.
struct SectionRow {
    const char* type;
    bool needsScene;
    Placement placement;
};

// In the order the dispatcher compares them (exactly, case counts).
constexpr SectionRow kSections[] = {
    {"Weapon", false, Placement::World},          {"Explosion", true, Placement::Explosions},
    {"DamageVolume", true, Placement::DamageVolumes}, {"TrackedDamage", true, Placement::TrackedDamage},
    {"Projectile", false, Placement::World},      {"Armour", false, Placement::World},
    {"Player", false, Placement::PlayerType},     {"PlayerMod", false, Placement::PlayerMod},
};

// The table is made at the first call, so factories can be registered during static
// initialisation, whatever order the source files are initialised in.
std::map<std::string, tvx_Game::SectionFactory>& factories() {
    static std::map<std::string, tvx_Game::SectionFactory> table;
    return table;
}

// An empty path counts as absent; loadDataFile relies on this when there is no name for a level's
// own copy.
bool exists(const std::string& path) { return !path.empty() && FilePath(path.c_str()).exists(); }

bool isPlainFileName(const std::string& name) { return tvx_Game::isLevelName(name); }

}  // namespace

// A second registration for a type replaces the first, and a null factory removes the entry.
void tvx_Game::setSectionFactory(const char* sectionType, SectionFactory factory) {
    if (!sectionType) return;
    if (factory)
        factories()[sectionType] = factory;
    else
        factories().erase(sectionType);
}

tvx_Game::SectionFactory tvx_Game::sectionFactory(const char* sectionType) {
    auto found = sectionType ? factories().find(sectionType) : factories().end();
    return found == factories().end() ? nullptr : found->second;
}

// The order matters: the scene comes first because the sections are placed in it, then the data
// files, then the player types. False is returned when the level cannot be resolved or leaves no
// scene, but the digest and its file are closed on every path.
bool tvx_Game::loadGameData(const char* level) {
    const bool makeStock = options().getBool("makestock");
    GenericIORef* file = new_FileIO(kStockFile, makeStock ? 0x301 : 0);
    // A file that did not open is dropped here and loading goes on without it; the null pointer
    // later makes stockData_ false.
    if (file && GenericOI_Status(file) != 0) {
        delete_GenericIO(file);
        file = nullptr;
    }
    auto* digest = new qx_GameDataDigest(file, 0, makeStock);
    setActiveDigest(digest);
    bool result = false;
    // A copy, because resolveLevelPack replaces the name with the path of the pack.
    std::string pack = level ? level : "";
    if (resolveLevelPack(pack)) {
        loadScene(pack.c_str());
        if (qx_Scene* scene = getScene()) {
            for (const char* name : kDataFiles) loadDataFile(name, false);
            // The pickups are read from both places, the shared file and then the level's own,
            // where the files above use the level's copy instead of the shared one.
            loadDataFile(pickupsFile_.c_str(), true);
            // Emptied before the player files are read, since createDescriptionChild appends to
            // the list and names of an earlier level would otherwise remain.
            playerTypeNames_.clear();
            loadPlayerTypes(kPlayersFolder);
            spawnMonsters(scene);
            gameDataLoaded_ = true;
            result = qx_Game::loadGameData();
            compileScripts();
            populateScene();
            if (server_) {
                // Players stay from level to level: the new one is theirs
                // (its player types are what they spawn as).
                for (const u_WeakPtr<wire_Object>& p : players_)
                    if (auto* player = dynamic_cast<tvx_Player*>(p.get()); player && !p.isDead())
                        player->setScene(dynamic_cast<tvx_Scene*>(scene));
                addWaitingBots();
            }
        }
    }
    // Without a stock file to write, the data cannot be told stock.
    stockData_ = file && digest->finish();
    // The digest is detached before it is deleted, and the file it was given is closed last.
    setActiveDigest(nullptr);
    delete digest;
    if (file) delete_GenericIO(file);
    return result;
}

// Accepts a bare name only: "arena" and "arena.tvs" pass, while an empty name, ".arena", "a/b",
// "c:arena" and "a..b" do not. The name is joined to the level directory afterwards, so these
// tests keep it from leading elsewhere.
bool tvx_Game::isLevelName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find_first_of("/\\:") == std::string::npos &&
           name.find("..") == std::string::npos;
}

// Turns a level name into the path of its pack and changes the argument only on success. The
// folder is the part before the first dot: "arena" and "arena.tvs" both give
// levels\arena\arena.tvs, and "arena.two.tvs" gives levels\arena\arena.two.tvs.
bool tvx_Game::resolveLevelPack(std::string& level) {
    if (!isLevelName(level)) {
        slog("^1No level \"%s\": a level is named, not given as a path", level.c_str());
        return false;
    }
    const std::string directory = levelDirectory().empty() ? std::string("levels") : levelDirectory();
    const size_t dot = level.find('.');
    const std::string path = directory + "\\" +
                             (dot == std::string::npos ? level + "\\" + level + ".tvs"
                                                       : level.substr(0, dot) + "\\" + level);
    if (!exists(path)) {
        slog("^1No level \"%s\" in %s", level.c_str(), directory.c_str());
        return false;
    }
    level = path;
    return true;
}

// The name is resolved first, so that "arena" and "arena.tvs" match the same loaded level. A name
// that does not resolve is logged and is not the current level.
bool tvx_Game::isCurrentLevel(const char* level) {
    std::string pack = level ? level : "";
    return resolveLevelPack(pack) && textcase::compare(pack.c_str(), levelFile().c_str()) == 0;
}

// With both set and a scene present, the shared file is read first and the level's copy after it.
// Otherwise just one is read, the level's copy if it exists. The result tells whether anything was
// read.
bool tvx_Game::loadDataFile(const char* file, bool both) {
    const std::string name = file ? file : "";
    qx_Scene* scene = getScene();
    // The level's own copy lies in the level's folder, named like the file.
    std::string own;
    // A name with a folder in it gets no level copy: own stays empty and exists() then answers
    // false for it.
    if (scene && isPlainFileName(name)) {
        const std::string directory = levelDirectory().empty() ? std::string("levels") : levelDirectory();
        own = directory + "\\" + FilePath(levelFile().c_str()).getBaseName().c_str() + "\\" + name;
    }
    // The digest is suspended just for the level's own copy, and resumed so that it watches the
    // next shared file.
    auto readOwn = [&] {
        suspendDigest();
        readDescriptionFile(own.c_str());
        resumeDigest();
    };
    bool read = false;
    if (scene && both) {
        if (exists(name)) {
            readDescriptionFile(name.c_str());
            read = true;
        }
        if (exists(own)) {
            readOwn();
            read = true;
        }
    } else if (exists(own)) {
        readOwn();
        read = true;
    } else if (exists(name)) {
        readDescriptionFile(name.c_str());
        read = true;
    }
    return read;
}

// The name is copied into the member first, and the reader works from that copy rather than the
// caller's pointer.
void tvx_Game::readDescriptionFile(const char* file) {
    currentDescriptionFile_ = file ? file : "";
    GodFileReader reader;
    reader.sourceName = currentDescriptionFile_.c_str();
    reader.readFile(this, currentDescriptionFile_.c_str(), 0);
}

// While each file's tokens are delivered, the sections come back to this object to be made. The
// links between types are resolved after the last file, when the types of every file are there to
// be found.
void tvx_Game::loadPlayerTypes(const char* folder) {
    if (!getScene()) return;
    playersFolder_ = folder ? folder : "";
    tvx_GODFileSequencer sequencer(playersFolder_.c_str(), "*.god", true);
    // Each file was compiled once for its headers; it is read from that.
    for (const tvx_GODFileSequencer::_godfile* file : sequencer.fileOrder()) {
        currentDescriptionFile_ = file->path;
        GodFileReader reader;
        reader.sourceName = currentDescriptionFile_.c_str();
        if (!file->tokens.empty()) reader.deliver(this, file->tokens.data(), file->tokens.size());
    }
    resolveTypeLinks();
    if (playerTypeNames_.empty()) std::cerr << "No players types found" << std::endl;
}

v_GODFileObject* tvx_Game::createChild(const char* typeName, const char* label) {
    return createDescriptionChild(typeName, label);
}

// The table is tried first, then "Item", then the base class. Null means that the section makes no
// object: no type name, no scene where one is needed, a player type already present, no factory,
// or an object that cannot receive a description.
v_GODFileObject* tvx_Game::createDescriptionChild(const char* typeName, const char* label) {
    if (!typeName) return nullptr;
    const char* name = label ? label : "";
    const std::string_view type = typeName;
    auto* scene = dynamic_cast<tvx_Scene*>(getScene());
    for (const SectionRow& row : kSections) {
        if (type != row.type) continue;
        if (row.needsScene && !scene) return nullptr;
        // The player type of a name is made once.
        if (row.placement == Placement::PlayerType && scene && scene->findModelType(name)) return nullptr;
        auto factory = factories().find(row.type);
        if (factory == factories().end() || !factory->second) return nullptr;
        u_RefPtr<wire_Object> made = factory->second(name, getScene());
        auto* receiver = dynamic_cast<v_GODFileObject*>(made.get());
        if (!receiver) return nullptr;
        switch (row.placement) {
        case Placement::Explosions:
            scene->addExplosionType(made.get());
            break;
        case Placement::DamageVolumes:
            scene->addDamageVolumeType(made.get());
            break;
        case Placement::TrackedDamage:
            scene->addTrackedDamageType(made.get());
            break;
        case Placement::PlayerType:
            // Only a server keeps the names; the object itself is handed over in both roles.
            if (isServer()) playerTypeNames_.emplace_back(name);
            giveObject(made);
            break;
        case Placement::World:
        case Placement::PlayerMod:
            giveObject(made);
            break;
        }
        // A bare pointer: made gives up its reference here, so the object lives on through the
        // reference taken where it was placed.
        return receiver;
    }
    if (type == "Item") {
        if (!scene || scene->findModelType(name)) {
            slog("Item %s already exists.", name);
            return nullptr;
        }
        // A plain reference: the type took its scene's as it was made.
        u_RefPtr<qx_CharacterModelType> item(new qx_CharacterModelType(name, scene, true));
        giveObject(u_RefPtr<wire_Object>(item.get()));
        return item.get();
    }
    // Called by its qualified name, since a plain createChild would come straight back to this
    // method.
    return qx_Game::createChild(typeName, label);
}
