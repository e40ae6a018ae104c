#pragma once
// One shader call of a static-scene submesh in one pass: the call's
// material over the face ranges of the groups visible in that pass.
// Made in the frame arena by the static scene's passes and never freed
// one by one.
#include <cstdint>

#include "engine/scene/render_view.h"
#include "engine/scene/shader_call.h"

struct MeshInstanceData;
struct SSGroupEntry;
struct SSSubmesh;

struct SSShaderCall final : ShaderCallInstance {
    // `entries` ends with a null; `transform` is null for an untransformed
    // room; a rectangle whose x0 is 32767 is none.
    SSShaderCall(ShaderCallRecord* call, const float* transform, const SSSubmesh* submesh,
                 const SSGroupEntry* const* entries, const ScreenRect& rect);

    // Entries whose runs follow each other in the call are drawn as one
    // range; the primitives drawn.
    int32_t drawRuns() override;
    int32_t passClass() const override;
    s_Material* material() const override;
    // Counts the primitives of the first draw and adds the
    // self-illumination layer and the edge display; a static call has no
    // unlit draw.
    void draw() override;
    void getArrays(uint32_t out[7]) const override;
    const float* transform() const override { return transform_; }
    const ScreenRect* screenRect() const override { return rect_.x0 == 32767 ? nullptr : &rect_; }
    float time() const override;

    const SSSubmesh* submesh;
    const SSGroupEntry* const* entries;
    int32_t primitiveCount = -1;

private:
    const float* transform_;
    ScreenRect rect_;
};

// The static scene whose time the calls report: the one the last ambient
// pass drew (null: none). Its time runs from the owner's createdAt stamp.
void setDrawnStaticScene(const MeshInstanceData* owner);
const MeshInstanceData* drawnStaticScene();
