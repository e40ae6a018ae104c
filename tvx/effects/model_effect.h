#pragma once
// An effect whose body is a character model: on a machine that shows the
// game it places a model of its type's model type at the effect's frame,
// keeps it there for the effect's life, may play an animation on it, makes
// it blink, fades it out over the life span and, past a set age, ends as
// soon as the model is wholly behind the camera. The models are local to
// each machine; a server never makes them. Explosions and the model
// particle effects derive from it.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/effects/effect.h"
#include "tvx/effects/effect_fade.h"
#include "tvx/effects/effect_type.h"

class qx_CharacterModelType;
class qx_EffectTrackController;
class SaveChunkReader;
class SaveChunkWriter;

class qx_ModelEffectType : public qx_EffectType {
public:
    static constexpr std::int32_t kNoFlicker = -1;

    qx_ModelEffectType(const char* name, wire_Object* scene, qx_EffectType* templateType, bool makeVersion);
    qx_ModelEffectType(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_ModelEffectType() override;

    void destroy() override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_ModelEffectType"; }
    void resolveReferences() override;
    qx_Effect* newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) override;
    void setProperty(const char* name, const v_GODValue* value, std::int32_t kind) override;

    // The held model type; else, once, the scene's type of the name (made
    // when missing), taken only when it is a character model type. A name
    // that found none is not looked up again until the name changes.
    qx_CharacterModelType* resolveModelType();

    std::uint8_t fadeFunction() const { return fade_; }
    std::int32_t flickerTime() const { return flickerTime_; }
    std::int32_t cullHiddenTime() const { return cullHiddenTime_; }
    const std::string& animation() const { return animation_; }
    const std::string& modelTypeName() const { return modelTypeName_; }

protected:
    qx_ModelEffectType(NoVersion, const char* name, wire_Object* scene, qx_EffectType* templateType);
    qx_ModelEffectType(NoVersion, const char** cursor, const char* end, bool fromSave);

    int kindFieldsLength() override;
    int kindFieldsFixups() override;
    void writeKindFields(char** cursor, char*** fixups) override;
    bool readKindFields(const char** cursor, const char* end) override;

private:
    std::uint8_t fade_ = kFadeNone;  // an EffectFade
    std::int32_t flickerTime_ = kNoFlicker;
    std::int32_t cullHiddenTime_ = 0;
    std::string animation_;
    std::string modelTypeName_;
    u_WeakPtr<qx_CharacterModelType> modelType_;
    bool lookupFailed_ = false;
};

class qx_ModelEffect : public qx_Effect {
public:
    static constexpr float kNotBlinking = -1.0f;
    // Bytes and fixups the effect's saved record adds to the base's.
    static constexpr int kSavedBytes = 13;
    static constexpr int kSavedFixups = 2;

    qx_ModelEffect(qx_ModelEffectType* type, const JointPose& frame, qx_Model* parent, std::int32_t joint,
                   bool makeVersion);
    qx_ModelEffect(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_ModelEffect() override;

    void destroy() override;
    void ageTo(const u_Time& time) override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_ModelEffect"; }
    bool postLoad(wire_SavedGame* loader, int phase) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    // On a client: the model, its controllers, its animation and its light.
    bool start() override;
    // False without a camera; else whether the model may be in front of its
    // near plane.
    virtual bool isModelInView();

    // The model mesh's points into the saved game: their count as an
    // unsigned varint, then four little-endian floats a point; a count of 0
    // without a live model with a mesh.
    void savePointList(SaveChunkWriter& out);
    // Reads such a list back into the mesh when its point count is the
    // stored one; otherwise the stored points are passed over. False when
    // the list is cut.
    bool loadPointList(SaveChunkReader& in);
    // The two halves of a load: the stored points (four floats each) read,
    // and put into the mesh when it has as many.
    static bool readPointList(SaveChunkReader& in, std::vector<float>& points);
    void applyPointList(const std::vector<float>& points);
    // Makes the mesh's points the instance's own, stops the mesh placing
    // them itself and sets all to zero.
    void clearPointList();

    // The live model, null once it is gone (a dead reference is dropped).
    qx_Model* model();
    qx_ModelEffectType* modelEffectType();
    qx_EffectTrackController* trackController() const { return trackController_.get(); }
    float flickerTimer() const { return flickerTimer_; }
    bool isHidden() const { return hidden_; }

protected:
    qx_ModelEffect(NoVersion, qx_ModelEffectType* type, const JointPose& frame, qx_Model* parent, std::int32_t joint);
    qx_ModelEffect(NoVersion, const char** cursor, const char* end, bool fromSave);
    bool readSave(const char** cursor, const char* end) override;
    // The blink state a new or received effect starts with.
    void resetBlink();
    // The model's mesh, null without a live model or a mesh.
    void* modelMesh();
    bool isDestroyed();

private:
    void applyHidden(qx_Model* model);

    u_WeakPtr<qx_Model> model_;
    float flickerTimer_ = kNotBlinking;
    bool hidden_ = false;
    u_RefPtr<qx_EffectTrackController> trackController_;
};

wire_Object* createModelEffectTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createModelEffectObject(const char** cursor, const char* end, bool fromSave);
