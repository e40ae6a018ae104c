#pragma once
// One wearable armour, read from an "Armour" block (or a player type's
// override of one): the body part it occupies, the wearer's joints it
// covers, which of its model's joints follow which of the wearer's, how
// much of the damage that reaches the wearer it lets through by damage
// type, and the effect it plays when used up.
//
// Every armour type takes a place in its scene's armour table; that index
// is what a player's armour slots hold and send, so it travels in the
// type's creation data and every client enters the type at the same place.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/models/character_model_type.h"

class SaveChunkReader;
class SaveChunkWriter;

class tvx_ArmourModelTypeVersion : public qx_CharacterModelTypeVersion {
public:
    using qx_CharacterModelTypeVersion::qx_CharacterModelTypeVersion;
    // From received data: on a client the type takes its place in the
    // client's scene.
    tvx_ArmourModelTypeVersion(wire_Object* object, float time, const char** cursor, const char* end);
    tvx_ArmourModelTypeVersion(const tvx_ArmourModelTypeVersion& other) = default;

    wire_Version* clone() override { return new tvx_ArmourModelTypeVersion(*this); }
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
};

class tvx_ArmourModelType : public qx_CharacterModelType {
public:
    static constexpr int32_t kClassId = 0x4c;
    // The armour level is one byte.
    static constexpr float kMaxHitPoints = 255.0f;

    tvx_ArmourModelType(const char* name, wire_Object* owner, bool makeVersion);
    tvx_ArmourModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    // ---- replicated object
    int getTypeId() override { return kClassId; }
    const char* getTypeName() override { return "tvx_ArmourModelType"; }
    void destroy() override;
    void finalize() override;
    void constructObject() override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    void load() override;
    bool copyFrom(qx_ModelType* source) override;

    // ---- description (the block's end loads the folder, which registers
    // the type)
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    // Enters the type in its scene's armour table: at the end when it has
    // no index yet, else at its index.
    void registerInScene();
    // The factor of the first player damage adjustment whose mask shares a
    // bit; the default factor when none does.
    float getDamageAdjustment(uint32_t mask) const;

    // Creation data: location, index and the hide flag.
    int creationLength() const;
    void writeCreation(char** cursor) const;
    bool readCreationData(const char** cursor, const char* end);
    // Post-save data: the expire effect.
    void savePost(SaveChunkWriter& out);
    void loadPost(SaveChunkReader& in);

    struct Adjustment {
        uint32_t mask = 0;
        float factor = 0;
    };

    int32_t location = -1;
    int32_t armourIndex = -1;
    bool hideInFirstPerson = false;
    u_RefPtr<wire_Object> expireEffect;
    std::vector<std::string> trackJoints;
    std::vector<std::string> protectedJoints;
    std::vector<Adjustment> playerDamageAdjustments;
    float defaultPlayerDamageAdj = 1.0f;
    bool copied = false;

private:
    void addPlayerDamageTypeAdj(const char* value);
    bool readSaveFields(const char** cursor, const char* end);
};
