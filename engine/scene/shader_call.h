#pragma once
// Per-frame draws: one shader call is one material over indexed runs of a
// vertex buffer, queued for the ambient pass and for each light. Calls and
// shadow volumes live in the frame arena and are never freed one by one.
#include <cstdint>

#include "engine/scene/render_view.h"

class s_Material;
struct ShaderCallRecord;
struct r_LightData;

struct ShaderCallInstance {
    virtual int32_t drawRuns() = 0;
    // 0..31: the ambient list the call belongs to.
    virtual int32_t passClass() const = 0;
    virtual s_Material* material() const = 0;
    // The ambient-pass draw through the render kit.
    virtual void draw() = 0;
    // Vertex count, then buffer and offset of positions, normals and
    // texture coordinates.
    virtual void getArrays(uint32_t out[7]) const = 0;
    virtual void getAmbient(uint8_t out[4]) const {
        out[0] = out[1] = out[2] = out[3] = 255;
    }
    virtual const float* transform() const = 0;
    virtual const ScreenRect* screenRect() const { return nullptr; }
    virtual float time() const { return 0.0f; }

    // Links of the render queue: the ambient list and the lit grouping.
    ShaderCallInstance* next = nullptr;
    ShaderCallInstance* nextOfRecord = nullptr;
    // The record a lit call groups by; calls queued for a light have one.
    ShaderCallRecord* record = nullptr;

protected:
    ShaderCallInstance() = default;
    ~ShaderCallInstance() = default;
};

struct ShadowVolumeInstance {
    virtual void draw(r_LightData* light) = 0;
    virtual const ScreenRect* screenRect() const { return nullptr; }

protected:
    ~ShadowVolumeInstance() = default;
};

// A call of a mesh's shader-call list record.
struct TriMeshShaderCall final : ShaderCallInstance {
    TriMeshShaderCall(ShaderCallRecord* record, const float* transform, const ScreenRect& rect,
                      const uint32_t arrays[7], const uint8_t ambient[4], float time);

    int32_t drawRuns() override;
    int32_t passClass() const override;
    s_Material* material() const override;
    void draw() override;
    void getArrays(uint32_t out[7]) const override;
    void getAmbient(uint8_t out[4]) const override;
    const float* transform() const override { return transform_; }
    const ScreenRect* screenRect() const override { return rect_.x0 == 32767 ? nullptr : &rect_; }
    float time() const override { return time_; }

private:
    const float* transform_;
    ScreenRect rect_;
    uint32_t arrays_[7];
    uint8_t ambient_[4];
    float time_;
};
