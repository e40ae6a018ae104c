// The game's levels: the level list built from the level directory, and a
// level pack loaded by reading its load description with the game object
// as the root, whose "Scene" block makes the level's scene.
#include <string>
#include <vector>

#include "engine/runtime/shared/file_path.h"
#include "engine/runtime/shared/god_reader.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/directory_scan.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/game/monster_starts.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/scene_info.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/multifile.h"
#include "vorn2/runtime.h"
#include "vorn2/sound.h"
#include "vorn2/streams.h"

namespace {

// The scene of a pack without a load description. The block's label is
// not used; it is kept to plain characters and cut, so the text always
// reads.
std::string builtInDescription(const char* file) {
    std::string name = FilePath(file ? file : "").getBaseName().c_str();
    if (name.size() > 200) name.resize(200);
    for (char& c : name)
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    return "@Scene \"" + name + "\" { \ngravity=-800\n}\n";
}

}  // namespace

void qx_Game::setLevelDirectory(const char* folder) {
    levelDirectory_ = folder ? folder : "";
    scanLevels();
}

void qx_Game::clearLevels() {
    std::map<std::string, qx_SceneInfo*> levels;
    levels.swap(levels_);
    for (auto& [name, info] : levels) info->deref();
}

void qx_Game::scanLevels() {
    clearLevels();
    std::vector<std::string> names;
    DirectoryScan scan;
    // Every name, as "*.*" gave on the system the game was made for.
    if (scan.open(levelDirectory_.c_str(), "*")) {
        do {
            char name[DirectoryScan::kPatternSize];
            scan.getName(name, sizeof name);
            if (std::string_view(name) != "." && std::string_view(name) != "..") names.push_back(name);
        } while (scan.next());
    }
    for (const std::string& name : names) {
        const std::string path = levelDirectory_ + "\\" + name + "\\" + name + ".tv";
        auto* info = new qx_SceneInfo(name.c_str());
        info->ref();
        if (info->load(path.c_str())) {
            info->ref();
            auto [it, made] = levels_.try_emplace(name, info);
            if (!made) {
                it->second->deref();
                it->second = info;
            }
        }
        info->deref();
    }
}

bool qx_Game::loadScene(const char* file) {
    levelFile_ = file ? file : "";
    if (!FilePath(levelFile_.c_str()).exists()) {
        slog("%s", messageWithName(getMessageText("MSG_NOSCENEFILE"), levelFile_.c_str()).c_str());
        return false;
    }
    std::string text;
    GenericIORef* stream = new_FileIO(levelFile_.c_str(), 0);
    MultiFileRef* archive = stream && GenericOI_Status(stream) == 0 ? new_MultiFile_GenericIO(stream, 0) : nullptr;
    GenericIORef* entry = archive ? MultiFile_ReadFile(archive, "vorn_load.god") : nullptr;
    slog("%s", messageWithName(getMessageText("MSG_LOADING"), levelFile_.c_str()).c_str());
    if (entry) {
        char block[256];
        int32_t got = 0;
        // A short block is the last one.
        do {
            got = 0;
            GenericOI_read(entry, block, int32_t(sizeof block), &got);
            if (got > 0) text.append(block, size_t(got));
        } while (got == int32_t(sizeof block));
        MultiFile_CloseFile(archive, entry);
    } else {
        text = builtInDescription(levelFile_.c_str());
    }
    if (archive) delete_MultiFile(archive);
    if (stream) delete_GenericIO(stream);
    GodFileReader reader;
    reader.sourceName = "vorn_load.god";
    reader.readBuffer(this, text.data(), int32_t(text.size()));
    return true;
}

bool qx_Game::loadGameData() {
    resolveTypeLinks();
    if (qx_Scene* scene = getScene()) scene->resetObjects();
    return true;
}

void qx_Game::resolveTypeLinks() {
    qx_Scene* scene = getScene();
    if (!scene) return;
    // Resolving may register more types: walk copies, in name order, the
    // effect types first.
    std::vector<u_RefPtr<wire_Object>> effects;
    for (const auto& [name, type] : scene->effectTypes()) effects.push_back(type);
    for (auto& type : effects)
        if (auto* effect = dynamic_cast<qx_EffectType*>(type.get()); effect && !effect->isDead())
            effect->resolveReferences();
    std::vector<u_RefPtr<qx_ModelType>> types;
    for (const auto& [name, type] : scene->modelTypes()) types.push_back(type);
    for (auto& type : types)
        if (type && !type->isDead()) type->resolveReferences();
}

void qx_Game::populateScene() {
    if (qx_Scene* scene = getScene()) scene->populate();
    purgeCaches();
}

void qx_Game::purgeCaches() {
    qx_CharacterModelType::unloadCharacterMeshes();
    if (qx_SoundSystemRef** system = qx_SoundSystem_getSystem()) qx_SoundSystem_cleanCache(*system);
}

void qx_Game::spawnMonsters(qx_Scene* scene) {
    qx_SceneModel* level = scene ? scene->sceneModel() : nullptr;
    if (!level) return;
    std::vector<qx_MonsterStartJoint*> starts;
    collectMonsterStartJoints(level->rootJoint(), starts);
    for (qx_MonsterStartJoint* start : starts) spawnMonster(scene, start);
}

u_RefPtr<qx_Model> qx_Game::spawnMonster(qx_Scene* scene, qx_MonsterStartJoint* joint) {
    if (!scene || !joint) return {};
    u_RefPtr<qx_ModelType> type = scene->getModelType(joint->spawnTypeName().c_str(), false);
    if (!type || type->getTypeId() == kClassMapObjectModelType) return {};
    return scene->newModelAtJoint(type.get(), joint);
}
