#pragma once
// A render kit that keeps a copy of every shadow-volume record it is
// handed and draws no volume, for the tests of what the scene queues; the
// other slots are the GL kit's.
#include <vector>

#include "engine/kits/kit_gl.h"
#include "engine/render/silhouette.h"

class RecordingKit final : public r_GLRenderKit {
public:
    RecordingKit() : saved_(renderKit) { renderKit = this; }
    ~RecordingKit() override { renderKit = saved_; }

    bool beginShadows(r_LightData* light) override {
        lights.push_back(light);
        return true;
    }
    void drawShadowVolume(RenderShadowParams* params) override { volumes.push_back(*params); }
    void endShadows() override {}

    std::vector<r_LightData*> lights;
    std::vector<RenderShadowParams> volumes;

private:
    r_RenderKit* saved_;
};
