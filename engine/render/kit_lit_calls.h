#pragma once
// The walk over a lit material's pending calls that the kits' light
// passes share.
#include "engine/render/kit_gl.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/shader_call.h"
#include "engine/scene/shader_call_list.h"

template <class Each>
void r_GLRenderKit::forEachLitCall(s_Material* material, bool tangentsOnly, Each each) {
    for (ShaderCallRecord* record = renderqueue::pendingRecords(material); record; record = record->nextOfMaterial) {
        if (tangentsOnly && record->tangentOffset < 0) continue;
        for (auto* call = static_cast<ShaderCallInstance*>(record->pendingCalls); call; call = call->nextOfRecord)
            if (clipToLight(call->screenRect())) each(call);
    }
}
