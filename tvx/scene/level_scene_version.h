#pragma once
// The scene's replicated version. The scene changes nothing on the wire
// after its creation: everything it replicates travels once, in the
// creation record behind the base part (gravity, the three type counts,
// the damage-type names), which is also the scene's saved-object data.
#include "tvx/framework/object_binding.h"

class qx_Scene;

class qx_SceneVersion : public wire_Version {
public:
    explicit qx_SceneVersion(qx_Scene* scene);
    qx_SceneVersion(qx_Scene* scene, float time, const char** cursor, const char* end);
    qx_SceneVersion(qx_Scene* scene, const char** cursor, const char* end);
    qx_SceneVersion(const qx_SceneVersion& other) = default;

    wire_Version* clone() override { return new qx_SceneVersion(*this); }
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
    bool _serializeVersion(wire_Version* source, char** cursor, char*** fixups, wire_Version* second,
                           unsigned forcedGroups) override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    qx_Scene* scene() const;
};
