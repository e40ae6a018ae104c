#pragma once
// The types of characters, weapons, projectiles and the other animated
// things: a model type that says how much damage its models take and what
// they show when hit (effects and damage factors per kind of damage), with
// effects attached to joints of every model. Its models build their mesh
// and joints as soon as they are made, on every peer; a client loads the
// type's mesh ahead of time and keeps it loaded until the game purges its
// caches.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/models/model_type.h"

class qx_CharacterModelTypeVersion : public qx_ModelTypeVersion {
public:
    using qx_ModelTypeVersion::qx_ModelTypeVersion;
    qx_CharacterModelTypeVersion(const qx_CharacterModelTypeVersion& other) = default;

    wire_Version* clone() override { return new qx_CharacterModelTypeVersion(*this); }
    // After the model type's creation data: the attached effects (each an
    // effect type reference and a joint id), then the scene model.
    int fixupCount(wire_Version* source, unsigned forcedGroups) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
};

class qx_CharacterModelType : public qx_ModelType {
public:
    qx_CharacterModelType(const char* name, wire_Object* owner, bool makeVersion);
    qx_CharacterModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    int getTypeId() override;
    const char* getTypeName() override { return "qx_CharacterModelType"; }
    wire_Version* cloneMainVersion() override;
    void destroy() override;
    void finalize() override;
    void constructObject() override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    void createdFrom(wire_Observer* observer) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    // The saved record read again, every reference now resolved.
    void relinkFromSave(const char** cursor, const char* end) override;

    void load() override;
    // Fails for a source that is not a character type.
    bool copyFrom(qx_ModelType* source) override;
    u_RefPtr<qx_Model> allocateModel(const TransformRecord* at) override;
    // Null on a server.
    void* createMesh(const char* materialMap) override;
    void releaseMesh(void* mesh) override;

    void end() override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    // The effect of the first entry whose mask shares a bit, or null.
    wire_Object* getDamageEffect(uint32_t mask);
    // The factor of the first adjustment whose mask shares a bit; the
    // default factor when none does.
    float getDamageAdjust(uint32_t mask) const;
    // On a client: the mesh and the folder's lights loaded ahead of time,
    // once, so that the one unload at the cache purge balances it.
    void preloadMesh();
    // Unloads the meshes of every character type destroyed on a client.
    static void unloadCharacterMeshes();
    static const std::vector<std::string>& loadedMeshes();

    struct AttachedEffect {
        u_WeakPtr<wire_Object> effect;
        int32_t joint;
    };
    struct DamageEffect {
        uint32_t mask;
        u_WeakPtr<wire_Object> effect;
    };
    struct DamageAdjustment {
        uint32_t mask;
        float factor;
    };
    const std::vector<AttachedEffect>& attachedEffects() const { return attached_; }
    const std::vector<DamageEffect>& damageEffects() const { return damageEffects_; }
    const std::vector<DamageAdjustment>& damageAdjustments() const { return adjustments_; }
    // The scene model of the scene that made the type, while it lives.
    qx_Model* sceneModel();

    std::string expireExplosion;
    float hitPoints = -1.0f;
    float explosionDelay = 0.1f;
    float defaultDamageAdjust = 1.0f;

protected:
    // A class that adds creation data or saved fields of its own reads the
    // character part here (streamRead_ tells whether it read), then its
    // own, then makes its version.
    qx_CharacterModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion, StreamPart);
    // The scene the type's descriptions resolve names in: its own, else
    // that of its scene model's type.
    ModelScene* descriptionScene();

private:
    void addDamageEffect(const char* value);
    void addDamageTypeAdjust(const char* value);
    void addAttachedEffect(const std::string& value);
    bool readAttached(const char** cursor, const char* end);
    bool readSavedFields(const char** cursor, const char* end);
    void finishFromStream(const char** cursor, const char* end, bool fromSave, bool makeVersion, bool read);

    std::vector<AttachedEffect> attached_;
    std::vector<DamageEffect> damageEffects_;
    u_WeakPtr<wire_Object> sceneModel_;
    std::vector<DamageAdjustment> adjustments_;
    bool meshLoaded_ = false;
};
