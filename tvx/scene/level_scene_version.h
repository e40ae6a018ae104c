#pragma once
// The scene's replicated version. Everything the scene replicates travels
// in the creation record behind the base part (gravity, the three type
// counts, the damage-type names), which is also the scene's saved-object
// data; afterwards only the damage-type list does, as one change group,
// so that names a server meets later give its peers the same bits.
#include <string>
#include <vector>

#include "tvx/framework/object_binding.h"

class qx_Scene;

class qx_SceneVersion : public wire_Version {
public:
    explicit qx_SceneVersion(qx_Scene* scene);
    qx_SceneVersion(qx_Scene* scene, float time, const char** cursor, const char* end);
    qx_SceneVersion(qx_Scene* scene, const char** cursor, const char* end);
    qx_SceneVersion(const qx_SceneVersion& other) = default;

    enum : unsigned { kGroupDamageTypes = 1 };

    wire_Version* clone() override { return new qx_SceneVersion(*this); }
    double diff(wire_Version* other) override;
    int fixupCount(wire_Version* source, unsigned forcedGroups) override;
    bool unserialize(int first, const char** cursor, const char* end, unsigned groups) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
    bool _serializeVersion(wire_Version* source, char** cursor, char*** fixups, wire_Version* second,
                           unsigned forcedGroups) override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    qx_Scene* scene() const;
    bool carriesDamageTypes(wire_Version* source, unsigned forcedGroups) const;

    // The server's damage-type names as this version saw them.
    std::vector<std::string> damageTypes;
};
