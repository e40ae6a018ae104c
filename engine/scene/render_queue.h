#pragma once
// The render queue of a frame: ambient calls in 32 pass classes (opaque
// ones, classes below 8, reach the depth buffer as they are queued), and
// per light its shadow volumes and lit calls. The flush draws them through
// the installed render kit: each light's shadows and its lit calls grouped
// by material and record, then the ambient classes 0 to 7, the sky, classes
// 8 to 15, and classes 16 to 31 in the near depth range.
#include <cstdint>

#include "engine/scene/shader_call.h"

class s_Material;

namespace renderqueue {

void clearQueue();
// The start state of a camera view's frame.
void beginQueueFrame();
void queueAmbient(ShaderCallInstance* call);
void queueLit(ShaderCallInstance* call, r_LightData* light);
void queueShadowVolume(ShadowVolumeInstance* volume, r_LightData* light);
// Draws everything queued; `drawSky` (may be null) draws the sky box.
void flushQueue(void (*drawSky)());

// While a light's lit calls are drawn: the kit's drawLit gets the
// materials in the order they first appear, ended by a null; each
// material's records chain through nextOfMaterial from here, and each
// record's calls through nextOfRecord from its pendingCalls.
ShaderCallRecord* pendingRecords(const s_Material* material);

}  // namespace renderqueue
