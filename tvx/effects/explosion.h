#pragma once
// An explosion: a model effect whose model is grown out of its own origin,
// vertex by vertex, like a fireball swelling into the room. Each vertex
// moves outward along its own direction as its scale grows toward a target;
// the growth may pulse, jitter, and be clipped against the level's walls so
// that the blast takes the room's shape, and with volume preservation the
// growth that walls block goes to the vertices that can still grow. Only a
// machine that shows the game deforms; a server keeps the life countdown.
#include <cstdint>
#include <vector>

#include "tvx/effects/model_effect.h"

class qx_ExplosionType : public qx_ModelEffectType {
public:
    enum ExplosionFlag : std::uint8_t { kPreserveVolume = 1, kClipModel = 2 };

    qx_ExplosionType(const char* name, wire_Object* scene, qx_EffectType* templateType, bool makeVersion);
    qx_ExplosionType(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    int getTypeId() override;
    const char* getTypeName() override { return "qx_ExplosionType"; }
    qx_Effect* newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) override;
    void setProperty(const char* name, const v_GODValue* value, std::int32_t kind) override;
    // Volume preservation needs clipping: without it the bit goes.
    void end() override;

    // Values as stored: thousandths, max size in whole units.
    std::uint8_t explosionFlags() const { return explosionFlags_; }
    std::int32_t maxSize() const { return maxSize_; }
    std::int32_t randomGrowth() const { return randomGrowth_; }
    std::int32_t growthFactor() const { return growthFactor_; }
    std::int32_t pulseFrequency() const { return pulseFrequency_; }
    std::int32_t pulseAmplitude() const { return pulseAmplitude_; }
    std::int32_t pulseLumpiness() const { return pulseLumpiness_; }
    std::int32_t explosionScale() const { return explosionScale_; }
    std::int32_t minScale() const { return minScale_; }

protected:
    int kindFieldsLength() override;
    void writeKindFields(char** cursor, char*** fixups) override;
    bool readKindFields(const char** cursor, const char* end) override;

private:
    std::uint8_t explosionFlags_ = 0;
    std::int32_t maxSize_ = 1024;
    std::int32_t randomGrowth_ = 0;
    std::int32_t growthFactor_ = 2000;
    std::int32_t pulseFrequency_ = 0;
    std::int32_t pulseAmplitude_ = 500;
    std::int32_t pulseLumpiness_ = 5000;
    std::int32_t explosionScale_ = 1000;
    std::int32_t minScale_ = 0;
};

class qx_Explosion : public qx_ModelEffect {
public:
    qx_Explosion(qx_ExplosionType* type, const JointPose& frame, qx_Model* parent, std::int32_t joint,
                 bool makeVersion);
    qx_Explosion(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    void destroy() override;
    void ageTo(const u_Time& time) override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_Explosion"; }
    void constructObject() override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    // On a client the mesh is made ready to grow; false otherwise.
    bool start() override;

    // The mesh's points made the instance's own, the source shape and the
    // walls' clip factors taken, the scales at zero and the mesh cleared to
    // a point. Nothing without a model with a mesh whose points can be had.
    void prepareMesh();
    // The deformation after the effect's own saved part: the mesh's points,
    // then the number of clip factors and scales (a varint, 0 without them)
    // and the clip factors and the scales (four little-endian bytes each).
    void saveDeformation(SaveChunkWriter& out);
    // A load reads the deformation where it stands in the saved game, while
    // the model may not have its mesh yet, and applies it once the model is
    // built: the mesh prepared again, the points put back into a mesh of
    // their count, the arrays taken when they are of the prepared count
    // (the fresh ones kept otherwise). False when the data is cut.
    bool readDeformation(SaveChunkReader& in);
    void applyDeformation();
    // Both at once.
    bool loadDeformation(SaveChunkReader& in);

    qx_ExplosionType* explosionType();
    std::int32_t pointCount() const { return pointCount_; }
    const std::vector<float>& clipFactors() const { return clip_; }
    const std::vector<float>& scales() const { return scales_; }
    float growthPool() const { return pool_; }
    float lumpStep() const { return lumpStep_; }
    float pulseRate() const { return pulseRate_; }
    const float* sourcePoints() const { return source_; }

private:
    void clearDeformation();
    float clipFactor(qx_ExplosionType* type, const float* point);

    const float* source_ = nullptr;  // the loaded mesh's, never changed
    std::vector<float> clip_;
    std::vector<float> scales_;
    float lumpStep_ = 0;
    float pulseRate_ = 0;
    std::int32_t pointCount_ = 0;
    float inverseCount_ = 0;
    float pool_ = 0;
    // Read by a load, applied once the model is built.
    std::vector<float> loadedPoints_;
    std::vector<float> loadedClip_;
    std::vector<float> loadedScales_;
};

wire_Object* createExplosionTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createExplosionObject(const char** cursor, const char* end, bool fromSave);
