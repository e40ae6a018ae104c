#pragma once
// What the level list knows of one level pack without loading it: the
// level's name from its load description and the game modes of its
// "GAME.CFG".
#include <cstdint>
#include <map>
#include <string>

#include "engine/runtime/shared/refcount.h"
#include "vorn2/god.h"

class qx_SceneInfo : public u_Refcount, public v_GODFileObject {
public:
    explicit qx_SceneInfo(const char* packName) : packName_(packName ? packName : "") {}

    // False when the pack cannot be opened; a pack that is no archive reads
    // as one without entries.
    bool load(const char* packPath);
    // Nothing for an empty name; a name held already keeps its bit, with
    // "Game mode NAME already exists!" in the log.
    void addGameMode(const char* name, uint32_t bit);

    // The load description's "Scene" block answers with the info itself.
    v_GODFileObject* createChild(const char* typeName, const char* label) override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    const std::map<std::string, uint32_t>& gameModes() const { return gameModes_; }
    const std::string& levelName() const { return levelName_; }
    const std::string& packName() const { return packName_; }
    const std::string& packPath() const { return packPath_; }

private:
    std::map<std::string, uint32_t> gameModes_;
    std::string levelName_;
    std::string packName_;
    std::string packPath_;
};
